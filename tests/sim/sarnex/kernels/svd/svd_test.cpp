/*
 * Checks singular value decompositions of 48x48, 8x8, 8x3 and 3x3 matrices, stored flat in
 * column-major order. Random matrices from check_all_kinds pass through decompose into
 * check_decomposition, which compares the values with LAPACK, rebuilds the input and tests the
 * factors for orthonormal columns. Small 8x8 cases are matched exactly against factors written by
 * hand. The remaining tests require a false return and NaN results when the input is not finite or
 * the sweeps do not converge, so that leftovers cannot pass for a decomposition.
 */
#include "sim/sarnex/kernels/svd/svd.h"

#include <gtest/gtest.h>

#include <array>
#include <cfloat>
#include <cmath>
#include <random>

#include "sim/sarnex/kernels/oracle_support.h"
#include "sim/sarnex/kernels/svd/svd_core.h"

namespace sarnex {
namespace svd_test {

using test::kInf;
using test::kNaN;

// u is the thin factor, with M rows but only N columns: an 8x3 input gets 24 elements, not a
// square 8x8 U.
template <std::size_t M, std::size_t N>
struct Decomposition {
    std::array<double, M * N> u{};
    std::array<double, N> s{};
    std::array<double, N * N> v{};
    bool converged = false;
};

// Every member through one entry: the wrappers' S matrix is read back as s.
template <std::size_t M, std::size_t N>
Decomposition<M, N> decompose(const std::array<double, M * N>& a) {
    Decomposition<M, N> d;
    if constexpr (M == 48) {
        // Static storage keeps this 18432-byte buffer off the stack. Later calls receive whatever
        // the previous one left in it, and concurrent calls would share it.
        static std::array<double, 48 * 48> scratch;
        std::array<double, 48 * 48> s_matrix{};
        d.converged = svd_48x48(scratch, a, d.u, s_matrix, d.v);
        for (std::size_t i = 0; i < N; ++i) d.s[i] = s_matrix[i + N * i];
    } else if constexpr (M == 8 && N == 8) {
        d.converged = svd_8x8_core(a, d.u, d.s, d.v);
    } else if constexpr (M == 8 && N == 3) {
        d.converged = svd_8x3(a, d.u, d.s, d.v);
    } else {
        d.converged = svd_3x3(a, d.u, d.s, d.v);
    }
    return d;
}

template <std::size_t M, std::size_t N>
void check_decomposition(const std::array<double, M * N>& a) {
    const auto d = decompose<M, N>(a);
    // A failed ASSERT_TRUE leaves only this function; check_all_kinds goes on with the next
    // matrix.
    ASSERT_TRUE(d.converged);
    const Eigen::MatrixXd am = test::as_matrix<M, N>(a);
    const Eigen::MatrixXd u = test::as_matrix<M, N>(d.u);
    const Eigen::MatrixXd v = test::as_matrix<N, N>(d.v);
    const Eigen::VectorXd s = Eigen::Map<const Eigen::VectorXd>(d.s.data(), N);
    const double norm = s[0];
    // About 8.5e-14 for M = 48 and 1.4e-14 for M = 8. Value and reconstruction errors are scaled
    // by s[0], the largest value, so the tiny values of a graded matrix are not held to relative
    // accuracy. A zero matrix could not pass, because the reconstruction bound would be 0 and the
    // comparison is strict.
    const double tolerance = 8.0 * static_cast<double>(M) * DBL_EPSILON;

    const auto want = test::lapack_singular_values<M, N>(a);
    for (std::size_t i = 0; i < N; ++i) {
        EXPECT_NEAR(d.s[i], want[i], tolerance * norm) << "value " << i;
        EXPECT_GE(d.s[i], 0.0);
        if (i > 0) {
            EXPECT_LE(d.s[i], d.s[i - 1]);
        }
    }
    EXPECT_LT(test::max_abs(u * s.asDiagonal() * v.transpose() - am), tolerance * norm);
    // For a thin U only the product in this order is the identity; with 8x3 input, u *
    // u.transpose() is an 8x8 projection of rank 3.
    EXPECT_LT(test::max_abs(u.transpose() * u - Eigen::MatrixXd::Identity(N, N)), tolerance);
    EXPECT_LT(test::max_abs(v.transpose() * v - Eigen::MatrixXd::Identity(N, N)), tolerance);
}

// The three kinds draw from one generator, so adding, removing or reordering a call changes the
// matrices after it. N / 2 truncates: 3 columns give 1.
template <std::size_t M, std::size_t N>
void check_all_kinds(std::mt19937_64& rng, int trials) {
    for (int trial = 0; trial < trials; ++trial) {
        SCOPED_TRACE(testing::Message() << M << "x" << N << " trial " << trial);
        check_decomposition<M, N>(test::random_matrix<M, N>(rng));
        check_decomposition<M, N>(test::random_rank_deficient<M, N>(rng, static_cast<int>(N) / 2));
        check_decomposition<M, N>(test::random_graded<M, N>(rng, 12.0));
    }
}

TEST(Svd, MatchesLapackAndReconstructsOnRandomRankDeficientAndGradedMatrices) {
    std::mt19937_64 rng(81);
    check_all_kinds<48, 48>(rng, 2);
    check_all_kinds<8, 8>(rng, 6);
    check_all_kinds<8, 3>(rng, 6);
    check_all_kinds<3, 3>(rng, 6);
}

TEST(Svd, SingularValuesAloneAreTheFullDecompositionsValues) {
    std::mt19937_64 rng(82);
    for (int trial = 0; trial < 10; ++trial) {
        const auto a = test::random_graded<8, 8>(rng, 6.0);
        std::array<double, 8> s{};
        ASSERT_TRUE(singular_values_8x8(a, s));
        // The extra parentheses keep the comma in decompose<8, 8> from splitting the macro's
        // arguments.
        EXPECT_EQ(s, (decompose<8, 8>(a).s));  // the same arithmetic to the bit
    }
}

using Matrix8 = std::array<double, 64>;

Matrix8 diagonal(std::array<double, 8> d) {
    Matrix8 m{};
    for (std::size_t i = 0; i < 8; ++i) m[i + 8 * i] = d[i];
    return m;
}

Matrix8 identity_with(std::initializer_list<std::pair<int, double>> column_signs,
                      bool swap_first_two = false) {
    Eigen::MatrixXd m = Eigen::MatrixXd::Identity(8, 8);
    // The swap comes first, so the indices in column_signs name the columns as they stand after
    // it.
    if (swap_first_two) m.col(0).swap(m.col(1));
    for (const auto& [c, sign] : column_signs) m.col(c) *= sign;
    return test::from_matrix<8, 8>(m);
}

// The exact factors pin choices that the mathematics leaves open: a negative entry puts its sign
// in u (-2 = -1 * 2 * 1), a larger second value swaps the columns of both u and v, and equal or
// zero values keep the identity. Negating a column also turns its zeros into -0.0, which array
// equality accepts.
TEST(Svd8x8, HandDecompositions) {
    const struct {
        const char* name;
        Matrix8 a;
        std::array<double, 8> s;
        Matrix8 u;
        Matrix8 v;
    } cases[] = {
        {"zero", Matrix8{}, {0, 0, 0, 0, 0, 0, 0, 0}, identity_with({}), identity_with({})},
        {"identity",
         diagonal({1, 1, 1, 1, 1, 1, 1, 1}),
         {1, 1, 1, 1, 1, 1, 1, 1},
         identity_with({}),
         identity_with({})},
        {"negative first",
         diagonal({-2, 1, 1, 1, 1, 1, 1, 1}),
         {2, 1, 1, 1, 1, 1, 1, 1},
         identity_with({{0, -1.0}}),
         identity_with({})},
        {"larger second",
         diagonal({1, 3, 1, 1, 1, 1, 1, 1}),
         {3, 1, 1, 1, 1, 1, 1, 1},
         identity_with({}, true),
         identity_with({}, true)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Matrix8 u{}, s_matrix{}, v{};
        ASSERT_TRUE(svd_8x8(c.a, u, s_matrix, v));
        EXPECT_EQ(s_matrix, diagonal(c.s));
        EXPECT_EQ(u, c.u);
        EXPECT_EQ(v, c.v);
    }
}

TEST(Svd, NonFiniteInputGivesNaNFactorsAndIsReported) {
    for (double bad : {kNaN, kInf, -kInf}) {
        for (std::size_t at : {std::size_t{0}, std::size_t{27}, std::size_t{63}}) {
            Matrix8 a = diagonal({1, 2, 3, 4, 5, 6, 7, 8});
            a[at] = bad;
            Matrix8 u{}, s_matrix{}, v{};
            EXPECT_FALSE(svd_8x8(a, u, s_matrix, v));
            for (double x : u) EXPECT_TRUE(std::isnan(x));
            for (double x : v) EXPECT_TRUE(std::isnan(x));
            for (std::size_t k = 0; k < 64; ++k) {
                // In an 8x8 matrix the diagonal elements sit at i + 8 * i, the multiples of 9. A
                // failure marks only those; the rest of S must stay 0.
                if (k % 9 == 0) {
                    EXPECT_TRUE(std::isnan(s_matrix[k]));
                } else {
                    EXPECT_EQ(s_matrix[k], 0.0);
                }
            }
        }
        std::array<double, 48 * 48> a{}, scratch{}, u{}, s_matrix{}, v{};
        // This is row 7 of column 30, off the diagonal; index 2303 below is the last of the 2304
        // elements.
        a[48 * 30 + 7] = bad;
        EXPECT_FALSE(svd_48x48(scratch, a, u, s_matrix, v));
        EXPECT_TRUE(std::isnan(u[0]) && std::isnan(v[2303]) && std::isnan(s_matrix[2303]));
        EXPECT_EQ(s_matrix[1], 0.0);
    }
}

TEST(Svd, BareMembersAnswerNonFiniteInputWithNaNAndFailure) {
    // A NaN in the first element is passed over by the bidiagonalisation without a trace and the
    // sweeps would converge on the rest: the values must not be handed out as a decomposition.
    const auto all_nan = [](const auto& values) {
        for (double x : values) {
            if (!std::isnan(x)) return false;
        }
        return true;
    };
    for (double bad : {kNaN, kInf, -kInf}) {
        // The smallest input, 3x3, has 9 elements, so positions up to 8 fit all the shapes below.
        // Position 5 lies below the diagonal in each of them.
        for (std::size_t at : {std::size_t{0}, std::size_t{5}, std::size_t{8}}) {
            SCOPED_TRACE(testing::Message() << bad << " at " << at);
            Matrix8 a = diagonal({1, 2, 3, 4, 5, 6, 7, 8});
            a[at] = bad;
            std::array<double, 8> s{};
            EXPECT_FALSE(singular_values_8x8(a, s));
            EXPECT_TRUE(all_nan(s));
            Matrix8 u{}, v{};
            EXPECT_FALSE(svd_8x8_core(a, u, s, v));
            EXPECT_TRUE(all_nan(s) && all_nan(u) && all_nan(v));

            std::array<double, 24> b{1, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0,
                                     0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0};
            b[at] = bad;
            std::array<double, 24> u3{};
            std::array<double, 3> s3{};
            std::array<double, 9> v3{};
            EXPECT_FALSE(svd_8x3(b, u3, s3, v3));
            EXPECT_TRUE(all_nan(s3) && all_nan(u3) && all_nan(v3));

            std::array<double, 9> c{1, 0, 0, 0, 2, 0, 0, 0, 3};
            c[at] = bad;
            std::array<double, 9> u4{}, v4{};
            std::array<double, 3> s4{};
            EXPECT_FALSE(svd_3x3(c, u4, s4, v4));
            EXPECT_TRUE(all_nan(s4) && all_nan(u4) && all_nan(v4));
        }
    }
}

TEST(Svd, NonConvergenceIsReportedWithNaNOutputs) {
    // Entries near the top of the double range overflow inside the sweeps; the values never
    // converge and the decomposition must say so instead of handing them out.
    Matrix8 huge{};
    std::mt19937_64 rng(83);
    std::normal_distribution<double> normal(0.0, 1.0);
    for (double& x : huge) x = 1e308 * normal(rng);
    Matrix8 u{}, s_matrix{}, v{};
    EXPECT_FALSE(svd_8x8(huge, u, s_matrix, v));
    for (double x : u) EXPECT_TRUE(std::isnan(x));
    for (std::size_t k = 0; k < 64; k += 9) EXPECT_TRUE(std::isnan(s_matrix[k]));

    // An ordinary matrix with a sweep limit too small to converge.
    const auto a = test::random_matrix<8, 8>(rng);
    std::array<double, 64> work{};
    std::array<double, 8> s{};
    // The third template argument is the sweep limit, here a single sweep.
    EXPECT_FALSE((golub_kahan_svd<8, 8, 1>(a, work, s, u.data(), v.data())));
    for (double x : s) EXPECT_TRUE(std::isnan(x));
    for (double x : v) EXPECT_TRUE(std::isnan(x));
    // Null factor pointers ask for the values alone; running out of sweeps must be reported on
    // that path too.
    EXPECT_FALSE((golub_kahan_svd<8, 8, 1>(a, work, s, nullptr, nullptr)));
    // With the default limit the same matrix converges, which shows that the limit caused the two
    // failures above. The buffers still hold what those calls left, so a new run must not rely on
    // cleared ones.
    EXPECT_TRUE((golub_kahan_svd<8, 8>(a, work, s, u.data(), v.data())));
}

}  // namespace svd_test
}  // namespace sarnex
