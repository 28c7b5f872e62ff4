#include "sim/sarnex/kernels/factorisation/lattice_reduction.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>

#include "sim/sarnex/kernels/oracle_support.h"

namespace sarnex {
namespace {

using test::kInf;
using test::kNaN;
using Matrix8 = std::array<double, 64>;

struct Reduction {
    Matrix8 d{};
    Matrix8 l{};
    Matrix8 z{};
    double passes = -1.0;
};

Reduction reduce(const Matrix8& a) {
    Reduction r;
    lattice_reduce_8x8(a, r.d, r.l, r.z, r.passes);
    return r;
}

Matrix8 diagonal(std::array<double, 8> d) {
    Matrix8 m{};
    for (std::size_t i = 0; i < 8; ++i) m[i + 8 * i] = d[i];
    return m;
}

Eigen::MatrixXd m8(const Matrix8& a) { return test::as_matrix<8, 8>(a); }

// Z holds integers and is a permutation: one 1 per row and column.
void expect_permutation(const Matrix8& z) {
    const Eigen::MatrixXd zm = m8(z);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(zm.row(i).sum(), 1.0);
        EXPECT_EQ(zm.col(i).sum(), 1.0);
        EXPECT_EQ(zm.row(i).maxCoeff(), 1.0);
    }
}

TEST(LatticeReduction, HandExamples) {
    const struct {
        const char* name;
        Matrix8 a;
        Matrix8 d;
        double passes;
    } cases[] = {
        // Every pass finds nothing to reduce or exchange: |δ| equals |R₂(1,1)|.
        {"identity", diagonal({1, 1, 1, 1, 1, 1, 1, 1}), diagonal({1, 1, 1, 1, 1, 1, 1, 1}), 7},
        {"twice identity", diagonal({2, 2, 2, 2, 2, 2, 2, 2}), diagonal({2, 2, 2, 2, 2, 2, 2, 2}),
         7},
        // Pivoting takes the columns 8..1 with R = diag(-8..-1); 28 exchanges sort it back.
        {"diag(1..8)", diagonal({1, 2, 3, 4, 5, 6, 7, 8}),
         diagonal({-1, -2, -3, -4, -5, -6, -7, -8}), 91},
    };
    const Matrix8 identity = diagonal({1, 1, 1, 1, 1, 1, 1, 1});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Reduction r = reduce(c.a);
        EXPECT_EQ(r.passes, c.passes);
        EXPECT_EQ(r.z, identity);
        EXPECT_LT(test::max_abs(m8(r.l) - m8(identity)), 1e-15);
        EXPECT_LT(test::max_abs(m8(r.d) - m8(c.d)), 1e-14);
    }
}

TEST(LatticeReduction, ReducesAndExchangesAHandPair) {
    // Factor rows (4, 3) and (0, 2): d = (4, 2), L(1,2) = 0.75. The first pass size-reduces to
    // -0.25 and exchanges, since |δ| = 4 > √5; the new pair is d = (√5, 8/√5) with L(1,2) = -0.8,
    // which the second pass size-reduces to 0.2 and keeps.
    Matrix8 a{};
    a[0] = 4.0;
    a[8] = 3.0;
    a[9] = 2.0;
    const Reduction r = reduce(a);
    EXPECT_EQ(r.passes, 2.0);
    EXPECT_NEAR(r.d[0], std::sqrt(5.0), 1e-14);
    EXPECT_NEAR(r.d[9], 8.0 / std::sqrt(5.0), 1e-14);
    EXPECT_NEAR(r.l[8], 0.2, 1e-14);
    // Z = [e2 - e1, e2]: A·Z has columns (-1, 2) and (3, 2).
    EXPECT_EQ(r.z[0], -1.0);
    EXPECT_EQ(r.z[1], 1.0);
    EXPECT_EQ(r.z[8], 0.0);
    EXPECT_EQ(r.z[9], 1.0);
}

// a·Z and D·L span the same lattice up to an orthogonal factor: equal Gram matrices.
void check_reduced(const Matrix8& a, const Reduction& r) {
    const Eigen::MatrixXd am = m8(a), d = m8(r.d), l = m8(r.l), z = m8(r.z);
    for (double x : r.z) EXPECT_EQ(x, std::round(x));
    EXPECT_NEAR(std::fabs(z.determinant()), 1.0, 1e-9);
    const Eigen::MatrixXd az = am * z;
    const Eigen::MatrixXd dl = d * l;
    const double scale = test::max_abs(az.transpose() * az);
    EXPECT_LT(test::max_abs(az.transpose() * az - dl.transpose() * dl), 1e-11 * scale);
    EXPECT_TRUE(l.isUpperTriangular(0.0));
    EXPECT_TRUE(d.isDiagonal(0.0));
    EXPECT_LT(r.passes, 1000.0);
    for (int k = 0; k < 7; ++k) {
        EXPECT_NEAR(l(k, k), 1.0, 1e-12);
        // Size-reduced and Lovász condition with parameter 1.
        EXPECT_LE(std::fabs(l(k, k + 1)), 0.5 + 1e-12) << k;
        const double dk = d(k, k), dk1 = d(k + 1, k + 1), lk = l(k, k + 1);
        EXPECT_LE(dk * dk, (dk * lk) * (dk * lk) + dk1 * dk1 + 1e-10 * scale) << k;
    }
}

TEST(LatticeReduction, ReturnsAUnimodularReducedBasisOnRandomBases) {
    std::mt19937_64 rng(101);
    for (int trial = 0; trial < 15; ++trial) {
        SCOPED_TRACE(trial);
        Matrix8 a = test::random_matrix<8, 8>(rng);
        if (trial % 3 == 0) {
            // The GNSS engine passes triangular factors of ill-conditioned ambiguity covariances.
            a = test::random_graded<8, 8>(rng, 4.0);
            const Eigen::MatrixXd r = Eigen::HouseholderQR<Eigen::MatrixXd>(m8(a)).matrixQR();
            a = test::from_matrix<8, 8>(r.triangularView<Eigen::Upper>());
        }
        check_reduced(a, reduce(a));
    }
}

TEST(LatticeReduction, RankBelowTwoMakesNoPass) {
    Matrix8 one_column{};
    for (std::size_t r = 0; r < 8; ++r) one_column[8 * 5 + r] = 1.0 + static_cast<double>(r);
    const Reduction r = reduce(one_column);
    EXPECT_EQ(r.passes, 0.0);
    expect_permutation(r.z);
    EXPECT_EQ(r.z[8 * 0 + 5], 1.0);  // the only non-zero column was pivoted to the front
}

TEST(LatticeReduction, NonFiniteBasisMakesNoPassAndGivesNaNAboveTheDiagonal) {
    for (double bad : {kNaN, kInf, -kInf}) {
        Matrix8 a = diagonal({1, 2, 3, 4, 5, 6, 7, 8});
        a[8 * 3 + 1] = bad;
        const Reduction r = reduce(a);
        SCOPED_TRACE(bad);
        EXPECT_EQ(r.passes, 0.0);
        expect_permutation(r.z);
        for (std::size_t c = 0; c < 8; ++c) {
            for (std::size_t row = 0; row < 8; ++row) {
                const double x = r.l[row + 8 * c];
                if (row > c) {
                    EXPECT_EQ(x, 0.0);
                } else {
                    EXPECT_TRUE(std::isnan(x));
                }
            }
        }
    }
}

}  // namespace
}  // namespace sarnex
