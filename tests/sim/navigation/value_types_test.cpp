/*
 * Checks the navigation value types twice: the static_asserts stop the build when copyability or
 * member layout changes, and the tests check the arithmetic at run time. The Matrix tests fix the
 * column-major storage that the later vector and sigma comparisons build on. The rest turn an IMU
 * sample into a rotation and carry a kinematic state to other times, checking how sigmas and
 * validity flags pass through.
 */
#include "sim/navigation/value_types.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <type_traits>

namespace Navigation {
namespace {

// The adapter's exported accessors return these by value across the plug-in boundary.
static_assert(std::is_trivially_copyable_v<Sampled<Llh>>);
static_assert(std::is_trivially_copyable_v<Sampled<VectorEstimate<double, 3>>>);
static_assert(std::is_trivially_copyable_v<Sampled<Heading>>);
static_assert(std::is_trivially_copyable_v<Sampled<Estimate<Scalar<double>, Scalar<double>>>>);
static_assert(std::is_trivially_copyable_v<ImuSample>);
static_assert(std::is_trivially_copyable_v<Gnss::Pvt>);
static_assert(std::is_trivially_copyable_v<KinematicState>);
static_assert(std::is_trivially_copyable_v<AttitudeEstimate>);
// A virtual function would typically put a hidden pointer in front of the members and shift the
// offsets checked below.
static_assert(!std::is_polymorphic_v<Quaternion>);
// Llh has the shape of a VectorEstimate<double, 3>.
using PositionEstimate = VectorEstimate<double, 3>;
static_assert(sizeof(Llh) == sizeof(PositionEstimate));
// Equal sizes alone would not notice two members that had changed places.
static_assert(offsetof(Llh, sigma) == offsetof(PositionEstimate, sigma));
static_assert(offsetof(Llh, valid) == offsetof(PositionEstimate, valid));
// Quaternion storage: scalar last, cached norm behind it.
static_assert(offsetof(Quaternion, w) == 3 * sizeof(double));
static_assert(offsetof(Quaternion, vector_norm) == 4 * sizeof(double));

TEST(Matrix, FillConstructorsSetEveryElement) {
    const Matrix3 zeros(0);
    const Matrix3 halves(2.5);
    const Matrix<double, 16, 1> work(0);
    for (int k = 0; k < 9; ++k) {
        EXPECT_EQ(zeros[k], 0.0);
        EXPECT_EQ(halves[k], 2.5);
    }
    for (int k = 0; k < 16; ++k) EXPECT_EQ(work[k], 0.0);
    // The extra parentheses keep the preprocessor from splitting the macro's arguments at the
    // template's commas.
    EXPECT_EQ((Matrix<float, 2, 2>(3)[3]), 3.0f);
}

TEST(Matrix, StoresColumnByColumn) {
    Matrix<double, 2, 3> m;
    m(1, 2) = 7;
    m(0, 1) = 5;
    EXPECT_EQ(m[1 + 2 * 2], 7);
    // This is the check that tells the storage orders apart: (0, 1) is slot 2 by columns but 1 by
    // rows, while (1, 2) is the last slot, 5, in both.
    EXPECT_EQ(m[0 + 2 * 1], 5);
    const Matrix<double, 2, 2> a{1.0, 2.0, 3.0, 4.0};  // columns (1, 2) and (3, 4)
    EXPECT_EQ(a(1, 0), 2.0);
    EXPECT_EQ(a(0, 1), 3.0);
}

TEST(Matrix, ProductFollowsTheRowByColumnRule) {
    // [[1, 3], [2, 4]] · [[5, 7], [6, 8]] = [[23, 31], [34, 46]]
    const Matrix<double, 2, 2> a{1.0, 2.0, 3.0, 4.0};
    const Matrix<double, 2, 2> b{5.0, 6.0, 7.0, 8.0};
    // Listed by columns like the inputs: 1·5 + 3·6 = 23, then 2·5 + 4·6 = 34.
    const Matrix<double, 2, 2> expected{23.0, 34.0, 31.0, 46.0};
    EXPECT_EQ(a * b, expected);
    EXPECT_EQ(transpose(a)(0, 1), 2.0);
}

TEST(ImuSample, DeltaRotationIsTheRotationOverTheInterval) {
    ImuSample s;
    s.angular_rate.value = Vector3{0.0, 0.0, 0.0};
    s.dt = 0.01;
    AttitudeEstimate r = s.delta_rotation();
    EXPECT_TRUE(r.valid);
    // Without rotation the axis is undefined, and dividing by the zero angle would give NaN; the
    // exact comparison demands the identity.
    EXPECT_EQ(r.value.w, 1.0);
    EXPECT_EQ(r.value.vector_norm, 0.0);

    // Now the rate is nonzero and the interval makes the angle zero.
    s.angular_rate.value = Vector3{1.0, 2.0, 3.0};
    s.dt = 0.0;
    r = s.delta_rotation();
    EXPECT_TRUE(r.valid);
    EXPECT_EQ(r.value.w, 1.0);
    EXPECT_EQ(r.value.vector_norm, 0.0);

    // 90°/s about z for one second, with the sample's flags cleared: a quarter turn.
    s.angular_rate.value = Vector3{0.0, 0.0, M_PI / 2};
    s.angular_rate.valid = false;
    s.dt = 1.0;
    r = s.delta_rotation();
    // The result is valid although the rate's flag is off, so a caller that cares must read the
    // sample's own flag.
    EXPECT_TRUE(r.valid);
    // A quaternion holds the half angle: 90° gives cos 45° and sin 45°, both √0.5.
    EXPECT_NEAR(r.value.w, std::sqrt(0.5), 1e-15);
    EXPECT_NEAR(r.value.z, std::sqrt(0.5), 1e-15);
    EXPECT_EQ(r.sigma, Vector3(0));
}

TEST(KinematicState, ExtrapolatesWithConstantAcceleration) {
    KinematicState s;
    s.reference_time = {1'000'000'000'000, 0, true};
    s.position = {Vector3{1e7, 2e7, -5e6}, Vector3{1.0, 2.0, 3.0}, true};
    // Only the velocity is invalid, which shows below whose flag each result takes.
    s.velocity = {Vector3{100.0, -200.0, 300.0}, Vector3{0.1, 0.2, 0.3}, false};
    s.acceleration = {Vector3{0.5, 1.0, -2.0}, Vector3(0), true};

    struct Case {
        std::int64_t offset_ns;
        double dt;
    };
    // Times before the reference count too: at -1.5 s the x position is 1e7 - 150 + 0.5625 and the
    // x velocity 100 - 0.75 = 99.25.
    for (const Case c : {Case{0, 0.0}, Case{-1'500'000'000, -1.5}, Case{2'250'000'000, 2.25}}) {
        SCOPED_TRACE(c.dt);
        const Timestamp t{s.reference_time.ns + c.offset_ns, 0, true};
        const VectorEstimate<double, 3> p = s.position_at(t);
        const VectorEstimate<double, 3> v = s.velocity_at(t);
        for (int k = 0; k < 3; ++k) {
            const double a = s.acceleration.value[k];
            // Doubles near 2e7 are about 3.7e-9 apart, so 1e-8 allows only a few rounding steps.
            EXPECT_NEAR(p.value[k],
                        s.position.value[k] + s.velocity.value[k] * c.dt + 0.5 * a * c.dt * c.dt,
                        1e-8);
            EXPECT_NEAR(v.value[k], s.velocity.value[k] + a * c.dt, 1e-12);
        }
        // Sigmas come back as stored and do not grow with the offset; the position also stays
        // valid although the velocity used for it is not.
        EXPECT_EQ(p.sigma, s.position.sigma);
        EXPECT_TRUE(p.valid);
        EXPECT_EQ(v.sigma, s.velocity.sigma);
        EXPECT_FALSE(v.valid);
    }
    EXPECT_EQ(s.position_at(s.reference_time).value, s.position.value);

    s.velocity.value = Vector3(0);
    s.acceleration.value = Vector3(0);
    // Almost 1000 s before the reference, a state at rest must still return its position exactly.
    EXPECT_EQ(s.position_at(Timestamp{5, 0, true}).value, s.position.value);
}

}  // namespace
}  // namespace Navigation
