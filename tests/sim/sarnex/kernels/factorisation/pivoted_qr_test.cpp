/*
 * Exercises the two pivoted QR kernels, 8×8 and 37×48, through factor(), which picks the kernel
 * from the shape and gathers q, t and the pivots. check_factorisation() rebuilds the
 * column-permuted input from the pivots, compares it with q·t, then compares pivots and triangle
 * with LAPACK's dgeqp3 as run by lapack_pivoted(). Rank-deficient, zero, tied and NaN inputs are
 * checked by their own rules instead of against LAPACK. Pivots are one-based column numbers stored
 * as doubles.
 */
#include "sim/sarnex/kernels/factorisation/pivoted_qr.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "sim/sarnex/kernels/oracle_support.h"

namespace sarnex {
namespace {

using test::kNaN;

template <std::size_t M, std::size_t N>
struct Pivoted {
    std::array<double, M * M> q{};
    std::array<double, M * N> t{};
    std::array<double, N> pivots{};
};

template <std::size_t M, std::size_t N>
Pivoted<M, N> factor(const std::array<double, M * N>& a) {
    // M alone selects the kernel: 8 means the 8×8 one and every other value the 37×48 one.
    Pivoted<M, N> out;
    if constexpr (M == 8) {
        qr_pivoted_8x8(a, out.q, out.t, out.pivots);
    } else {
        std::array<double, M * N> scratch{};
        qr_pivoted_37x48(scratch, a, out.q, out.t, out.pivots);
    }
    return out;
}

struct LapackPivoted {
    std::vector<int> pivots;
    Eigen::MatrixXd r;
};

// The matrix is taken by value because dgeqp3 overwrites it with the triangle and the reflectors.
template <std::size_t M, std::size_t N>
LapackPivoted lapack_pivoted(std::array<double, M * N> a) {
    std::array<lapack_int, N> jpvt{};  // all free
    std::array<double, M> tau{};
    EXPECT_EQ(LAPACKE_dgeqp3(LAPACK_COL_MAJOR, M, N, a.data(), M, jpvt.data(), tau.data()), 0);
    LapackPivoted out{{jpvt.begin(), jpvt.end()}, test::as_matrix<M, N>(a)};
    // Below the diagonal dgeqp3 leaves its Householder vectors, which must be cleared before the
    // triangle can be compared.
    out.r = out.r.template triangularView<Eigen::Upper>();
    return out;
}

template <std::size_t M, std::size_t N>
void check_factorisation(const std::array<double, M * N>& a) {
    const auto f = factor<M, N>(a);
    const Eigen::MatrixXd am = test::as_matrix<M, N>(a);
    const Eigen::MatrixXd q = test::as_matrix<M, M>(f.q);
    const Eigen::MatrixXd t = test::as_matrix<M, N>(f.t);
    Eigen::MatrixXd permuted(M, N);
    for (std::size_t k = 0; k < N; ++k) {
        // Pivots count from one, so pivots[0] = 3 moves column index 2 of the input to the front.
        permuted.col(static_cast<long>(k)) = am.col(static_cast<long>(f.pivots[k]) - 1);
    }
    // The residual grows with the size of the input, so its bound is relative. Entries of an
    // orthogonal q never exceed 1, so that bound is absolute.
    const double scale = test::max_abs(am);
    EXPECT_LT(test::max_abs(q * t - permuted), 1e-12 * scale);
    EXPECT_LT(test::max_abs(q.transpose() * q - Eigen::MatrixXd::Identity(M, M)), 1e-13);
    // A tolerance of 0.0 demands exact zeros below the diagonal, not values that are merely small.
    EXPECT_TRUE(t.leftCols(M).isUpperTriangular(0.0));

    // The same pivots and the same triangle as LAPACK's pivoted QR.
    const LapackPivoted want = lapack_pivoted<M, N>(a);
    for (std::size_t k = 0; k < N; ++k) {
        EXPECT_EQ(static_cast<int>(f.pivots[k]), want.pivots[k]) << "position " << k;
    }
    // A QR triangle is unique only up to the sign of each row, so this also ties the kernel to
    // LAPACK's choice of signs.
    EXPECT_LT(test::max_abs(t - want.r), 1e-12 * scale);
}

TEST(PivotedQr, MatchesLapackOnGenericMatrices) {
    std::mt19937_64 rng(61);
    for (int trial = 0; trial < 5; ++trial) {
        check_factorisation<8, 8>(test::random_matrix<8, 8>(rng));
        check_factorisation<8, 8>(test::random_graded<8, 8>(rng, 8.0));
        check_factorisation<37, 48>(test::random_matrix<37, 48>(rng));
    }
}

TEST(PivotedQr, KeepsTheFactorisationOnRankDeficientInput) {
    // Pivot order among columns that rounding has reduced to noise is not comparable with
    // LAPACK's, but the factorisation must still hold.
    std::mt19937_64 rng(62);
    for (int trial = 0; trial < 3; ++trial) {
        for (const auto& a : {test::random_rank_deficient<8, 8>(rng, 3)}) {
            const auto f = factor<8, 8>(a);
            Eigen::MatrixXd permuted(8, 8);
            const Eigen::MatrixXd am = test::as_matrix<8, 8>(a);
            for (int k = 0; k < 8; ++k)
                permuted.col(k) = am.col(static_cast<long>(f.pivots[k]) - 1);
            EXPECT_LT(
                test::max_abs(test::as_matrix<8, 8>(f.q) * test::as_matrix<8, 8>(f.t) - permuted),
                1e-12 * test::max_abs(am));
            // Rank 3: the trailing triangle is zero to rounding.
            EXPECT_LT(test::max_abs(test::as_matrix<8, 8>(f.t).bottomRightCorner(5, 5)),
                      1e-12 * test::max_abs(am));
        }
    }
}

TEST(PivotedQr, AllZeroInput) {
    const auto f = factor<37, 48>(std::array<double, 37 * 48>{});
    // With every norm equal to zero no column is larger than the one in place, so the order must
    // stay 1, 2, 3 and so on.
    for (std::size_t k = 0; k < 48; ++k) EXPECT_EQ(f.pivots[k], static_cast<double>(k + 1));
    for (double x : f.t) EXPECT_EQ(x, 0.0);
    EXPECT_TRUE((test::as_matrix<37, 37>(f.q).isIdentity(0.0)));
}

TEST(PivotedQr, TwoObservedStates) {
    // H(9, 1) = 2 and H(5, 2) = 1 in the 48×37 observation matrix, stored row by row.
    std::array<double, 37 * 48> h_t{};
    // Row-by-row storage of the 48×37 matrix is column-major storage of its 37×48 transpose. H(9,
    // 1) is therefore row 1 of column 9 (index 296), and H(5, 2) is row 2 of column 5 (index 149).
    h_t[(9 - 1) * 37 + (1 - 1)] = 2.0;
    h_t[(5 - 1) * 37 + (2 - 1)] = 1.0;
    const auto f = factor<37, 48>(h_t);
    // Pivoting swaps columns. Column 9 (norm 2) trades places with column 1, giving 9, 2, 3, 4, 5,
    // 6, 7, 8, 1; then column 5 (norm 1) trades with column 2 in the second position.
    std::array<double, 48> want{9, 5, 3, 4, 2, 6, 7, 8, 1};
    for (std::size_t k = 9; k < 48; ++k) want[k] = static_cast<double>(k + 1);
    EXPECT_EQ(f.pivots, want);
    for (std::size_t k = 0; k < 37 * 48; ++k) {
        // Index 38 is the second diagonal entry. Both chosen columns are already zero below their
        // diagonal, so nothing is reflected: the values keep their positive sign and q stays the
        // identity.
        const double expected = k == 0 ? 2.0 : (k == 37 + 1 ? 1.0 : 0.0);
        EXPECT_EQ(f.t[k], expected) << k;
    }
    EXPECT_TRUE((test::as_matrix<37, 37>(f.q).isIdentity(0.0)));
}

TEST(PivotedQr, EqualNormsTakeTheLeftColumnFirst) {
    std::array<double, 64> a{};
    a[0 + 8 * 2] = 3.0;  // column 3: norm 5
    a[1 + 8 * 2] = 4.0;
    a[2 + 8 * 5] = 5.0;  // column 6: norm 5
    // Columns 3 and 6 share no nonzero row, so eliminating the first leaves the norm of the second
    // at 5 and it is chosen next.
    const auto f = factor<8, 8>(a);
    EXPECT_EQ(f.pivots[0], 3.0);
    EXPECT_EQ(f.pivots[1], 6.0);
}

TEST(PivotedQr, NaNInTheFirstColumnKeepsItInPlaceAndSpreads) {
    std::mt19937_64 rng(63);
    auto a = test::random_matrix<8, 8>(rng);
    // Row 4 of column 1. The column's norm becomes NaN, and it must still be kept as the first
    // pivot instead of being swapped away.
    a[3] = kNaN;
    const auto f = factor<8, 8>(a);
    EXPECT_EQ(f.pivots[0], 1.0);
    EXPECT_TRUE(std::isnan(f.t[0]));
    EXPECT_TRUE(std::isnan(f.q[0]));

    auto h_t = test::random_matrix<37, 48>(rng);
    h_t[10] = kNaN;
    const auto g = factor<37, 48>(h_t);
    EXPECT_EQ(g.pivots[0], 1.0);
    EXPECT_TRUE(std::isnan(g.t[0]));
}

}  // namespace
}  // namespace sarnex
