/*
 * Checks the attitude maths: conversions between quaternions, rotation vectors, Euler angles and
 * matrices, plus products, powers, vector rotation and leveling from a measured force. Most tests
 * build a rotation from a reproducible random set or a hand-picked edge case, run it through our
 * function and compare the result with Eigen or with a round trip. The comparison helpers carry
 * the shared rules: w is never negative, and vector_norm, stored beside the components, must equal
 * the length of (x, y, z). Exact comparisons are kept for cases where no rounding is expected,
 * such as identities and clamped values.
 */
#include "sim/navigation/attitude.h"

#include <gtest/gtest.h>

#include <Eigen/Geometry>
#include <cmath>
#include <random>
#include <vector>

namespace Navigation {
namespace {

// Eigen serves as the independent oracle: its quaternions are Hamilton and rotate actively,
// the same convention as ours.
Eigen::Quaterniond to_eigen(const Quaternion& q) { return {q.w, q.x, q.y, q.z}; }
Eigen::Vector3d to_eigen(const Vector3& v) { return {v[0], v[1], v[2]}; }

// Flips the reference when its w is negative, then compares component by component. With a
// reference w of exactly zero nothing is flipped, so the vector part must then match in sign as
// well. The stored vector_norm is checked against q's own components, which catches an operation
// that changes them but leaves the norm stale.
void expect_same_rotation(const Quaternion& q, const Eigen::Quaterniond& e, double tolerance) {
    // q and −q are one rotation; ours keeps w ≥ 0.
    const double sign = e.w() < 0 ? -1.0 : 1.0;
    EXPECT_NEAR(q.w, sign * e.w(), tolerance);
    EXPECT_NEAR(q.x, sign * e.x(), tolerance);
    EXPECT_NEAR(q.y, sign * e.y(), tolerance);
    EXPECT_NEAR(q.z, sign * e.z(), tolerance);
    EXPECT_NEAR(q.vector_norm, std::hypot(q.x, q.y, q.z), tolerance);
    EXPECT_GE(q.w, 0.0);
}

void expect_near(const Vector3& a, const Eigen::Vector3d& b, double tolerance) {
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(a[k], b[k], tolerance) << "component " << k;
}

std::vector<Vector3> random_rotation_vectors(int count, double max_angle) {
    std::mt19937 generator(20261214);
    std::uniform_real_distribution<double> component(-1.0, 1.0);
    std::uniform_real_distribution<double> angle(0.0, max_angle);
    std::vector<Vector3> result;
    while (static_cast<int>(result.size()) < count) {
        // Braces evaluate their elements from left to right, so the three draws always land in x,
        // y, z order.
        const Vector3 axis{component(generator), component(generator), component(generator)};
        // A very short axis would be divided by a tiny norm below, so it is drawn again; no angle
        // has been used up at this point.
        if (norm(axis) < 0.1) continue;
        result.push_back(axis * (angle(generator) / norm(axis)));
    }
    return result;
}

Eigen::Quaterniond eigen_from_rotation_vector(const Vector3& r) {
    const double angle = norm(r);
    // A zero vector has no axis, and dividing by its angle would give NaN. The power test gets
    // here with t = 0.
    if (angle == 0) return Eigen::Quaterniond::Identity();
    return Eigen::Quaterniond(Eigen::AngleAxisd(angle, to_eigen(r) / angle));
}

TEST(QuaternionFromCoefficients, KeepsTheScalarNonNegativeAndNormalises) {
    struct Case {
        double w, x, y, z;
        // Written in the order x, y, z, w, vector_norm, while the inputs above start with w. The
        // all-zero input is expected to give the identity, and (0, 0, 0, -3) keeps its negative z
        // because a w of zero calls for no sign change.
        Quaternion expected;
    };
    const double half_root3 = std::sqrt(0.75);
    const Case cases[] = {
        {-1, 0, 0, 0, {0, 0, 0, 1, 0}},  {0, 0, 0, 0, {0, 0, 0, 1, 0}},
        {2, 0, 0, 0, {0, 0, 0, 1, 0}},   {-0.5, 0.5, 0.5, 0.5, {-0.5, -0.5, -0.5, 0.5, half_root3}},
        {0, 0, 0, -3, {0, 0, -1, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " " << c.x << " " << c.y << " " << c.z);
        const Quaternion q = quaternion_from_coefficients(c.w, c.x, c.y, c.z, true);
        EXPECT_DOUBLE_EQ(q.x, c.expected.x);
        EXPECT_DOUBLE_EQ(q.y, c.expected.y);
        EXPECT_DOUBLE_EQ(q.z, c.expected.z);
        EXPECT_DOUBLE_EQ(q.w, c.expected.w);
        EXPECT_DOUBLE_EQ(q.vector_norm, c.expected.vector_norm);
    }
    // Without normalisation only the sign is settled.
    const Quaternion raw = quaternion_from_coefficients(-2.0, 0.0, 3.0, 4.0, false);
    EXPECT_EQ(raw.w, 2.0);
    EXPECT_EQ(raw.y, -3.0);
    // The whole quaternion is negated, not just w, and the norm is that of (0, -3, -4), which is 5
    // and stays unscaled.
    EXPECT_EQ(raw.vector_norm, 5.0);
}

TEST(RotationVectorToQuaternion, AgreesWithTheAxisAngleForm) {
    for (const Vector3& r : random_rotation_vectors(200, M_PI)) {
        expect_same_rotation(rotation_vector_to_quaternion(r), eigen_from_rotation_vector(r),
                             1e-15);
    }
    // Small angles go through the series.
    for (const Vector3& r : random_rotation_vectors(50, 0.1)) {
        // Here w lies between 0.99 and 1, where neighbouring doubles are about 1.1e-16 apart, so a
        // bound of 1e-16 demands the very same w as Eigen.
        expect_same_rotation(rotation_vector_to_quaternion(r), eigen_from_rotation_vector(r),
                             1e-16);
    }
}

TEST(RotationVectorToQuaternion, SeriesAndSineAgreeAtTheSwitch) {
    // The axis has unit length since 1 + 4 + 4 = 9, so the two inputs differ by about one double
    // step around 0.1 rad. Both half angles are then 0.05, and a jump between the two formulas
    // would show up here.
    const Vector3 axis = Vector3{1.0, -2.0, 2.0} / 3.0;
    const Quaternion below = rotation_vector_to_quaternion(axis * std::nextafter(0.1, 0.0));
    const Quaternion at = rotation_vector_to_quaternion(axis * 0.1);
    EXPECT_NEAR(below.x, at.x, 1e-16);
    EXPECT_NEAR(below.y, at.y, 1e-16);
    EXPECT_NEAR(below.vector_norm, std::sin(0.05), 1e-16);
    EXPECT_NEAR(at.vector_norm, std::sin(0.05), 1e-16);
}

TEST(EulerToQuaternion, ComposesYawPitchRoll) {
    const double angles[][3] = {
        {0.1, -0.2, 0.3}, {-3.0, 1.4, -2.5}, {0.0, 0.0, M_PI}, {1.0, 0.0, 0.0}};
    for (const auto& a : angles) {
        SCOPED_TRACE(testing::Message() << a[0] << " " << a[1] << " " << a[2]);
        // The rightmost factor acts first on a vector: roll about x, then pitch about y, then yaw
        // about z. Each row of angles is stored as roll, pitch, yaw.
        const Eigen::Quaterniond expected(Eigen::AngleAxisd(a[2], Eigen::Vector3d::UnitZ()) *
                                          Eigen::AngleAxisd(a[1], Eigen::Vector3d::UnitY()) *
                                          Eigen::AngleAxisd(a[0], Eigen::Vector3d::UnitX()));
        const Quaternion q = euler_to_quaternion(a[0], a[1], a[2]);
        expect_same_rotation(q, expected, 1e-15);
        const Vector3 back = quaternion_to_euler(q);
        // The recovered angles are turned back into a quaternion before comparing, because
        // different triples can mean the same rotation, such as a yaw of π and one of −π.
        const Quaternion again = euler_to_quaternion(back[0], back[1], back[2]);
        expect_same_rotation(again, expected, 1e-15);
    }
}

TEST(QuaternionMultiply, IsTheHamiltonProduct) {
    const std::vector<Vector3> r = random_rotation_vectors(100, M_PI);
    // Takes the vectors in pairs, 50 products in all. Writing k + 1 < size avoids the unsigned
    // wrap that size − 1 would have on an empty vector.
    for (std::size_t k = 0; k + 1 < r.size(); k += 2) {
        Quaternion a = rotation_vector_to_quaternion(r[k]);
        const Quaternion b = rotation_vector_to_quaternion(r[k + 1]);
        // Must be computed before the call below, which overwrites a with the product a · b.
        const Eigen::Quaterniond expected = to_eigen(a) * to_eigen(b);
        quaternion_multiply(a, b);
        expect_same_rotation(a, expected, 1e-15);
    }
}

TEST(QuaternionMultiply, IdentityOperands) {
    const Quaternion q = rotation_vector_to_quaternion(Vector3{0.3, -0.4, 1.2});
    Quaternion self = q;
    // A default Quaternion is the identity. Multiplying by it from either side must return the
    // other operand bit for bit, with its vector_norm, hence the exact comparisons.
    quaternion_multiply(self, Quaternion{});
    EXPECT_EQ(self.x, q.x);
    EXPECT_EQ(self.w, q.w);
    EXPECT_EQ(self.vector_norm, q.vector_norm);

    Quaternion identity;
    quaternion_multiply(identity, q);
    EXPECT_EQ(identity.x, q.x);
    EXPECT_EQ(identity.y, q.y);
    EXPECT_EQ(identity.z, q.z);
    EXPECT_EQ(identity.w, q.w);
    EXPECT_EQ(identity.vector_norm, q.vector_norm);
}

TEST(QuaternionMultiply, RenormalisesADriftedProduct) {
    // Slightly too long operands (as accumulate in a long strapdown run) come back to unit length.
    Quaternion a = quaternion_from_coefficients(0.9, 0.3, 0.2, 0.1, false);
    const Quaternion b = quaternion_from_coefficients(0.7, -0.1, 0.5, 0.4, false);
    quaternion_multiply(a, b);
    const double length = std::sqrt(a.w * a.w + a.x * a.x + a.y * a.y + a.z * a.z);
    EXPECT_NEAR(length, 1.0, 1e-3);  // first-order correction inside the 1 % band
    // The squared length here is 4 + 0.09 + 0.04 + 0.01 = 4.14 and that of b is 0.91, so the raw
    // product has a length of about 1.94. Reaching 1 within 1e-15 from there takes a full
    // normalisation, not a small correction.
    Quaternion far = quaternion_from_coefficients(2.0, 0.3, 0.2, 0.1, false);
    quaternion_multiply(far, b);
    EXPECT_NEAR(std::sqrt(far.w * far.w + far.x * far.x + far.y * far.y + far.z * far.z), 1.0,
                1e-15);
}

TEST(QuaternionRotate, MatchesTheOracleAndTheMatrixAndIsUndoneByTheConjugate) {
    const Vector3 v{3.0, -1.0, 7.5};
    for (const Vector3& r : random_rotation_vectors(50, M_PI)) {
        const Quaternion q = rotation_vector_to_quaternion(r);
        const Vector3 rotated = quaternion_rotate(q, v);
        // Ties five routes together: the quaternion against Eigen, the matrix against the
        // quaternion, the conjugate undoing the rotation, the member form against Eigen's
        // conjugate, and the transposed matrix against the free conjugate function.
        expect_near(rotated, to_eigen(q) * to_eigen(v), 1e-13);
        expect_near(quaternion_to_dcm(q) * v, to_eigen(rotated), 1e-13);
        expect_near(rotate_by_conjugate(q, rotated), to_eigen(v), 1e-13);
        expect_near(q.rotate_by_conjugate(v), to_eigen(q).conjugate() * to_eigen(v), 1e-13);
        expect_near(transpose(quaternion_to_dcm(q)) * v, to_eigen(rotate_by_conjugate(q, v)),
                    1e-13);
    }
}

TEST(DcmToQuaternion, RoundTripsThroughEveryBranch) {
    std::vector<Quaternion> rotations;
    for (const Vector3& r : random_rotation_vectors(100, M_PI)) {
        rotations.push_back(rotation_vector_to_quaternion(r));
    }
    // Half turns about each axis have trace −1 and pick the three non-trace branches.
    for (const Vector3& r :
         {Vector3{M_PI, 0.0, 0.0}, Vector3{0.0, M_PI, 0.0}, Vector3{0.0, 0.0, M_PI},
          Vector3{0.0, 3.0, 0.2}, Vector3{0.1, 0.2, 3.1}}) {
        // The last two vectors are just short of a half turn, so w is small but not zero. For (0,
        // 3, 0.2) the angle is about 3.007 and the trace, 1 + 2 cos(angle), about −0.98.
        rotations.push_back(rotation_vector_to_quaternion(r));
    }
    for (const Quaternion& q : rotations) {
        const Quaternion back = dcm_to_quaternion(quaternion_to_dcm(q));
        expect_same_rotation(back, to_eigen(q), 1e-14);
    }
}

TEST(DcmToQuaternion, HalfTurnAboutX) {
    Matrix3 m(0);
    m(0, 0) = 1;
    m(1, 1) = -1;
    m(2, 2) = -1;
    const Quaternion q = dcm_to_quaternion(m);
    EXPECT_EQ(q.x, 1.0);
    EXPECT_EQ(q.y, 0.0);
    EXPECT_EQ(q.z, 0.0);
    EXPECT_EQ(q.w, 0.0);
    EXPECT_TRUE(attitude_from_dcm(m).valid);
    // The NaN sits off the diagonal, so the trace stays finite and a check of the trace alone
    // would miss it.
    m(1, 2) = NAN;
    EXPECT_FALSE(attitude_from_dcm(m).valid);
}

TEST(QuaternionToEuler, ClampsPitchAtTheGimbalPoint) {
    Quaternion q;
    q.y = std::sqrt(0.5);
    q.w = std::sqrt(0.5);
    // Assigning components does not update the stored norm, so it is set by hand. Negating y
    // further down leaves it correct, as it is a length.
    q.vector_norm = q.y;
    ASSERT_GT(2 * (q.w * q.y - q.x * q.z), 1.0);  // the rounding that the clamp exists for
    // The sine of the pitch rounds to just above 1, where asin would return NaN; the clamp makes
    // the result exactly π/2.
    EXPECT_EQ(quaternion_to_euler(q)[1], M_PI / 2);
    q.y = -q.y;
    EXPECT_EQ(quaternion_to_euler(q)[1], -M_PI / 2);
}

TEST(QuaternionPower, ScalesTheAngleAboutTheSameAxis) {
    for (const Vector3& r : random_rotation_vectors(30, 3.0)) {
        const Quaternion q = rotation_vector_to_quaternion(r);
        for (const double t : {0.0, 0.25, 1.0, -1.0, 1.5}) {
            SCOPED_TRACE(t);
            // With t = 1.5 an angle near 3 grows to about 4.5 rad, past a half turn. Eigen's w is
            // then negative, and the helper's sign flip makes the two comparable.
            expect_same_rotation(quaternion_power(q, t), eigen_from_rotation_vector(r * t), 1e-14);
        }
        Quaternion half = quaternion_power(q, 0.5);
        quaternion_multiply(half, quaternion_power(q, 0.5));
        expect_same_rotation(half, to_eigen(q), 1e-14);
    }
    // The identity has no axis to scale about, so its power must come out as the exact identity
    // rather than a division by a zero vector_norm.
    const Quaternion identity = quaternion_power(Quaternion{}, 3.0);
    EXPECT_EQ(identity.w, 1.0);
    EXPECT_EQ(identity.vector_norm, 0.0);
}

TEST(LevelingAttitude, RecoversAKnownTilt) {
    const double g = 9.81;
    const double tilts[][2] = {{0.0, 0.0}, {0.1, -0.2}, {-0.5, 0.3},
                               {3.0, 0.2}, {0.0, 1.5},  {1.2, -1.4}};
    for (const auto& tilt : tilts) {
        SCOPED_TRACE(testing::Message() << "roll " << tilt[0] << " pitch " << tilt[1]);
        // Yaw is zero because gravity says nothing about heading, so only roll and pitch can be
        // recovered.
        const Quaternion truth = euler_to_quaternion(tilt[0], tilt[1], 0.0);
        // At rest the accelerometer measures the reaction to gravity: up in NED, in body axes.
        const Vector3 f = rotate_by_conjugate(truth, Vector3{0.0, 0.0, -g});
        const AttitudeEstimate a = leveling_attitude({f, Vector3(0.01), true});
        ASSERT_TRUE(a.valid);
        // The input sigma of 0.01 is not carried over to the attitude.
        EXPECT_EQ(a.sigma, Vector3(0));
        expect_same_rotation(a.value, to_eigen(truth), 1e-12);
    }
    const AttitudeEstimate level = leveling_attitude({Vector3{0.0, 0.0, -9.81}, Vector3(0), true});
    EXPECT_TRUE(level.valid);
    EXPECT_EQ(level.value.w, 1.0);
    EXPECT_EQ(level.value.vector_norm, 0.0);
}

TEST(LevelingAttitude, BodyXVerticalGivesAPurePitchWithTheRightDownAxis) {
    struct Case {
        Vector3 f;
        double pitch;
    };
    const Case cases[] = {
        {Vector3{9.81, 0.0, 0.0}, M_PI / 2},    // nose up: body x measures the reaction upwards
        {Vector3{-9.81, 0.0, 0.0}, -M_PI / 2},  // nose down
        {Vector3{9.81, 0.0005, -0.0005}, M_PI / 2},  // inside the 1e-3 rad cone
    };
    // The third force is tilted off the x axis by about 0.00071 / 9.81, or 7e-5 rad, well within
    // the cone.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pitch);
        const AttitudeEstimate a = leveling_attitude({c.f, Vector3(0), true});
        ASSERT_TRUE(a.valid);
        const Vector3 euler = quaternion_to_euler(a.value);
        EXPECT_NEAR(euler[1], c.pitch, 1e-3);
        // Whatever the horizontal axes, the measured force must map to straight up.
        const Vector3 up = quaternion_rotate(a.value, c.f / norm(c.f));
        expect_near(up, Eigen::Vector3d(0, 0, -1), 1e-12);
        // The product of the transpose and the matrix is the identity only if the axes are
        // perpendicular and of unit length, whichever horizontal pair was chosen.
        const Matrix3 r = quaternion_to_dcm(a.value);
        const Matrix3 should_be_identity = transpose(r) * r;
        for (int k = 0; k < 9; ++k)
            EXPECT_NEAR(should_be_identity[k], Matrix3::identity()[k], 1e-12);
    }
}

TEST(LevelingAttitude, UnusableForceGivesAnInvalidIdentity) {
    const VectorEstimate<double, 3> cases[] = {
        {Vector3{0.0, 0.0, -9.81}, Vector3(0), false},
        {Vector3(0), Vector3(0), true},
        {Vector3{NAN, 0.0, -9.81}, Vector3(0), true},
        {Vector3{INFINITY, 0.0, -9.81}, Vector3(0), true},
    };
    // The first case has a usable vector and is refused for its flag alone. The others are flagged
    // valid but have no direction or are not finite.
    for (const auto& f : cases) {
        const AttitudeEstimate a = leveling_attitude(f);
        EXPECT_FALSE(a.valid);
        EXPECT_EQ(a.value.w, 1.0);
        EXPECT_EQ(a.value.vector_norm, 0.0);
    }
}

TEST(MatrixOperations, SkewIsTheCrossProductAndProductsMatchTheOracle) {
    const Vector3 a{1.5, -2.0, 0.25};
    const Vector3 b{-0.5, 4.0, 3.0};
    expect_near(skew_matrix(a) * b, to_eigen(a).cross(to_eigen(b)), 1e-15);
    const Matrix3 p = quaternion_to_dcm(rotation_vector_to_quaternion(a));
    // Transposing a skew matrix negates it, so swapped rows and columns would show up as wrong
    // signs in the product.
    const Matrix3 q = skew_matrix(b);
    // The maps read the elements in place without copying, so p and q must outlive them.
    const Eigen::Map<const Eigen::Matrix3d> ep(p.elements);  // Eigen is column-major too
    const Eigen::Map<const Eigen::Matrix3d> eq(q.elements);
    const Eigen::Matrix3d expected = ep * eq * 2.0;
    const Matrix3 product = matrix_scale(matrix_multiply(p, q), 2.0);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(product(i, j), expected(i, j), 1e-14);
}

TEST(FloatQuaternions, FollowTheDoubleOnesToFloatRounding) {
    for (const Vector3& r : random_rotation_vectors(40, M_PI)) {
        const Matrix<float, 3, 1> rf{static_cast<float>(r[0]), static_cast<float>(r[1]),
                                     static_cast<float>(r[2])};
        const FloatQuaternion qf = rotation_vector_to_quaternion(rf);
        const Quaternion qd = rotation_vector_to_quaternion(r);
        EXPECT_NEAR(qf.x, qd.x, 1e-6);
        EXPECT_NEAR(qf.w, qd.w, 1e-6);
        FloatQuaternion product = qf;
        quaternion_multiply(product, qf);
        Quaternion expected = qd;
        quaternion_multiply(expected, qd);
        // The product carries the rounding of both float operands, so the bound is twice the one
        // used for a single conversion.
        EXPECT_NEAR(product.y, expected.y, 2e-6);
        EXPECT_NEAR(product.w, expected.w, 2e-6);
        EXPECT_NEAR(product.vector_norm, expected.vector_norm, 2e-6);
    }
    // The float literals select the float version, which must also flip the sign and normalise: −2
    // becomes 1.
    const FloatQuaternion q = quaternion_from_coefficients(-2.0f, 0.0f, 0.0f, 0.0f, true);
    EXPECT_EQ(q.w, 1.0f);
}

}  // namespace
}  // namespace Navigation
