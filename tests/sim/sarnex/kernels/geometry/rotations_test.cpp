/*
 * Checks the conversions among rotation vectors, direction cosine matrices, Euler angles and
 * quaternions, with Eigen as the reference. Matrices are nine doubles in column-major order,
 * Eigen's default, so the arrays are mapped directly and from_eigen() copies the other way.
 * body_to_local() builds rotations from known angles for the Euler and quaternion tests.
 * dcm_to_rotation_vector also rewrites the matrix it is given, so tests that need the original
 * afterwards pass a copy.
 */
#include "sim/sarnex/kernels/geometry/rotations.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>

#include "sim/sarnex/kernels/oracle_support.h"

namespace sarnex {
namespace {

using test::kInf;
using test::kNaN;
using Matrix3 = std::array<double, 9>;

constexpr Matrix3 kIdentity{1, 0, 0, 0, 1, 0, 0, 0, 1};

Matrix3 from_eigen(const Eigen::Matrix3d& m) {
    Matrix3 out{};
    Eigen::Map<Eigen::Matrix3d>(out.data()) = m;
    return out;
}

// Roll acts first, then pitch, then yaw. The order matters: dcm_to_euler can return the same three
// angles only if the product is built this way.
Eigen::Matrix3d body_to_local(double roll, double pitch, double yaw) {
    return (Eigen::AngleAxisd(yaw, Eigen::Vector3d::UnitZ()) *
            Eigen::AngleAxisd(pitch, Eigen::Vector3d::UnitY()) *
            Eigen::AngleAxisd(roll, Eigen::Vector3d::UnitX()))
        .toRotationMatrix();
}

TEST(RotationVectorToDcm, MatchesEigenAngleAxis) {
    std::mt19937_64 rng(21);
    std::uniform_real_distribution<double> angle(-3.0, 3.0);
    for (int trial = 0; trial < 20; ++trial) {
        const auto phi = test::random_matrix<3, 1>(rng);
        const Eigen::Vector3d axis = Eigen::Vector3d(phi.data()).normalized();
        const double theta = angle(rng);
        // The vector's direction is the axis and its length the angle. A negative theta simply
        // turns the other way about the same axis.
        const std::array<double, 3> rotation{axis[0] * theta, axis[1] * theta, axis[2] * theta};
        Matrix3 dcm{};
        rotation_vector_to_dcm(rotation, dcm);
        const Eigen::Matrix3d want = Eigen::AngleAxisd(theta, axis).toRotationMatrix();
        EXPECT_LT(test::max_abs(Eigen::Map<Eigen::Matrix3d>(dcm.data()) - want), 1e-14);
    }
    Matrix3 dcm{};
    rotation_vector_to_dcm(std::array<double, 3>{0, 0, 0}, dcm);
    // A zero vector has no axis to normalise, yet the result must be the identity exactly.
    EXPECT_EQ(dcm, kIdentity);
}

TEST(DcmToRotationVector, RoundTripsAndHalfTurns) {
    std::mt19937_64 rng(22);
    for (int trial = 0; trial < 20; ++trial) {
        auto phi = test::random_matrix<3, 1>(rng, 0.8);
        if (Eigen::Vector3d(phi.data()).norm() >= M_PI) continue;  // beyond a half-turn: aliased
        Matrix3 dcm{};
        rotation_vector_to_dcm(phi, dcm);
        std::array<double, 3> back{};
        dcm_to_rotation_vector(dcm, back);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(back[i], phi[i], 1e-12);
    }
    // At a half-turn the matrix is symmetric, so its off-diagonal differences, which normally give
    // the axis, vanish. Either sign of the axis describes the same rotation; the positive one is
    // expected.
    const struct {
        Matrix3 dcm;
        std::array<double, 3> want;
    } cases[] = {
        {kIdentity, {0, 0, 0}},
        {{-1, 0, 0, 0, -1, 0, 0, 0, 1}, {0, 0, M_PI}},  // half-turn about z
        {{1, 0, 0, 0, -1, 0, 0, 0, -1}, {M_PI, 0, 0}},
        {{-1, 0, 0, 0, 1, 0, 0, 0, -1}, {0, M_PI, 0}},
    };
    for (const auto& c : cases) {
        Matrix3 dcm = c.dcm;
        std::array<double, 3> got{};
        dcm_to_rotation_vector(dcm, got);
        EXPECT_EQ(got, c.want);
    }
}

TEST(DcmToRotationVector, ReorthonormalisesTheMatrixInPlace) {
    Matrix3 dcm = from_eigen(body_to_local(0.3, -0.2, 1.1));
    // Scaling by 1 + 1e-4 puts M·Mᵀ about 2e-4 away from the identity. One correction step brings
    // the scale to about 1 − 1.5e-8, an error near 3e-8, which is under the bound below.
    for (double& x : dcm) x *= 1.0 + 1e-4;
    std::array<double, 3> phi{};
    dcm_to_rotation_vector(dcm, phi);
    const Eigen::Matrix3d m = Eigen::Map<Eigen::Matrix3d>(dcm.data());
    // One step of M <- (1.5 I - 0.5 M Mᵀ) M squares the orthogonality error.
    EXPECT_LT(test::max_abs(m * m.transpose() - Eigen::Matrix3d::Identity()), 1e-7);
}

TEST(DcmToEuler, RecoversRollPitchYawAndHandlesTheVertical) {
    std::mt19937_64 rng(23);
    std::uniform_real_distribution<double> angle(-3.0, 3.0);
    // Pitch stays inside ±π/2 ≈ 1.571 and the other two angles inside ±π, where one matrix has
    // just one set of angles.
    std::uniform_real_distribution<double> pitch(-1.5, 1.5);
    for (int trial = 0; trial < 20; ++trial) {
        const double r = angle(rng), p = pitch(rng), y = angle(rng);
        std::array<double, 3> got{};
        dcm_to_euler(from_eigen(body_to_local(r, p, y)), got);
        EXPECT_NEAR(got[0], r, 1e-12);
        EXPECT_NEAR(got[1], p, 1e-12);
        EXPECT_NEAR(got[2], y, 1e-12);
    }
    std::array<double, 3> got{};
    dcm_to_euler(kIdentity, got);
    EXPECT_EQ(got, (std::array<double, 3>{0, 0, 0}));
    // Nose straight up: roll folds into yaw.
    dcm_to_euler(from_eigen(body_to_local(0.0, -M_PI / 2, 0.7)), got);
    EXPECT_EQ(got[0], 0.0);
    EXPECT_EQ(got[1], -M_PI / 2);
    Matrix3 up{};
    // Column-major index 2 is row 3 of column 1, which equals −sin(pitch), so 1 means a pitch of
    // −π/2. The other entries are zero and fix no yaw, so yaw is not checked.
    up[2] = 1.0;  // M(3,1) = 1
    dcm_to_euler(up, got);
    EXPECT_EQ(got[0], 0.0);
    EXPECT_EQ(got[1], -M_PI / 2);
}

// A turn of 3 rad has trace 1 + 2·cos 3 ≈ −0.98, so w is small and the largest component is the
// one along the dominant axis. The small rotation has a trace near 3 and a large w.
TEST(DcmToQuaternion, MatchesEigensQuaternionInEveryBranch) {
    // Half-turns about x, y and z and a small rotation reach the four branches.
    const Eigen::Matrix3d rotations[] = {
        Eigen::AngleAxisd(3.0, Eigen::Vector3d(1, 0.1, 0.2).normalized()).toRotationMatrix(),
        Eigen::AngleAxisd(3.0, Eigen::Vector3d(0.1, 1, 0.2).normalized()).toRotationMatrix(),
        Eigen::AngleAxisd(3.0, Eigen::Vector3d(0.1, 0.2, 1).normalized()).toRotationMatrix(),
        body_to_local(0.2, 0.1, -0.3),
    };
    for (const auto& m : rotations) {
        // The kernel's order is w, x, y, z. Eigen's components are read by name because its own
        // storage puts w last.
        std::array<double, 4> q{};
        dcm_to_quaternion(from_eigen(m), q);
        const Eigen::Quaterniond want(m);
        // A quaternion and its negative are one rotation; the branch fixes which one comes out.
        const double sign =
            (q[0] * want.w() + q[1] * want.x() + q[2] * want.y() + q[3] * want.z()) > 0 ? 1.0
                                                                                        : -1.0;
        EXPECT_NEAR(q[0], sign * want.w(), 1e-14);
        EXPECT_NEAR(q[1], sign * want.x(), 1e-14);
        EXPECT_NEAR(q[2], sign * want.y(), 1e-14);
        EXPECT_NEAR(q[3], sign * want.z(), 1e-14);
    }
    std::array<double, 4> q{};
    dcm_to_quaternion(kIdentity, q);
    EXPECT_EQ(q, (std::array<double, 4>{1, 0, 0, 0}));
    // m00 = -0.1, m11 = 0.9, m22 >= 0 takes the trace row: t = 2, w = 0.5·2/√2.
    dcm_to_quaternion(Matrix3{-0.1, 0, 0, 0, 0.9, 0, 0, 0, 0.2}, q);
    // Here t = 1 − 0.1 + 0.9 + 0.2 = 2, so w ≈ 0.7071. The matrix is not a rotation, so the other
    // components are not compared.
    EXPECT_DOUBLE_EQ(q[0], std::sqrt(0.5));
}

TEST(Rotations, NonFiniteInputFlowsThroughAsNaN) {
    for (std::size_t i = 0; i < 3; ++i) {
        for (double bad : {kNaN, kInf}) {
            std::array<double, 3> phi{0.1, 0.2, 0.3};
            phi[i] = bad;
            Matrix3 dcm{};
            rotation_vector_to_dcm(phi, dcm);
            // One bad component spoils the angle, on which all nine entries depend.
            for (double x : dcm) EXPECT_TRUE(std::isnan(x));
        }
    }
    for (std::size_t i = 0; i < 9; ++i) {
        Matrix3 dcm = from_eigen(body_to_local(0.3, 0.2, 0.1));
        dcm[i] = kNaN;
        std::array<double, 3> phi{};
        // The rotation-vector call rewrites its matrix, and the quaternion call must see one NaN
        // at position i and nothing else changed.
        Matrix3 copy = dcm;
        dcm_to_rotation_vector(copy, phi);
        EXPECT_TRUE(std::isnan(phi[0]) && std::isnan(phi[1]) && std::isnan(phi[2])) << i;
        std::array<double, 4> q{};
        dcm_to_quaternion(dcm, q);
        // The sum is NaN as soon as one component is, so this asks for less than the
        // rotation-vector check above.
        EXPECT_TRUE(std::isnan(q[0] + q[1] + q[2] + q[3])) << i;
    }
}

}  // namespace
}  // namespace sarnex
