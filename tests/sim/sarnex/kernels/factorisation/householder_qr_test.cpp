#include "sim/sarnex/kernels/factorisation/householder_qr.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>

#include "sim/sarnex/kernels/oracle_support.h"

namespace sarnex {
namespace {

using test::kNaN;

// The whole factorisation as LAPACK's dgeqrf leaves it: R above, reflectors below.
template <std::size_t M, std::size_t N>
std::array<double, M * N> lapack_qr(std::array<double, M * N> a) {
    std::array<double, N> tau{};
    EXPECT_EQ(LAPACKE_dgeqrf(LAPACK_COL_MAJOR, M, N, a.data(), M, tau.data()), 0);
    return a;
}

// Compares the leading `columns` columns element by element: past the rank of a rank-deficient
// matrix the columns are rounding noise whose reflectors point anywhere.
template <std::size_t M, std::size_t N>
void check_against_lapack(void (*qr)(std::span<const double, M * N>, std::span<double, M * N>),
                          const std::array<double, M * N>& a, long columns = N) {
    std::array<double, M * N> out{};
    qr(a, out);
    const auto want = lapack_qr<M, N>(a);
    const Eigen::MatrixXd am = test::as_matrix<M, N>(a);
    const Eigen::MatrixXd r =
        test::as_matrix<M, N>(out).topRows(N).template triangularView<Eigen::Upper>();
    const double scale = test::max_abs(am);
    // Same reflectors, same signs: the outputs agree element by element.
    EXPECT_LT(
        test::max_abs((test::as_matrix<M, N>(out) - test::as_matrix<M, N>(want)).leftCols(columns)),
        1e-12 * std::max(1.0, scale));
    EXPECT_LT(test::max_abs(r.transpose() * r - am.transpose() * am), 1e-12 * scale * scale);
}

TEST(HouseholderQr, MatchesLapackOnRandomAndRankDeficientMatrices) {
    std::mt19937_64 rng(51);
    for (int trial = 0; trial < 6; ++trial) {
        check_against_lapack<3, 3>(qr_3x3, test::random_matrix<3, 3>(rng));
        check_against_lapack<11, 8>(qr_11x8, test::random_matrix<11, 8>(rng, 100.0));
        check_against_lapack<16, 8>(qr_16x8, test::random_matrix<16, 8>(rng));
        check_against_lapack<16, 8>(qr_16x8, test::random_rank_deficient<16, 8>(rng, 5), 5);
        check_against_lapack<32, 8>(qr_32x8, test::random_matrix<32, 8>(rng));
    }
}

TEST(HouseholderQr, HandColumns) {
    std::array<double, 88> a{};
    std::mt19937_64 rng(52);
    a = test::random_matrix<11, 8>(rng);
    // First column (3, 4, 0, ...): β opposite to α, v(2) = 4/(3 - (-5)) = 0.5.
    for (std::size_t r = 0; r < 11; ++r) a[r] = 0.0;
    a[0] = 3.0;
    a[1] = 4.0;
    std::array<double, 88> out{};
    qr_11x8(a, out);
    EXPECT_DOUBLE_EQ(out[0], -5.0);
    EXPECT_DOUBLE_EQ(out[1], 0.5);
    for (std::size_t r = 2; r < 11; ++r) EXPECT_EQ(out[r], 0.0);

    // First column (-3, 0, ...): no reflector, the sign stays and the other columns are untouched
    // by that step.
    a[0] = -3.0;
    a[1] = 0.0;
    qr_11x8(a, out);
    EXPECT_EQ(out[0], -3.0);
    const auto lapack = lapack_qr<11, 8>(a);
    EXPECT_NEAR(out[11], lapack[11], 1e-14);  // row 1 of column 2 is R(1,2) = A(1,2)
    EXPECT_EQ(out[11], a[11]);

    // First column (0, 1, 0, ...): α = 0 gives a negative β.
    a[0] = 0.0;
    a[1] = 1.0;
    qr_11x8(a, out);
    EXPECT_EQ(out[0], -1.0);
}

TEST(HouseholderQr, IdentityAndLastDiagonalSigns) {
    std::array<double, 9> out{};
    const std::array<double, 9> identity{1, 0, 0, 0, 1, 0, 0, 0, 1};
    qr_3x3(identity, out);
    EXPECT_EQ(out, identity);

    // No reflector for the single last element of a square matrix: R(3,3) keeps the sign it is
    // left with, here of the input's -7.
    qr_3x3(std::array<double, 9>{2, 0, 0, 1, 3, 0, 4, 5, -7}, out);
    EXPECT_EQ(out[8], -7.0);

    // Tall matrices reflect their last column too: R(8,8) turns negative for a zero or positive
    // entry with something below it, and positive for a negative one.
    std::mt19937_64 rng(53);
    for (double entry : {0.0, 2.0, -2.0}) {
        std::array<double, 88> a{};
        for (std::size_t d = 0; d < 8; ++d) a[d + 11 * d] = 1.0;
        a[7 + 11 * 7] = entry;
        a[10 + 11 * 7] = 1.0;
        std::array<double, 88> r{};
        qr_11x8(a, r);
        EXPECT_EQ(std::signbit(r[7 + 11 * 7]), entry >= 0.0) << entry;
    }
}

TEST(HouseholderQr, ScalesExactlyBelowTheRescalingThreshold) {
    std::mt19937_64 rng(54);
    const auto a = test::random_matrix<16, 8>(rng);
    std::array<double, 128> tiny{};
    for (std::size_t k = 0; k < 128; ++k) tiny[k] = std::ldexp(a[k], -1000);
    std::array<double, 128> r{}, r_tiny{};
    qr_16x8(a, r);
    qr_16x8(tiny, r_tiny);
    for (std::size_t c = 0; c < 8; ++c) {
        for (std::size_t row = 0; row <= c; ++row) {
            EXPECT_EQ(r_tiny[row + 16 * c], std::ldexp(r[row + 16 * c], -1000)) << row << c;
        }
    }
}

TEST(HouseholderQr, NaNSpreadsIntoTheTriangle) {
    std::mt19937_64 rng(55);
    auto a = test::random_matrix<32, 8>(rng);
    a[5] = kNaN;  // row 6 of column 1
    std::array<double, 256> r{};
    qr_32x8(a, r);
    for (std::size_t c = 0; c < 8; ++c) EXPECT_TRUE(std::isnan(r[c + 32 * c])) << c;
}

}  // namespace
}  // namespace sarnex
