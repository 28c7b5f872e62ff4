/*
 * Tests Givens rotations at three levels: a single rotation, adding a row to a 3x3 upper
 * triangular factor, and adding a row to the leading n columns of a 48x48 factor in place. The row
 * updates are judged by the normal matrix: rotations are orthogonal, so the new factor R1 must
 * satisfy R1ᵀR1 = R0ᵀR0 + vvᵀ whatever signs its rows have. The two updates differ in their sign
 * rule: the 3x3 one keeps the sign of each diagonal entry, the 48x48 one makes it non-negative.
 */
#include "sim/sarnex/kernels/factorisation/givens.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>

#include "sim/sarnex/kernels/oracle_support.h"

namespace sarnex {
namespace {

using test::kInf;
using test::kNaN;

TEST(GivensRotation, HandValues) {
    // For non-zero r, c = a / r and s = b / r, with r taking the sign of a: for (-3, 4), r = -5, c
    // = 0.6 and s = -0.8. When only a is 0, r is b itself, sign included.
    const struct {
        double a, b, c, s, r;
    } cases[] = {
        {3, 4, 0.6, 0.8, 5}, {-3, 4, 0.6, -0.8, -5}, {5, 0, 1, 0, 5},
        {0, -2, 0, 1, -2},   {-5, 0, 1, 0, -5},      {0, 0, 1, 0, 0},
    };
    for (const auto& k : cases) {
        double c = 0, s = 0, r = 0;
        givens_rotation(k.a, k.b, c, s, r);
        SCOPED_TRACE(testing::Message() << k.a << ", " << k.b);
        EXPECT_NEAR(c, k.c, 1e-15);
        EXPECT_NEAR(s, k.s, 1e-15);
        EXPECT_NEAR(r, k.r, 1e-15);
    }
}

TEST(GivensRotation, ZeroesTheSecondElementAndKeepsTheSignOfTheFirst) {
    std::mt19937_64 rng(31);
    std::normal_distribution<double> normal(0.0, 1.0);
    for (int trial = 0; trial < 30; ++trial) {
        // The scales span hundreds of decades, so squaring a or b directly could overflow or
        // underflow: at 1e200 the square is beyond the double range.
        const double scale = std::pow(10.0, 100.0 * normal(rng));
        const double a = normal(rng) * scale, b = normal(rng) * scale;
        double c = 0, s = 0, r = 0;
        givens_rotation(a, b, c, s, r);
        EXPECT_GE(c, 0.0);
        EXPECT_NEAR(c * c + s * s, 1.0, 1e-15);
        EXPECT_NEAR((c * a + s * b) / r, 1.0, 1e-15);
        // Dividing by |r| makes the residual relative, so one tolerance fits every scale.
        EXPECT_NEAR((-s * a + c * b) / std::fabs(r), 0.0, 1e-15);
        EXPECT_EQ(std::signbit(r), std::signbit(a));
    }
}

TEST(GivensRotation, NonFiniteInput) {
    double c = 0, s = 0, r = 0;
    givens_rotation(0.0, kNaN, c, s, r);  // the a = 0 path passes b through
    EXPECT_EQ(c, 0.0);
    EXPECT_EQ(s, 1.0);
    EXPECT_TRUE(std::isnan(r));
    for (const auto& [a, b] : {std::pair{kNaN, 1.0}, {1.0, kNaN}, {kInf, 1.0}, {1.0, -kInf}}) {
        givens_rotation(a, b, c, s, r);
        EXPECT_TRUE(std::isnan(c) || std::isnan(s) || std::isnan(r)) << a << ", " << b;
    }
}

Eigen::MatrixXd upper(const Eigen::MatrixXd& m) { return m.triangularView<Eigen::Upper>(); }

TEST(GivensAddRow3x3, FoldsTheRowIntoTheFactor) {
    std::mt19937_64 rng(32);
    for (int trial = 0; trial < 20; ++trial) {
        // The lower triangle of R holds garbage that must be ignored.
        const auto r = test::random_matrix<3, 3>(rng);
        const auto v = test::random_matrix<3, 1>(rng);
        std::array<double, 9> r_out{};
        givens_add_row_3x3(r, v, r_out);
        const Eigen::MatrixXd r0 = upper(test::as_matrix<3, 3>(r));
        const Eigen::MatrixXd r1 = test::as_matrix<3, 3>(r_out);
        const Eigen::Vector3d vv(v.data());
        EXPECT_LT(test::max_abs(r1.transpose() * r1 - (r0.transpose() * r0 + vv * vv.transpose())),
                  1e-13);
        EXPECT_EQ(r1(1, 0), 0.0);
        EXPECT_EQ(r1(2, 0), 0.0);
        EXPECT_EQ(r1(2, 1), 0.0);
        for (int i = 0; i < 3; ++i) {
            if (r0(i, i) != 0.0) {
                EXPECT_EQ(std::signbit(r1(i, i)), std::signbit(r0(i, i)));
            }
        }
    }
    std::array<double, 9> out{};
    givens_add_row_3x3(std::array<double, 9>{1, 0, 0, 0, 1, 0, 0, 0, 1},
                       std::array<double, 3>{0, 0, 0}, out);
    EXPECT_EQ(out, (std::array<double, 9>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
}

class GivensAddRow48 : public testing::Test {
  protected:
    // Declaration order matters: rng_ must be initialised before a_ and v_ draw from it. Each test
    // gets a fresh fixture and therefore the same data.
    std::mt19937_64 rng_{33};
    std::array<double, 48 * 48> a_ = test::random_matrix<48, 48>(rng_);
    std::array<double, 48> v_ = test::random_matrix<48, 1>(rng_);
};

TEST_F(GivensAddRow48, KeepsTheNormalMatrixAndTouchesOnlyTheLeadingBlock) {
    for (unsigned n : {1u, 5u, 37u, 48u}) {
        auto a = a_;
        auto v = v_;
        for (unsigned c = 0; c < n; ++c) a[c * 48 + c] = -std::fabs(a[c * 48 + c]);  // any sign
        const auto before = a;
        ASSERT_TRUE(givens_add_row_48(a, v, n));
        const int k = static_cast<int>(n);
        const Eigen::MatrixXd r0 = upper(test::as_matrix<48, 48>(before).topLeftCorner(k, k));
        const Eigen::MatrixXd r1 = test::as_matrix<48, 48>(a).topLeftCorner(k, k);
        // The update consumes v, so the row is read from the fixture's untouched copy.
        const Eigen::VectorXd vv = Eigen::Map<const Eigen::VectorXd>(v_.data(), k);
        SCOPED_TRACE(n);
        EXPECT_LT(test::max_abs(r1.transpose() * r1 - (r0.transpose() * r0 + vv * vv.transpose())),
                  1e-12);
        EXPECT_TRUE(r1.isUpperTriangular(0.0));
        for (int i = 0; i < k; ++i) EXPECT_GE(r1(i, i), 0.0);  // atan2 angles: never negative
        for (int i = 0; i < k; ++i) EXPECT_NEAR(v[static_cast<std::size_t>(i)], 0.0, 1e-12);
        for (unsigned c = 0; c < 48; ++c) {
            for (unsigned r = 0; r < 48; ++r) {
                // Everything outside the leading n x n block must keep its exact value; for n = 5
                // that includes rows 5 to 47 of the first five columns.
                if (r >= n || c >= n) {
                    EXPECT_EQ(a[c * 48 + r], before[c * 48 + r]);
                }
            }
        }
    }
}

TEST_F(GivensAddRow48, EdgeCasesAndOversizedCounts) {
    auto a = a_;
    auto v = v_;
    ASSERT_TRUE(givens_add_row_48(a, v, 0));
    EXPECT_EQ(a, a_);
    EXPECT_EQ(v, v_);

    // A zero diagonal meeting a zero element: the row passes the column unchanged.
    a[0] = 0.0;
    v[0] = 0.0;
    const auto a_before = a;
    ASSERT_TRUE(givens_add_row_48(a, v, 3));
    EXPECT_EQ(a[0], 0.0);
    // a[48] is row 0 of column 1, which would change if a real rotation mixed the row into it.
    EXPECT_EQ(a[48], a_before[48]);

    // More columns than the factor has is refused without touching anything.
    a = a_;
    v = v_;
    EXPECT_FALSE(givens_add_row_48(a, v, 49));
    EXPECT_EQ(a, a_);
    EXPECT_EQ(v, v_);
}

TEST_F(GivensAddRow48, NaNInTheRowSpreadsIntoTheFactor) {
    auto a = a_;
    auto v = v_;
    // The rotation for column 2 is built from this NaN, and applying it to column 3 carries the
    // NaN on to that column's diagonal.
    v[2] = kNaN;
    ASSERT_TRUE(givens_add_row_48(a, v, 4));
    EXPECT_TRUE(std::isnan(a[2 * 48 + 2]));
    EXPECT_TRUE(std::isnan(a[3 * 48 + 3]));
}

}  // namespace
}  // namespace sarnex
