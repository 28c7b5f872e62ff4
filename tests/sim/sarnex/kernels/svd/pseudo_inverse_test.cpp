#include "sim/sarnex/kernels/svd/pseudo_inverse.h"

#include <gtest/gtest.h>

#include <array>
#include <cfloat>
#include <cmath>
#include <random>

#include "sim/sarnex/kernels/oracle_support.h"

namespace sarnex {
namespace {

using test::kInf;
using test::kNaN;

template <std::size_t M, std::size_t N>
std::array<double, N * M> pinv(const std::array<double, M * N>& a, bool* ok = nullptr) {
    std::array<double, N * M> x{};
    bool result = false;
    if constexpr (N == 8) {
        result = pinv_8x8(a, x);
    } else {
        result = pinv_8x3(a, x);
    }
    if (ok) *ok = result;
    return x;
}

// The four Moore-Penrose conditions: A X A = A, X A X = X, (A X)ᵀ = A X, (X A)ᵀ = X A.
template <std::size_t M, std::size_t N>
void check_penrose(const std::array<double, M * N>& a, bool rank_deficient = false) {
    bool ok = false;
    const auto x_data = pinv<M, N>(a, &ok);
    ASSERT_TRUE(ok);
    const Eigen::MatrixXd am = test::as_matrix<M, N>(a);
    const Eigen::MatrixXd x = test::as_matrix<N, M>(x_data);
    const double a_norm = test::max_abs(am);
    const double x_norm = test::max_abs(x);
    if (rank_deficient) {
        // The rounding-level singular values are dropped, not inverted into ~1e15 entries.
        EXPECT_LT(x_norm * a_norm, 1e8);
    }
    // Rounding in the conditions grows with the condition number of the kept part.
    const double tolerance = 64.0 * DBL_EPSILON * static_cast<double>(M) * a_norm * x_norm;
    EXPECT_LT(test::max_abs(am * x * am - am), tolerance * a_norm);
    EXPECT_LT(test::max_abs(x * am * x - x), tolerance * x_norm);
    const Eigen::MatrixXd ax = am * x;
    const Eigen::MatrixXd xa = x * am;
    EXPECT_LT(test::max_abs(ax - ax.transpose()), tolerance);
    EXPECT_LT(test::max_abs(xa - xa.transpose()), tolerance);
}

TEST(PseudoInverse, MeetsTheFourMoorePenroseConditions) {
    std::mt19937_64 rng(91);
    for (int trial = 0; trial < 8; ++trial) {
        SCOPED_TRACE(trial);
        check_penrose<8, 8>(test::random_matrix<8, 8>(rng));
        check_penrose<8, 8>(test::random_rank_deficient<8, 8>(rng, 1 + trial % 7), true);
        check_penrose<8, 8>(test::random_graded<8, 8>(rng, 6.0));
        check_penrose<8, 3>(test::random_matrix<8, 3>(rng));
        check_penrose<8, 3>(test::random_rank_deficient<8, 3>(rng, 2), true);
    }
}

TEST(PseudoInverse, HandResults) {
    std::array<double, 64> zero{};
    for (double x : pinv<8, 8>(zero)) EXPECT_EQ(x, 0.0);

    std::array<double, 64> e11{};
    e11[0] = 1.0;
    EXPECT_EQ((pinv<8, 8>(e11)), e11);

    // Orthonormal columns: the pseudo-inverse is the transpose.
    std::mt19937_64 rng(92);
    const auto g = test::random_matrix<8, 3>(rng);
    const Eigen::MatrixXd q =
        Eigen::HouseholderQR<Eigen::MatrixXd>(test::as_matrix<8, 3>(g)).householderQ() *
        Eigen::MatrixXd::Identity(8, 3);
    const auto x = pinv<8, 3>(test::from_matrix<8, 3>(q));
    EXPECT_LT(test::max_abs(test::as_matrix<3, 8>(x) - q.transpose()), 1e-15);
}

TEST(PseudoInverse, RankToleranceIsStrict) {
    // tol = 8·eps_of(1) = 2^-49: a value equal to it is dropped, the next double above counts.
    const double tol = std::ldexp(1.0, -49);
    std::array<double, 64> a{};
    a[0] = 1.0;
    a[9] = tol;
    auto x = pinv<8, 8>(a);
    EXPECT_EQ(x[0], 1.0);
    EXPECT_EQ(x[9], 0.0);
    a[9] = std::nextafter(tol, 1.0);
    x = pinv<8, 8>(a);
    EXPECT_EQ(x[9], 1.0 / a[9]);
}

TEST(PseudoInverse, FailuresGiveNaNAndAreReported) {
    for (double bad : {kNaN, kInf, -kInf}) {
        std::array<double, 64> a{};
        a[0] = 1.0;
        a[40] = bad;
        bool ok = true;
        for (double x : pinv<8, 8>(a, &ok)) EXPECT_TRUE(std::isnan(x));
        EXPECT_FALSE(ok);
        std::array<double, 24> b{};
        b[23] = bad;
        ok = true;
        for (double x : pinv<8, 3>(b, &ok)) EXPECT_TRUE(std::isnan(x));
        EXPECT_FALSE(ok);
    }
    // A finite matrix whose decomposition does not converge: no pseudo-inverse of the values the
    // sweeps left behind, but NaN and a failure.
    std::mt19937_64 rng(93);
    std::normal_distribution<double> normal(0.0, 1.0);
    std::array<double, 64> huge{};
    for (double& x : huge) x = 1e308 * normal(rng);
    bool ok = true;
    for (double x : pinv<8, 8>(huge, &ok)) EXPECT_TRUE(std::isnan(x));
    EXPECT_FALSE(ok);
    std::array<double, 24> tall{};
    for (double& x : tall) x = 1e308 * normal(rng);
    ok = true;
    for (double x : pinv<8, 3>(tall, &ok)) EXPECT_TRUE(std::isnan(x));
    EXPECT_FALSE(ok);
}

TEST(PseudoInverse, AResultBeyondTheDoubleRangeIsReported) {
    std::mt19937_64 rng(94);
    auto a = test::random_matrix<8, 8>(rng);
    for (double& x : a) x *= 1e-313;  // denormal entries: the inverse exceeds DBL_MAX
    bool ok = true;
    (void)pinv<8, 8>(a, &ok);
    EXPECT_FALSE(ok);
}

}  // namespace
}  // namespace sarnex
