/*
 * Checks the 2×2 Householder QR kernel on hand-worked matrices, on random input at ordinary and
 * tiny scales, and on NaN. Storage is column-major, so r[1] is the entry below the diagonal.
 */
#include "sim/sarnex/kernels/factorisation/qr_2x2.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>

#include "sim/sarnex/kernels/oracle_support.h"

namespace sarnex {
namespace {

using Matrix2 = std::array<double, 4>;  // column-major

TEST(Qr2x2, HandValues) {
    // In the first case the leading column (3, 4) has norm 5 and β takes the sign opposite to 3,
    // giving −5. The second column (1, 2) becomes −0.6·1 − 0.8·2 = −2.2 and −0.8·1 + 0.6·2 = 0.4.
    const struct {
        Matrix2 a;
        Matrix2 q;
        Matrix2 r;
    } cases[] = {
        {{3, 4, 1, 2}, {-0.6, -0.8, -0.8, 0.6}, {-5, 0, -2.2, 0.4}},
        {{0, 1, 2, 3}, {0, -1, -1, 0}, {-1, 0, -3, -2}},  // α = 0: β is negative
        {{-2, 0, 5, 7}, {1, 0, 0, 1}, {-2, 0, 5, 7}},     // already triangular
        {{0, 0, 0, 0}, {1, 0, 0, 1}, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        Matrix2 q{}, r{};
        qr_2x2(c.a, q, r);
        for (std::size_t k = 0; k < 4; ++k) {
            EXPECT_NEAR(q[k], c.q[k], 1e-15) << "q " << k;
            EXPECT_NEAR(r[k], c.r[k], 1e-15) << "r " << k;
        }
        EXPECT_EQ(r[1], 0.0);
    }
}

TEST(Qr2x2, ReproducesTheInputWithAnOrthogonalQ) {
    std::mt19937_64 rng(71);
    for (int trial = 0; trial < 20; ++trial) {
        const double scale = trial % 4 == 3 ? 1e-300 : 1.0;  // exercises the rescaling
        const auto a = test::random_matrix<2, 2>(rng, scale);
        Matrix2 q{}, r{};
        qr_2x2(a, q, r);
        const Eigen::MatrixXd qm = test::as_matrix<2, 2>(q);
        EXPECT_LT(test::max_abs(qm * test::as_matrix<2, 2>(r) - test::as_matrix<2, 2>(a)),
                  1e-15 * scale * 4);
        EXPECT_LT(test::max_abs(qm.transpose() * qm - Eigen::Matrix2d::Identity()), 1e-15);
        // The reflection flips the sign of the leading entry. This needs a nonzero a[1]; the
        // triangular hand case keeps its −2.
        EXPECT_NE(std::signbit(r[0]), std::signbit(a[0]));
    }
}

TEST(Qr2x2, NaNPropagates) {
    Matrix2 q{}, r{};
    qr_2x2(Matrix2{1, test::kNaN, 2, 3}, q, r);
    EXPECT_TRUE(std::isnan(r[0]) && std::isnan(q[0]) && std::isnan(r[2]));
}

}  // namespace
}  // namespace sarnex
