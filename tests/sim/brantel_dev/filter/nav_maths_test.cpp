// Hand values of the navigation maths of brantel_dev, and where it departs from the shared
// library: the single-precision dot products and the root-sum-square sigma mapping.
#include "sim/brantel_dev/filter/nav_maths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace brantel_dev {
namespace {

// Compares the navigation maths with values worked out by hand: pressure altitude, heading
// differences, sigma mapping, quaternion products, frame transforms and attitude interpolation.
// The tests share no state. Where an input estimate or pose is not valid, the tests expect an
// invalid result. Exact comparisons mark results that must come out bit for bit, such as products
// with the identity, while tolerances cover results that pass through rotations or trigonometry.
constexpr double pi = std::numbers::pi;

Quaternion unit(double w, double x, double y, double z) {
    return Navigation::quaternion_from_coefficients(w, x, y, z, true);
}

TEST(PressureAltitude, StandardAtmosphereHandValues) {
    // 1013.25 is the standard sea-level pressure in hPa, so the pressure ratio is exactly one and
    // the altitude exactly zero.
    EXPECT_DOUBLE_EQ(pressure_altitude(1013.25), 0.0);
    EXPECT_NEAR(pressure_altitude(900.0), 988.09, 0.01);
}

TEST(HeadingDifference, WrapsIntoPlusMinusPi) {
    // Azimuth of (−1, −0.001) is −(π − 0.001); 3 + π − 0.001 wraps by −2π.
    const double d = heading_difference(Vector3{-1.0, -0.001, 0.0}, Quaternion{}, 3.0);
    EXPECT_NEAR(d, 3.0 - std::atan2(-0.001, -1.0) - 2 * pi, 1e-12);
    // The literal pins the wrapped result independently of atan2: 3 + 3.1406 − 6.2832 = −0.1426.
    EXPECT_NEAR(d, -0.1426, 1e-4);
    // A body x axis turned 90° to the east against a heading of 0.
    const Quaternion yaw90 = Navigation::euler_to_quaternion(0, 0, pi / 2);
    // Fixes the sign: the result is the given heading minus the azimuth of the rotated vector,
    // here 0 − π/2.
    EXPECT_NEAR(heading_difference(Vector3{1, 0, 0}, yaw90, 0.0), -pi / 2, 1e-7);
}

TEST(LlhToEcef, NedSigmasMapAsRootSumsOfSquares) {
    Llh origin;
    origin.sigma = Vector3{1, 2, 3};
    origin.valid = true;
    const VectorEstimate3 ecef = brantel_dev::llh_to_ecef(origin);
    // At 0°, 0°: north is +z, east +y, down −x; the sigmas stay non-negative.
    EXPECT_NEAR(ecef.sigma[0], 3.0, 1e-12);
    // The input sigmas are ordered north 1, east 2, down 3, so they come out reversed in x, y, z.
    EXPECT_NEAR(ecef.sigma[1], 2.0, 1e-12);
    EXPECT_NEAR(ecef.sigma[2], 1.0, 1e-12);
    EXPECT_NEAR(ecef.value[0], 6378137.0, 1e-6);
    EXPECT_TRUE(ecef.valid);

    // At 45° north the north and down sigmas mix in x and z.
    Llh mid = origin;
    mid.latitude = pi / 4;
    // Equal north and down sigmas tell the two mappings apart: a signed matrix product would give
    // about −1.41 in x and 0 in z, where root sums of squares give 1 in both. East is zero, so y
    // stays zero.
    mid.sigma = Vector3{1, 0, 1};
    const VectorEstimate3 mixed = brantel_dev::llh_to_ecef(mid);
    EXPECT_NEAR(mixed.sigma[0], 1.0, 1e-12);  // sqrt(0.5 + 0.5)
    EXPECT_NEAR(mixed.sigma[1], 0.0, 1e-12);
    EXPECT_NEAR(mixed.sigma[2], 1.0, 1e-12);
}

TEST(RotateVectorEstimate, RotatesTheValueAndMapsSigmasAsRootSumsOfSquares) {
    const AttitudeEstimate yaw90{Navigation::euler_to_quaternion(0, 0, pi / 2), Vector3(0), true};
    const VectorEstimate3 e{Vector3{1, 0, 0}, Vector3{1, 2, 3}, true};
    const VectorEstimate3 r = rotate_vector_estimate(yaw90, e);
    EXPECT_NEAR(r.value[0], 0.0, 1e-7);
    EXPECT_NEAR(r.value[1], 1.0, 1e-7);
    // The quarter turn swaps the x and y sigmas. Rotating them as a vector would give −2 here.
    EXPECT_NEAR(r.sigma[0], 2.0, 1e-7);
    EXPECT_NEAR(r.sigma[1], 1.0, 1e-7);
    EXPECT_NEAR(r.sigma[2], 3.0, 1e-7);
    EXPECT_TRUE(r.valid);
    // A valid vector does not make up for an invalid attitude.
    EXPECT_FALSE(rotate_vector_estimate({yaw90.value, Vector3(0), false}, e).valid);
}

TEST(QuaternionMultiply, AccumulatesTheScalarDotProductInSinglePrecision) {
    const Quaternion a = unit(0.6, 0.1234567890123, 0.2345678901234, 0.3456789012345);
    const Quaternion b = unit(0.7, 0.3141592653589, 0.2718281828459, 0.1618033988749);
    Quaternion product = a;
    multiply(product, b);

    // The scalar part with the float-rounded partial sums, renormalised as the product is.
    const double dot_sp = static_cast<float>(
        static_cast<double>(static_cast<float>(
            static_cast<double>(static_cast<float>(a.x * b.x + 0.0)) + a.y * b.y)) +
        a.z * b.z);
    const double dot_dp = a.x * b.x + a.y * b.y + a.z * b.z;
    // Guards the test itself: if both sums agreed for these inputs, the checks below could not
    // show which precision the product uses.
    ASSERT_NE(dot_sp, dot_dp);
    const Vector3 u1{a.x, a.y, a.z}, u2{b.x, b.y, b.z};
    const Vector3 v = u2 * a.w + u1 * b.w + Navigation::cross(u1, u2);
    const double w = a.w * b.w - dot_sp;
    // The rounded dot product enters the norm through w as well, so the expected value must be
    // built from dot_sp throughout.
    const double n2 = w * w + Navigation::dot(v, v);
    // Within 0.01 of one, the square root is replaced by its first-order expansion; n2 = 1.004
    // gives 1.002. The branch matters because the comparison below allows just a few units in the
    // last place.
    const double n = std::fabs(n2 - 1) > 0.01 ? std::sqrt(n2) : 1 + (n2 - 1) / 2;
    EXPECT_DOUBLE_EQ(product.w, w / n);

    // The shared product differs in the last bits of w.
    Quaternion shared = a;
    Navigation::quaternion_multiply(shared, b);
    EXPECT_NE(product.w, shared.w);
    // Three float roundings of sums below 0.5 shift the dot product by at most about 4.5e-8, which
    // fits this bound.
    EXPECT_NEAR(product.w, shared.w, 1e-7);
}

TEST(QuaternionMultiply, IdentityShortcuts) {
    const Quaternion a = unit(0.9, 0.1, 0.2, 0.3);
    Quaternion p = a;
    multiply(p, Quaternion{});
    // Exact equality: the other factor must come back unchanged, without the rounding of a full
    // product and renormalisation.
    EXPECT_EQ(p.w, a.w);
    Quaternion identity;
    multiply(identity, a);
    EXPECT_EQ(identity.x, a.x);
    EXPECT_EQ(identity.w, a.w);
}

// A quaternion of zeros is no rotation, and the result must be exactly zero, neither NaN nor the
// input vector.
TEST(QuaternionRotate, ZeroRotationMapsEveryVectorToZero) {
    const Quaternion zero{0, 0, 0, 0, 0};
    const Vector3 r = rotate(zero, Vector3{1, 2, 3});
    EXPECT_EQ(r, Vector3(0));
}

TEST(FrameTransforms, PointAndInverseRoundTrip) {
    FramePose pose;
    pose.translation = Vector3{10, -5, 2};
    pose.rotation = Navigation::euler_to_quaternion(0.1, -0.2, 1.3);
    pose.tracked = true;
    const Vector3 p{1.5, 2.5, -3.5};
    const Vector3 back = inverse_transform_point(pose, transform_point(pose, p));
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(back[i], p[i], 1e-6);
    const VectorEstimate3 e{p, Vector3{1, 1, 1}, true};
    EXPECT_TRUE(transform_vector_estimate(pose, e).valid);
    pose.tracked = false;
    EXPECT_FALSE(inverse_transform_vector_estimate(pose, e).valid);
}

TEST(InterpolateAttitude, EndsAreTheTwoAttitudes) {
    const AttitudeEstimate a{Navigation::euler_to_quaternion(0.1, 0.2, 0.3), Vector3{1, 2, 3},
                             true};
    const AttitudeEstimate b{Navigation::euler_to_quaternion(-0.2, 0.1, 1.0), Vector3(0), true};
    const AttitudeEstimate at0 = interpolate_attitude(a, b, 0.0);
    const AttitudeEstimate at1 = interpolate_attitude(a, b, 1.0);
    // Components are compared directly, so an end returned with all signs flipped would fail
    // although it is the same rotation.
    EXPECT_NEAR(at0.value.w, a.value.w, 1e-7);
    EXPECT_NEAR(at0.value.z, a.value.z, 1e-7);
    EXPECT_NEAR(at1.value.w, b.value.w, 1e-6);
    EXPECT_NEAR(at1.value.x, b.value.x, 1e-6);
    // The sigma is taken from the first attitude even at fraction 1; it is not interpolated
    // towards the zero sigma of b.
    EXPECT_EQ(at1.sigma, a.sigma);
    EXPECT_FALSE(interpolate_attitude(a, {b.value, b.sigma, false}, 0.5).valid);
}

TEST(SmallHelpers, ScaleZeroColumnNorm) {
    VectorEstimate3 e{Vector3{1, 2, 3}, Vector3{4, 5, 6}, false};
    const VectorEstimate3 s = scale(e, 2.0);
    EXPECT_EQ(s.value, (Vector3{2, 4, 6}));
    // Scaling leaves the sigma as it was; a caller that needs it scaled must do so itself.
    EXPECT_EQ(s.sigma, e.sigma);
    zero(e);
    EXPECT_EQ(e.value, Vector3(0));
    EXPECT_EQ(e.sigma, Vector3(0));
    EXPECT_FALSE(e.valid);
    Matrix3 m;
    for (int k = 0; k < 9; ++k) m[k] = k;
    // With m[k] = k, column 1 is elements 3 to 5, so the matrix is stored column by column.
    EXPECT_EQ(column(m, 1), (Vector3{3, 4, 5}));
    EXPECT_EQ(matrix_add(m, m)[8], 16.0);
    EXPECT_EQ(norm1(-2.5), 2.5);
}

}  // namespace
}  // namespace brantel_dev
