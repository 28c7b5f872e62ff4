/*
 * Compares the dense matrix kernels with Eigen and with cases worked by hand. Matrices are drawn
 * or written as a RowMatrix, copied into an Owned whose view m goes to the kernel, and read back
 * through eigen() for comparison. Both sides store rows one after another, which lets elements be
 * copied in flat order. Results that take one rounding per element are compared exactly; sums of
 * products get a tolerance, since the two sides may add in different orders.
 */
#include "antcal/ekf/matrix_kernels.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <limits>
#include <random>
#include <vector>

namespace {

using AntCal::ekf_err_mat_t;
using RowMatrix = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

// A work-space style matrix backed by its own storage.
struct Owned {
    // m points into this buffer, so the vector must keep its size; a copied Owned would still have
    // its m on the source's buffer.
    std::vector<double> storage;
    ekf_err_mat_t m;
    // Widening rows to size_t first keeps the product from being formed in 32 bits.
    Owned(std::uint32_t rows, std::uint32_t cols) : storage(std::size_t{rows} * cols, 0.0) {
        m = {storage.data(), rows, cols};
    }
    // The flat copy is right only because RowMatrix is row-major: in a 2 x 3 matrix, element (1,
    // 0) is number 3 on both sides.
    explicit Owned(const RowMatrix& a) : Owned(a.rows(), a.cols()) {
        for (std::size_t k = 0; k < storage.size(); ++k) storage[k] = a.data()[k];
    }
    // Returns a copy, so a later kernel call on m does not change a result already taken.
    RowMatrix eigen() const { return Eigen::Map<const RowMatrix>(storage.data(), m.rows, m.cols); }
};

// The generator is taken by reference, so successive calls continue one seeded sequence and give
// different matrices.
RowMatrix random_matrix(int rows, int cols, std::mt19937& rng) {
    std::uniform_real_distribution<double> u(-2.0, 2.0);
    RowMatrix a(rows, cols);
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j) a(i, j) = u(rng);
    return a;
}

RowMatrix random_spd(int n, std::mt19937& rng) {
    const RowMatrix a = random_matrix(n, n, rng);
    return a * a.transpose() + RowMatrix::Identity(n, n) * 0.5;
}

TEST(EkfMatrixKernels, ProductsSumsAndDifferencesMatchEigen) {
    std::mt19937 rng(7);
    // Each triple is rows, inner size, columns. The unequal sizes, such as 7 x 3 times 3 x 5,
    // expose swapped dimensions that square matrices would hide.
    for (const auto& [r, k, c] : {std::tuple{21, 21, 21}, {12, 21, 12}, {21, 6, 6}, {7, 3, 5}}) {
        const RowMatrix a = random_matrix(r, k, rng);
        const RowMatrix b = random_matrix(k, c, rng);
        // ekf_mat_mul_abt transposes its second operand itself, so bt is stored as c x k for a
        // result of r x c.
        const RowMatrix bt = random_matrix(c, k, rng);
        Owned oa(a), ob(b), obt(bt), y(r, c), yt(r, c);
        AntCal::ekf_mat_mul(y.m, oa.m, ob.m);
        AntCal::ekf_mat_mul_abt(yt.m, oa.m, obt.m);
        EXPECT_LT((y.eigen() - a * b).cwiseAbs().maxCoeff(), 1e-12);
        EXPECT_LT((yt.eigen() - a * bt.transpose()).cwiseAbs().maxCoeff(), 1e-12);

        const RowMatrix d = random_matrix(r, k, rng);
        Owned od(d);
        Owned sum(r, k);
        AntCal::ekf_mat_add(sum.m, oa.m, od.m);
        EXPECT_EQ(sum.eigen(), a + d);
        // In place, as the filter uses them: Y = A - B with Y = B, then Y = A + B with Y = A.
        AntCal::ekf_mat_sub(od.m, oa.m, od.m);
        EXPECT_EQ(od.eigen(), a - d);
        // Output and both operands are one matrix here; doubling is exact in binary, so equality
        // can be demanded.
        AntCal::ekf_mat_add(oa.m, oa.m, oa.m);
        EXPECT_EQ(oa.eigen(), 2.0 * a);
    }
}

TEST(EkfMatrixKernels, IdentityOnlyWhenSquare) {
    Owned square(RowMatrix::Constant(4, 4, 3.0));
    AntCal::ekf_mat_set_identity(square.m);
    EXPECT_EQ(square.eigen(), RowMatrix::Identity(4, 4));
    Owned tall(RowMatrix::Constant(6, 3, 3.0));
    AntCal::ekf_mat_set_identity(tall.m);
    EXPECT_EQ(tall.eigen(), RowMatrix::Zero(6, 3));
}

TEST(EkfMatrixKernels, SymmetricInverseHandCases) {
    RowMatrix diag(2, 2);
    diag << 4, 0, 0, 9;
    Owned a(diag), m(2, 2), w(2, 2);
    // The arguments are the result, the input and a work matrix. The results are read only after
    // success.
    ASSERT_TRUE(AntCal::ekf_mat_inverse_sym(m.m, a.m, w.m));
    EXPECT_DOUBLE_EQ(m.eigen()(0, 0), 0.25);
    EXPECT_DOUBLE_EQ(m.eigen()(1, 1), 1.0 / 9.0);
    EXPECT_EQ(m.eigen()(0, 1), 0.0);

    RowMatrix pair(2, 2);
    pair << 2, 1, 1, 2;
    Owned b(pair), mb(2, 2), wb(2, 2);
    ASSERT_TRUE(AntCal::ekf_mat_inverse_sym(mb.m, b.m, wb.m));
    RowMatrix expected(2, 2);
    // The determinant is 2 * 2 - 1 * 1 = 3, so the inverse is [[2, -1], [-1, 2]] / 3.
    expected << 2.0 / 3, -1.0 / 3, -1.0 / 3, 2.0 / 3;
    EXPECT_LT((mb.eigen() - expected).cwiseAbs().maxCoeff(), 1e-15);
    // L = [[1, 0], [1/2, 1]], D = (2, 3/2): W holds D^-1 on its diagonal and D^-1 L^-1 below it,
    // zeros above.
    EXPECT_DOUBLE_EQ(wb.eigen()(0, 0), 0.5);
    EXPECT_DOUBLE_EQ(wb.eigen()(1, 1), 2.0 / 3.0);
    // The second pivot is 2 - 1 * 1 / 2 = 3/2. L^-1 has -1/2 below its diagonal, and scaling that
    // row by 2/3 gives -1/3.
    EXPECT_DOUBLE_EQ(wb.eigen()(1, 0), -0.5 * 2.0 / 3.0);
    EXPECT_EQ(wb.eigen()(0, 1), 0.0);
}

TEST(EkfMatrixKernels, SymmetricInverseMatchesEigenForInnovationSizes) {
    std::mt19937 rng(11);
    for (int n : {1, 3, 6, 12}) {
        const RowMatrix s = random_spd(n, rng);
        Owned a(s), m(n, n), w(n, n);
        ASSERT_TRUE(AntCal::ekf_mat_inverse_sym(m.m, a.m, w.m));
        const RowMatrix inv = s.inverse();
        EXPECT_LT((m.eigen() - inv).cwiseAbs().maxCoeff(), 1e-9 * inv.cwiseAbs().maxCoeff()) << n;
        // Exact equality: both triangles must carry the same bits, not merely agree to rounding.
        EXPECT_EQ(m.eigen(), m.eigen().transpose());
        // W's diagonal holds the reciprocal pivots, whose product is 1 / det.
        double pivot_product = 1.0;
        for (int i = 0; i < n; ++i) pivot_product *= 1.0 / w.eigen()(i, i);
        // Compared as a ratio because the determinant's size varies widely with n.
        EXPECT_NEAR(pivot_product / s.determinant(), 1.0, 1e-9) << n;
    }
}

TEST(EkfMatrixKernels, SymmetricInverseReportsAZeroOrNonFinitePivot) {
    // Given matrices on which the factorisation cannot go on, when inverted, then the kernel
    // says so instead of handing back infinities.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    RowMatrix singular(2, 2);
    // The first pivot is 1 and the second is 1 - 1 * 1 = 0.
    singular << 1, 1, 1, 1;
    RowMatrix zero_first(2, 2);
    // This matrix is regular (determinant -1), yet it is refused: its first pivot is 0 and the
    // kernel does not reorder rows.
    zero_first << 0, 1, 1, 0;
    RowMatrix with_nan(2, 2);
    with_nan << 1, nan, nan, 1;
    RowMatrix with_inf(2, 2);
    // The reciprocal of an infinite pivot is a finite 0, so checking only the reciprocal for
    // finiteness would miss this case.
    with_inf << std::numeric_limits<double>::infinity(), 0, 0, 1;
    for (const RowMatrix& bad : {singular, zero_first, with_nan, with_inf}) {
        Owned a(bad), m(2, 2), w(2, 2);
        EXPECT_FALSE(AntCal::ekf_mat_inverse_sym(m.m, a.m, w.m)) << bad;
    }
    // An indefinite but regular matrix still inverts; its negative pivot shows in W.
    RowMatrix indefinite(2, 2);
    // The pivots are 1 and 1 - 2 * 2 = -3, so W(1, 1) is about -1/3. A successful inverse
    // therefore does not prove definiteness.
    indefinite << 1, 2, 2, 1;
    Owned a(indefinite), m(2, 2), w(2, 2);
    ASSERT_TRUE(AntCal::ekf_mat_inverse_sym(m.m, a.m, w.m));
    EXPECT_LT((m.eigen() - indefinite.inverse()).cwiseAbs().maxCoeff(), 1e-15);
    EXPECT_LT(w.eigen()(1, 1), 0.0);
}

TEST(EkfMatrixKernels, SymmetrizeTakesTheMeanOfBothTriangles) {
    std::mt19937 rng(3);
    const RowMatrix a = random_matrix(7, 7, rng);
    Owned m(a);
    AntCal::ekf_mat_symmetrize(m.m);
    EXPECT_EQ(m.eigen(), m.eigen().transpose());
    EXPECT_LT((m.eigen() - 0.5 * (a + a.transpose())).cwiseAbs().maxCoeff(), 1e-15);
}

TEST(EkfMatrixKernels, PositiveDefiniteTestAgreesWithACholeskyFactorisation) {
    // Given symmetric matrices on either side of definiteness (scaled as a calibration
    // covariance is: metres beside radians per second), when tested, then the kernel agrees with
    // Eigen's Cholesky factorisation.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::mt19937 rng(19);
    struct Case {
        const char* name;
        RowMatrix a;
        // The expected verdict, held against both Eigen and the kernel.
        bool definite;
    };
    std::vector<Case> cases;
    cases.push_back({"random 21", random_spd(21, rng), true});
    RowMatrix scaled = random_spd(6, rng);
    // Scaling rows and columns alike keeps definiteness but spreads the variances from the order
    // of 1e4 down to 1e-18, so a fixed absolute pivot threshold could reject this matrix wrongly.
    const Eigen::VectorXd scale = (Eigen::VectorXd(6) << 1e2, 1e-1, 1e-4, 1e-6, 1e-9, 1).finished();
    scaled = scale.asDiagonal() * scaled * scale.asDiagonal();
    cases.push_back({"widely scaled", scaled, true});
    RowMatrix semidefinite(2, 2);
    semidefinite << 1, 1, 1, 1;
    cases.push_back({"semi-definite", semidefinite, false});
    RowMatrix indefinite = random_spd(5, rng);
    // Clearing row and column 3 uncouples that state, leaving the tiny negative variance as the
    // only reason for rejection.
    indefinite.row(3).setZero();
    indefinite.col(3).setZero();
    indefinite(3, 3) = -1e-12;
    cases.push_back({"one negative variance", indefinite, false});
    RowMatrix correlated(3, 3);
    // The pivots are 1, 0.19 and about -0.353, so only the last step reveals it.
    correlated << 1, 0.9, 0.9, 0.9, 1, 0.9, 0.9, 0.9, 0.5;  // positive diagonal, not definite
    cases.push_back({"impossible correlations", correlated, false});
    RowMatrix with_nan = random_spd(4, rng);
    with_nan(2, 1) = with_nan(1, 2) = nan;
    cases.push_back({"NaN", with_nan, false});
    for (const Case& c : cases) {
        Owned a(c.a), w(c.a.rows(), c.a.cols());
        // Finiteness is tested first so that the factorisation's verdict on a NaN is never relied
        // on.
        const bool oracle = c.a.allFinite() && Eigen::LLT<RowMatrix>(c.a).info() == Eigen::Success;
        // Checks the table's own label, so a wrong label is told apart from a wrong kernel.
        EXPECT_EQ(oracle, c.definite) << c.name;
        EXPECT_EQ(AntCal::ekf_mat_is_positive_definite(a.m, w.m), c.definite) << c.name;
    }
}

}  // namespace
