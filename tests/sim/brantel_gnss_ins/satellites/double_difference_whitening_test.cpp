// Given the square-root noise rows of a signal's double differences, when they are
// triangularised and turned into the whitening matrix, then row products survive (checked
// against Eigen), the double differences follow their rows, the device's whitening quirk holds
// on a hand-worked case, and the sequential rounding recovers the integers of a true baseline.

#include "sim/brantel_gnss_ins/satellites/double_difference_whitening.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>

namespace brantel_gnss_ins {
namespace {

// Deterministic, irregular entries of full rank.
double entry(std::size_t r, std::size_t c) {
    const double x = static_cast<double>(r * 31 + c * 17 + (r * c) % 7);
    return std::sin(x * x * 0.013 + 0.5) * 0.05;
}

TEST(TriangularizeRows, KeepsRowProductsAndMovesDoubleDifferencesWithTheirRows) {
    for (std::size_t count = 2; count <= max_double_differences; ++count) {
        const std::size_t length = count + 4;
        SquareRootRows rows{};
        DoubleDifferences dds;
        dds.count = count;
        Eigen::MatrixXd original(count, length);
        for (std::size_t r = 0; r < count; ++r) {
            dds.records[r].satellite_label = static_cast<std::uint32_t>(r);
            for (std::size_t c = 0; c < length; ++c) rows[r][c] = original(r, c) = entry(r, c);
        }
        triangularize_rows(rows, count, length, dds);

        Eigen::MatrixXd lower(count, length);
        Eigen::MatrixXd permuted(count, length);
        for (std::size_t r = 0; r < count; ++r) {
            for (std::size_t c = 0; c < length; ++c) lower(r, c) = rows[r][c];
            permuted.row(r) = original.row(dds.records[r].satellite_label);
        }
        SCOPED_TRACE(count);
        EXPECT_LT((lower * lower.transpose() - permuted * permuted.transpose()).norm(), 1e-12);
        for (std::size_t r = 0; r < count; ++r) {
            EXPECT_NEAR(lower.row(r).norm(), permuted.row(r).norm(), 1e-12);
            for (std::size_t c = r + 1; c < length; ++c) EXPECT_EQ(rows[r][c], 0.0);
        }
        // The largest row leads.
        for (std::size_t r = 1; r < count; ++r) {
            EXPECT_GE(permuted.row(0).norm(), permuted.row(r).norm());
        }
    }
}

TEST(TriangularizeRows, SingleRowStaysAsItIs) {
    SquareRootRows rows{};
    rows[0] = {-0.01, 0.02, 0.0, 0.0, 0.5};
    const SquareRootRows before = rows;
    DoubleDifferences dds;
    dds.count = 1;
    triangularize_rows(rows, 1, 5, dds);
    EXPECT_EQ(rows, before);
}

PhaseDifference dd(double reference_sigma, double own_sigma, std::uint32_t label) {
    PhaseDifference d;
    d.sigma = reference_sigma;
    d.second_sigma = own_sigma;
    d.scale_factor = 5.25;
    d.satellite_label = label;
    return d;
}

// Two double differences with reference noise 0.01 and own noise 0.02 and 0.03 cycles and no
// baseline term. Worked by hand: the noisier row leads, L00 = −√0.001, L10 = 0.0001/L00,
// L11 = +√(0.0005 − L10²); then W00 = 0.03/L00, W11 = 0.03/L11 and the device's
// W10 = −(0.03/L11)·L10·W11 (an exact inverse would divide by L00 instead).
TEST(WhiteningMatrix, HandWorkedTwoByTwo) {
    DoubleDifferences dds;
    dds.records[0] = dd(0.01, 0.02, 100);
    dds.records[1] = dd(0.01, 0.03, 200);
    dds.count = 2;
    const WhiteningMatrix w = whitening_matrix(dds, 0.0);

    const double l00 = -std::sqrt(0.001);
    const double l10 = 0.0001 / l00;
    const double l11 = std::sqrt(0.0005 - l10 * l10);
    EXPECT_EQ(dds.records[0].satellite_label, 200u);
    EXPECT_EQ(dds.records[1].satellite_label, 100u);
    EXPECT_NEAR(w[0][0], 0.03 / l00, 1e-12);
    EXPECT_NEAR(w[1][1], 0.03 / l11, 1e-12);
    EXPECT_NEAR(w[1][0], -(0.03 / l11) * l10 * (0.03 / l11), 1e-12);
    EXPECT_EQ(w[0][1], 0.0);
    // The exact scaled inverse has the opposite sign here.
    EXPECT_LT(-0.03 * l10 / (l00 * l11) * w[1][0], 0.0);
}

// One double difference is not triangularised: its pivot is the reference noise with the sign
// of its column, so the whitening weight is negative.
TEST(WhiteningMatrix, SingleDoubleDifferenceHasANegativeWeight) {
    DoubleDifferences dds;
    dds.records[0] = dd(0.02, 0.015, 1);
    dds.count = 1;
    const WhiteningMatrix w = whitening_matrix(dds, 0.005);
    EXPECT_NEAR(w[0][0], 0.03 / -0.02, 1e-15);
}

TEST(WhiteningMatrix, DegenerateNoiseGivesZero) {
    DoubleDifferences dds;
    dds.records[0] = dd(0.0, 0.0, 1);
    dds.records[1] = dd(0.0, 0.0, 2);
    dds.count = 2;
    const WhiteningMatrix w = whitening_matrix(dds, 0.0);
    EXPECT_EQ(w, WhiteningMatrix{});
    AmbiguityList ambiguities{};
    EXPECT_EQ(ambiguity_cost(Vector3(0), w, AmbiguityList{}, dds, 7.5, ambiguities), 7.5);
}

// Double differences whose residuals at the true baseline are whole cycles.
DoubleDifferences integer_double_differences(const Vector3& baseline) {
    const Vector3 directions[] = {{0.3, -0.2, 0.1},  {-0.5, 0.4, 0.2}, {0.7, 0.1, -0.3},
                                  {-0.1, -0.6, 0.4}, {0.2, 0.5, 0.6},  {-0.4, -0.3, -0.2}};
    DoubleDifferences dds;
    dds.count = 6;
    for (std::size_t k = 0; k < dds.count; ++k) {
        PhaseDifference& d = dds.records[k];
        d.line_of_sight = directions[k];
        d.scale_factor = 1.0 / 0.19029367279836487;
        d.sigma = 0.01;
        d.second_sigma = 0.012 + 0.001 * static_cast<double>(k);
        d.satellite_label = static_cast<std::uint32_t>(k);
        const double integer = static_cast<double>(k) * 3.0 - 7.0;
        d.value = integer - d.scale_factor * dot(d.line_of_sight, baseline);
    }
    return dds;
}

TEST(AmbiguityCost, RecoversTheIntegersOfTheTrueBaseline) {
    const Vector3 baseline{0.61, -0.74, 0.05};
    DoubleDifferences dds = integer_double_differences(baseline);
    const WhiteningMatrix w = whitening_matrix(dds, 0.005);
    AmbiguityList inverse{};
    for (std::size_t k = 0; k < dds.count; ++k) inverse[k] = 1.0 / w[k][k];
    AmbiguityList ambiguities{};
    EXPECT_NEAR(ambiguity_cost(baseline, w, inverse, dds, 1e300, ambiguities), 0.0, 1e-18);
    for (std::size_t k = 0; k < dds.count; ++k) {
        EXPECT_EQ(ambiguities[k], static_cast<double>(dds.records[k].satellite_label) * 3.0 - 7.0);
    }
    // A baseline 5 cm off leaves fractional cycles; a bound below the cost ends the search.
    const Vector3 wrong = baseline + Vector3{0.05, 0.0, 0.0};
    const double cost = ambiguity_cost(wrong, w, inverse, dds, 1e300, ambiguities);
    EXPECT_GT(cost, 0.01);
    EXPECT_EQ(ambiguity_cost(wrong, w, inverse, dds, cost / 100.0, ambiguities), cost / 100.0);
}

}  // namespace
}  // namespace brantel_gnss_ins
