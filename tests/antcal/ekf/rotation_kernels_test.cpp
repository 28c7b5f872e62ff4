/*
 * Checks the 3 x 3 rotation kernels, which work on flat arrays of nine doubles in row order. The
 * helpers to_eigen and from_eigen move values between those arrays and M3, so that results can be
 * compared with Eigen's products, its angle-axis rotations and its singular value decomposition.
 * Fixed seeds make the random trials repeatable. The sign convention matters throughout: a
 * rotation vector yields the matrix that turns the axes, the transpose of the usual active
 * rotation.
 */
#include "antcal/ekf/rotation_kernels.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>

namespace {

using M3 = Eigen::Matrix<double, 3, 3, Eigen::RowMajor>;

M3 to_eigen(const double a[9]) { return Eigen::Map<const M3>(a); }
// Assigning to the map writes straight into out, which must have room for nine values.
void from_eigen(double out[9], const M3& m) {
    Eigen::Map<M3> view(out);
    view = m;
}

M3 random_m3(std::mt19937& rng) {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    M3 m;
    for (int k = 0; k < 9; ++k) m.data()[k] = u(rng);
    return m;
}

M3 random_rotation(std::mt19937& rng) {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    const Eigen::Vector3d axis = Eigen::Vector3d(u(rng), u(rng), u(rng)).normalized();
    // Angles stay within 3 rad either way, just short of a half turn.
    return Eigen::AngleAxisd(3.0 * u(rng), axis).toRotationMatrix();
}

TEST(EkfRotationKernels, ProductsAndBlendMatchEigen) {
    std::mt19937 rng(3);
    for (int trial = 0; trial < 20; ++trial) {
        const M3 a = random_m3(rng);
        const M3 b = random_m3(rng);
        double da[9], db[9], out[9];
        from_eigen(da, a);
        from_eigen(db, b);
        AntCal::mat3_mul(out, da, db);
        EXPECT_LT((to_eigen(out) - a * b).cwiseAbs().maxCoeff(), 1e-15);
        // The second operand is the transposed one and stands on the left: the result is b^T a,
        // not a^T b.
        AntCal::mat3_mul_tn(out, da, db);
        EXPECT_LT((to_eigen(out) - b.transpose() * a).cwiseAbs().maxCoeff(), 1e-15);
        AntCal::mat3_lerp(out, da, db, 0.3);
        EXPECT_LT((to_eigen(out) - (a + 0.3 * (b - a))).cwiseAbs().maxCoeff(), 1e-15);
        // Aliasing the output with an operand is allowed.
        AntCal::mat3_mul(da, da, db);
        EXPECT_LT((to_eigen(da) - a * b).cwiseAbs().maxCoeff(), 1e-15);
    }
}

TEST(EkfRotationKernels, RotationFromVectorIsTheExponentialOfMinusTheCrossMatrix) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(-2.0, 2.0);
    for (int trial = 0; trial < 20; ++trial) {
        const Eigen::Vector3d v(u(rng), u(rng), u(rng));
        double dv[3] = {v.x(), v.y(), v.z()};
        double out[9];
        AntCal::rotation_from_vector(out, dv);
        // The negative angle expresses the axis-turning convention; a positive one would give the
        // transpose.
        const M3 expected = Eigen::AngleAxisd(-v.norm(), v.normalized()).toRotationMatrix();
        EXPECT_LT((to_eigen(out) - expected).cwiseAbs().maxCoeff(), 1e-14);
    }
    // (0, 0, pi/2) maps the x axis to -y: its first row is (0, 1, 0).
    const double quarter[3] = {0.0, 0.0, std::numbers::pi / 2};
    double r[9];
    AntCal::rotation_from_vector(r, quarter);
    EXPECT_NEAR(r[0], 0.0, 1e-15);
    EXPECT_NEAR(r[1], 1.0, 1e-15);
    EXPECT_NEAR(r[2], 0.0, 1e-15);
    // Below the tolerance the rotation is the identity.
    const double tiny[3] = {1e-8, 0.0, 0.0};
    AntCal::rotation_from_vector(r, tiny);
    // Exactly the identity: even the first-order terms of 1e-8 are dropped.
    EXPECT_EQ(to_eigen(r), M3::Identity());
}

TEST(EkfRotationKernels, RotationVectorAxis) {
    double axis[3];
    const double v[3] = {0.0, 3.0, 4.0};
    EXPECT_DOUBLE_EQ(AntCal::rotation_vector_axis(v, axis), 5.0);
    EXPECT_DOUBLE_EQ(axis[1], 0.6);
    EXPECT_DOUBLE_EQ(axis[2], 0.8);
    const double tiny[3] = {1e-8, 0.0, 0.0};
    // Below the tolerance the length is reported as 0 and the axis as zeros, which avoids dividing
    // by a tiny norm. The axis still holds (0, 0.6, 0.8) from the call before, so the zeros must
    // really be written.
    EXPECT_EQ(AntCal::rotation_vector_axis(tiny, axis), 0.0);
    EXPECT_EQ(axis[0], 0.0);
    EXPECT_EQ(axis[1], 0.0);
    EXPECT_EQ(axis[2], 0.0);
}

TEST(EkfRotationKernels, IsRotationTable) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::mt19937 rng(9);
    double rot[9];
    from_eigen(rot, random_rotation(rng));
    // Rows are unit and orthogonal, so only the determinant of -1 rules it out.
    double reflection[9] = {1, 0, 0, 0, 1, 0, 0, 0, -1};
    double swapped[9] = {0, 1, 0, 1, 0, 0, 0, 0, 1};  // unit, orthogonal, det -1
    double scaled[9] = {1.001, 0, 0, 0, 1, 0, 0, 0, 1};
    // Accepted at 1e-8 off while the scaled row at 1e-3 off is refused, which brackets the
    // tolerance between them.
    double within[9] = {1.0 + 1e-8, 0, 0, 0, 1, 0, 0, 0, 1};
    double with_nan[9] = {1, 0, 0, 0, 1, 0, 0, 0, nan};
    // The first two rows have a dot product of 0.01, far more than their lengths deviate from 1.
    double sheared[9] = {1, 0.01, 0, 0, 1, 0, 0, 0, 1};
    const struct {
        const char* name;
        const double* m;
        bool rotation;
    } cases[] = {{"random rotation", rot, true},     {"reflection", reflection, false},
                 {"row swap", swapped, false},       {"scaled row", scaled, false},
                 {"within tolerance", within, true}, {"NaN", with_nan, false},
                 {"sheared", sheared, false}};
    for (const auto& c : cases) EXPECT_EQ(AntCal::dcm_is_rotation(c.m), c.rotation) << c.name;
}

TEST(EkfRotationKernels, OrthonormalisationStepAndIteration) {
    // One step of 1.01 I gives 1.01 (1.5 - 0.5 * 1.0201) I = 0.99985 I (to 1e-6).
    double m[9] = {1.01, 0, 0, 0, 1.01, 0, 0, 0, 1.01};
    AntCal::dcm_orthonormalize_step(m);
    EXPECT_NEAR(m[0], 0.99985, 1e-6);
    EXPECT_NEAR(m[4], 0.99985, 1e-6);
    EXPECT_EQ(m[1], 0.0);

    // A perturbed rotation converges to the nearest rotation, the polar factor U V^T.
    std::mt19937 rng(13);
    for (int trial = 0; trial < 10; ++trial) {
        // The perturbation is at most 0.01 per element, small enough that the nearest orthogonal
        // matrix is still a proper rotation.
        const M3 perturbed = random_rotation(rng) + 0.01 * random_m3(rng);
        const Eigen::JacobiSVD<M3> svd(perturbed, Eigen::ComputeFullU | Eigen::ComputeFullV);
        const M3 nearest = svd.matrixU() * svd.matrixV().transpose();
        double a[9];
        from_eigen(a, perturbed);
        ASSERT_TRUE(AntCal::dcm_orthonormalize(a, true, true));
        EXPECT_TRUE(AntCal::dcm_is_rotation(a));
        // Being a rotation is not enough: this catches an iteration that settles on a different
        // one.
        EXPECT_LT((to_eigen(a) - nearest).cwiseAbs().maxCoeff(), 1e-7);
    }
}

TEST(EkfRotationKernels, OrthonormalisationOfANonFiniteMatrixStopsAndFails) {
    // Given matrices that no number of steps makes a rotation, when iterated, then the routine
    // returns failure after its bounded number of steps instead of looping for ever.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    double with_nan[9] = {1, 0, 0, 0, nan, 0, 0, 0, 1};
    double with_inf[9] = {inf, 0, 0, 0, 1, 0, 0, 0, 1};
    double zero[9] = {};
    // NaN and infinity spread through the products, while zero is a fixed point: 0 * (1.5 - 0)
    // stays 0, so no number of steps helps.
    for (double* m : {with_nan, with_inf, zero})
        EXPECT_FALSE(AntCal::dcm_orthonormalize(m, false, true));
    // Without iterating nothing is judged.
    double plain[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    // With the last argument false the call returns true without testing the result, so callers
    // must not take it as proof of a rotation.
    EXPECT_TRUE(AntCal::dcm_orthonormalize(plain, true, false));
}

}  // namespace
