/*
 * Checks the vector norms of length 2, 3 and 37 and the cross product. Hand values fix how zeros,
 * infinities and NaN are treated, and random vectors are compared with Eigen at ordinary, tiny and
 * huge magnitudes. expect_same() carries the comparisons whose expected value may be NaN.
 */
#include "sim/sarnex/kernels/geometry/vector_geometry.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>

#include "sim/sarnex/kernels/oracle_support.h"

namespace sarnex {
namespace {

using test::kInf;
using test::kNaN;

// NaN never equals itself, so a plain EXPECT_EQ would fail even when NaN is the right answer.
void expect_same(double got, double want) {
    if (std::isnan(want)) {
        EXPECT_TRUE(std::isnan(got)) << "got " << got;
    } else {
        EXPECT_EQ(got, want);
    }
}

TEST(Norm3, HandValuesAndNonFiniteRules) {
    // The square of 1e-200 is 1e-400, below the smallest double, so a plain sum of squares would
    // return 0 for those rows.
    const struct {
        std::array<double, 3> v;
        double want;
    } cases[] = {
        {{3.0, 4.0, 0.0}, 5.0},       {{0.0, 3.0, -4.0}, 5.0},
        {{1e-200, 0.0, 0.0}, 1e-200},  // no underflow
        {{0.0, 0.0, 1e-200}, 1e-200}, {{0.0, 0.0, 0.0}, 0.0},
        {{kInf, 1.0, 0.0}, kInf},     {{1.0, -kInf, 0.0}, kInf},
        {{kInf, kInf, 0.0}, kNaN},  // two infinities meet as inf/inf
        {{kNaN, 1.0, 0.0}, kNaN},     {{1.0, 2.0, kNaN}, kNaN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.v[0] << ", " << c.v[1] << ", " << c.v[2]);
        expect_same(norm3(c.v), c.want);
    }
}

TEST(Norm2, HandValuesAndNonFiniteRules) {
    const struct {
        std::array<double, 2> v;
        double want;
    } cases[] = {
        {{3.0, 4.0}, 5.0},   {{0.0, 0.0}, 0.0},     {{1e-300, 0.0}, 1e-300},
        {{kInf, 2.0}, kInf}, {{kInf, -kInf}, kNaN}, {{2.0, kNaN}, kNaN},
    };
    for (const auto& c : cases) {
        expect_same(norm2(c.v), c.want);
    }
}

TEST(Norm37, HandValuesAndNonFiniteRules) {
    std::array<double, 37> v{};
    EXPECT_EQ(norm37(v), 0.0);
    v.fill(2.0);
    EXPECT_NEAR(norm37(v), 2.0 * std::sqrt(37.0), 1e-14);
    v[36] = kInf;
    EXPECT_EQ(norm37(v), kInf);
    // One infinity gives infinity, but a second one turns the result into NaN, whatever its sign.
    v[0] = -kInf;
    EXPECT_TRUE(std::isnan(norm37(v)));
    // Refilling removes both infinities, so the NaN below is the sole cause of the result.
    v.fill(1.0);
    v[17] = kNaN;
    EXPECT_TRUE(std::isnan(norm37(v)));
}

TEST(Norms, MatchEigenWithoutOverflowOrUnderflow) {
    std::mt19937_64 rng(7);
    for (double magnitude : {1.0, 1e-250, 1e250}) {
        const auto v37 = test::random_matrix<37, 1>(rng, magnitude);
        const auto v3 = test::random_matrix<3, 1>(rng, magnitude);
        const auto v2 = test::random_matrix<2, 1>(rng, magnitude);
        const auto ref = [&](const auto& v) {
            // Eigen's stableNorm scales too; plain squares would leave the double range.
            return Eigen::Map<const Eigen::VectorXd>(v.data(), static_cast<long>(v.size()))
                .stableNorm();
        };
        // The ratio is tested because an absolute bound of 1e-14 would be unreachable at 1e250 and
        // would hold for nearly anything at 1e-250.
        EXPECT_NEAR(norm37(v37) / ref(v37), 1.0, 1e-14) << magnitude;
        EXPECT_NEAR(norm3(v3) / ref(v3), 1.0, 1e-14) << magnitude;
        EXPECT_NEAR(norm2(v2) / ref(v2), 1.0, 1e-14) << magnitude;
    }
}

TEST(Cross3, MatchesEigenAndAllowsTheOutputToBeAnInput) {
    const std::array<double, 3> x{1.0, 0.0, 0.0};
    const std::array<double, 3> y{0.0, 1.0, 0.0};
    std::array<double, 3> z{};
    cross3(x, y, z);
    EXPECT_EQ(z, (std::array<double, 3>{0.0, 0.0, 1.0}));

    std::mt19937_64 rng(9);
    for (int trial = 0; trial < 10; ++trial) {
        auto a = test::random_matrix<3, 1>(rng);
        const auto b = test::random_matrix<3, 1>(rng);
        // The reference must be computed first, since the next call overwrites a.
        const Eigen::Vector3d want = Eigen::Vector3d(a.data()).cross(Eigen::Vector3d(b.data()));
        // With the output on top of the first input, writing a[0] too early would corrupt the
        // other two components, which still need the old value.
        cross3(a, b, a);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i], want[i], 1e-14);
    }
}

}  // namespace
}  // namespace sarnex
