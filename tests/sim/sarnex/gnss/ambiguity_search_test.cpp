// Ambiguity search: the acceptance rule as a table, the near-duplicate rule, integer recovery in
// a diagonal and a correlated case (against a brute-force search written here), and a
// non-finite factor that must never give a fix.

#include "sim/sarnex/gnss/ambiguity_search.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <limits>

#include "sim/sarnex/gnss/double_differences.h"

namespace sarnex {
namespace {

constexpr double kLargest = std::numeric_limits<double>::max();

TEST(AmbiguityAcceptance, ThresholdsAndRatioTestAsTable) {
    struct Case {
        double p;
        double threshold;
    };
    for (const Case& c : {Case{0.99, 1.025}, Case{0.5, 0.130}, Case{0.0, 0.283}}) {
        EXPECT_NEAR(ambiguity_acceptance_threshold(c.p), c.threshold, 1e-3) << c.p;
        // Squared distances 1, 9 and 10: exp(−4) + exp(−4.5) ≈ 0.0294.
        EXPECT_TRUE(ambiguity_ratio_test({1.0, 9.0, 10.0}, c.p)) << c.p;
    }
    // Runners-up close to the best fail at every success rate.
    EXPECT_FALSE(ambiguity_ratio_test({1.0, 1.5, 2.0}, 0.99));
    EXPECT_FALSE(ambiguity_ratio_test({1.0, 9.0, 10.0}, std::nan("")));
}

// Decorrelation inputs for a factor R with RᵀR = covariance and no baseline uncertainty.
struct SearchInputs {
    std::array<double, 64> d{}, u{}, z{}, m{};
    double p = 0.0;
};

SearchInputs prepare(const std::array<double, 64>& factor) {
    SearchInputs s;
    s.p = ambiguity_success_rate(factor, {}, {}, s.d, s.u, s.z, s.m);
    return s;
}

TEST(AmbiguitySearch, DiagonalCaseRecoversTheIntegers) {
    std::array<double, 64> r{};
    const double sigmas[8] = {0.05, 0.08, 0.03, 0.1, 0.06, 0.04, 0.07, 0.09};
    for (int i = 0; i < 8; ++i) r[i + 8 * i] = sigmas[i];
    const std::array<double, 8> truth = {3, -7, 12, 0, 1, -2, 5, 40};
    std::array<double, 8> residual{};
    for (int i = 0; i < 8; ++i) residual[i] = truth[i] + (i % 2 ? 0.04 : -0.03);
    SearchInputs s = prepare(r);
    EXPECT_GT(s.p, 0.99);
    AmbiguityCandidates c;
    c.distances.fill(kLargest);
    EXPECT_TRUE(ambiguity_search(s.d, s.z, s.m, residual, c));
    for (int i = 0; i < 8; ++i) EXPECT_EQ(c.vectors[i], truth[i]) << i;
    EXPECT_LE(c.distances[0], c.distances[1]);
    EXPECT_LE(c.distances[1], c.distances[2]);
    EXPECT_TRUE(ambiguity_ratio_test(c.distances, s.p));
}

TEST(AmbiguitySearch, CorrelatedCaseFindsTheNearestIntegersOfABruteForceSearch) {
    // A strongly correlated 8-dimensional covariance (the double differences share satellites).
    Eigen::Matrix<double, 8, 8> a;
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j)
            a(i, j) = 0.3 * std::sin(1.0 + i * 1.7 + j * 0.9) + (i == j ? 1.0 : 0.0);
    const Eigen::Matrix<double, 8, 8> q =
        0.01 * (a * a.transpose() + 0.2 * Eigen::Matrix<double, 8, 8>::Identity());
    const Eigen::Matrix<double, 8, 8> upper = q.llt().matrixU();
    std::array<double, 64> r{};
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j) r[i + 8 * j] = upper(i, j);
    Eigen::Matrix<double, 8, 1> f;
    f << 2.31, -4.62, 7.05, 0.48, -1.27, 3.93, 10.4, -6.2;
    std::array<double, 8> residual{};
    for (int i = 0; i < 8; ++i) residual[i] = f(i);

    SearchInputs s = prepare(r);
    AmbiguityCandidates c;
    c.distances.fill(kLargest);
    ASSERT_TRUE(ambiguity_search(s.d, s.z, s.m, residual, c));

    // Brute force over the integers within ±1 of the rounded float values.
    const Eigen::Matrix<double, 8, 8> w = q.inverse();
    double best = kLargest;
    Eigen::Matrix<double, 8, 1> best_z;
    for (int code = 0; code < 6561; ++code) {
        Eigen::Matrix<double, 8, 1> z;
        int rest = code;
        for (int i = 0; i < 8; ++i, rest /= 3) z(i) = std::round(f(i)) + (rest % 3) - 1;
        const double d = (z - f).dot(w * (z - f));
        if (d < best) best = d, best_z = z;
    }
    for (int i = 0; i < 8; ++i) EXPECT_EQ(c.vectors[i], best_z(i)) << i;
    EXPECT_NEAR(c.distances[0], best, 1e-6 * best);
}

TEST(AmbiguitySearch, NearDuplicateCandidateIsNotKept) {
    // Two ambiguities with equal weight and float values half-way: 0 and 1 in the first give
    // distances within 1 % of each other; only the first one found is kept.
    std::array<double, 64> r{};
    for (int i = 0; i < 8; ++i) r[i + 8 * i] = i < 3 ? 0.2 : 0.0;
    SearchInputs s = prepare(r);
    std::array<double, 8> residual = {0.5, 0.1, -0.1, 0, 0, 0, 0, 0};
    AmbiguityCandidates c;
    c.distances.fill(kLargest);
    ASSERT_TRUE(ambiguity_search(s.d, s.z, s.m, residual, c));
    EXPECT_GT(c.distances[1], 1.01 * c.distances[0]);
    EXPECT_GT(c.distances[2], 1.01 * c.distances[1]);
}

TEST(AmbiguitySearch, TwoUsableDimensionsAreNeverSearched) {
    std::array<double, 64> r{};
    r[0] = r[9] = 0.05;
    SearchInputs s = prepare(r);
    AmbiguityCandidates c;
    c.distances.fill(kLargest);
    c.vectors.fill(7.0);
    EXPECT_FALSE(ambiguity_search(s.d, s.z, s.m, {1, 2, 0, 0, 0, 0, 0, 0}, c));
    EXPECT_EQ(c.vectors[0], 7.0);
    EXPECT_EQ(c.distances[0], kLargest);
}

DoubleDifferenceSet three_rows(double factor_value) {
    DoubleDifferenceSet set;
    set.reference_frequency.fill(-1.0);
    for (int i = 0; i < 3; ++i) {
        set.reference_frequency[i] = 1.57542e9;
        set.factor[i + 8 * i] = factor_value;
        set.phase[i] = 4.0 + i;
    }
    return set;
}

TEST(ResolveAmbiguities, NonFiniteFactorNeverGivesAFix) {
    // A NaN in the factor makes every singular value NaN; it must not end the rank count early
    // (which would leave the success rate at 1 and accept the empty candidates).
    DoubleDifferenceSet set = three_rows(0.02);
    set.factor[1 + 8 * 2] = std::nan("");
    AmbiguityResolution out;
    EXPECT_FALSE(resolve_ambiguities(set, {0, 0, 0}, {}, out));
    EXPECT_FALSE(out.accepted);
    EXPECT_TRUE(std::isnan(out.success_rate));
}

TEST(ResolveAmbiguities, AcceptsAWellDeterminedSetAndNeedsThreeRows) {
    DoubleDifferenceSet set = three_rows(0.02);
    AmbiguityResolution out;
    EXPECT_TRUE(resolve_ambiguities(set, {0, 0, 0}, {}, out));
    EXPECT_EQ(out.candidates.vectors[0], 4.0);
    EXPECT_EQ(out.candidates.vectors[2], 6.0);
    EXPECT_NEAR(out.candidates.distances[0], 0.0, 1e-9);  // square roots once resolved

    set.reference_frequency[2] = 0.0;  // zeroed: only two usable rows
    EXPECT_FALSE(resolve_ambiguities(set, {0, 0, 0}, {}, out));
}

TEST(LuSolve, MatchesADenseSolve) {
    Eigen::Matrix<double, 8, 8> a;
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j) a(i, j) = std::cos(i * 1.3 + j * 0.7) + (i == j ? 2.0 : 0.0);
    Eigen::Matrix<double, 8, 3> b;
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 3; ++j) b(i, j) = i - 2.0 * j;
    std::array<double, 64> am{};
    std::array<double, 24> bm{};
    Eigen::Map<Eigen::Matrix<double, 8, 8>>(am.data()) = a;
    Eigen::Map<Eigen::Matrix<double, 8, 3>>(bm.data()) = b;
    lu_solve_8x8(am, bm);
    const Eigen::Matrix<double, 8, 3> x = a.partialPivLu().solve(b);
    for (int k = 0; k < 24; ++k) EXPECT_NEAR(bm[k], x.data()[k], 1e-12);
}

}  // namespace
}  // namespace sarnex
