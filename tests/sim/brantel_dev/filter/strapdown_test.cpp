// The strapdown step of the solution and the state-increment arithmetic of the feedback.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "sim/brantel_dev/filter/nav_state_operations.h"
#include "sim/navigation/attitude.h"
#include "tests/sim/brantel_dev/filter/filter_test_support.h"

namespace brantel_dev {
namespace {

using test::imu_sample;
using test::step_ns;

NavState at_rest_state() {
    NavState state;
    reset(state, true);
    return state;
}

// Given a constant body rate for one second in 10-ms steps, the attitude is the quaternion
// exponential of half the rotation vector. The device forms the scalar part of each product
// with a single-precision dot product; that rounding alone bounds the agreement (a product in
// double precision meets the exponential to 1e-16 over the same steps).
TEST(Strapdown, ConstantRateForOneSecondIsTheQuaternionExponential) {
    struct Case {
        Vector3 rate;
        double tolerance;
    };
    const Case cases[] = {
        {Vector3{0.0, 0.0, 0.7}, 1e-10},
        {Vector3{0.3, -0.2, 0.5}, 1e-7},
    };
    for (const Case& c : cases) {
        NavState state = at_rest_state();
        for (int k = 1; k <= 100; ++k) {
            propagate(state, imu_sample(k * step_ns, Vector3(0), c.rate), zero_vector_estimate);
        }
        const double angle = Navigation::norm(c.rate);
        const Vector3 axis = c.rate * (1.0 / angle);
        const double s = std::sin(angle / 2);
        EXPECT_NEAR(state.attitude.value.w, std::cos(angle / 2), c.tolerance);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR((&state.attitude.value.x)[i], axis[i] * s, c.tolerance) << i;
        }
        EXPECT_NEAR(state.duration, 1.0, 1e-12);
        // The rate in the local frame is the body rate turned by the attitude: about its axis,
        // the same vector.
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(state.angular_rate.value[i], c.rate[i], 1e-6);
    }
}

TEST(Strapdown, ConstantSpecificForceGivesHalfATSquared) {
    const Vector3 force{0.5, -0.25, -9.0};
    const VectorEstimate3 gravity{Vector3{0.0, 0.0, 9.80665}, Vector3(0), true};
    NavState state = at_rest_state();
    for (int k = 1; k <= 100; ++k) {
        propagate(state, imu_sample(k * step_ns, force, Vector3(0)), gravity);
    }
    const Vector3 a = force + gravity.value;
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(state.position.value[i], 0.5 * a[i], 1e-12) << i;
        EXPECT_NEAR(state.velocity.value[i], a[i], 1e-12) << i;
    }
    EXPECT_TRUE(state.position.valid);
    EXPECT_TRUE(state.velocity.valid);
}

// A filter whose solution is valid at rest at time t0, in a set NED frame.
struct PropagatingFilter : test::ResetFilter {
    static constexpr std::int64_t t0 = 100 * step_ns;
    PropagatingFilter() {
        NavSolution& s = filter.current;
        reset(s.strapdown, true);
        s.strapdown.time = {t0, 0, true};
        s.ned_frame.tracked = true;
        s.gravity = {Vector3{0.0, 0.0, 9.8}, Vector3(0), true};
        filter.configured.use_conditioned_imu = 0;
    }
};

TEST(Strapdown, AGapOfThirtyMillisecondsIsOneThirtyMillisecondStep) {
    PropagatingFilter f;
    const Vector3 force{1.0, 0.0, -9.8};
    // The sample's own interval says 10 ms; the spacing of the time stamps says 30 ms.
    f.filter.live.raw_imu =
        imu_sample(PropagatingFilter::t0 + 3 * step_ns, force, Vector3(0), 0.01);
    f.filter.propagate_strapdown();
    const NavState& sd = f.filter.current.strapdown;
    EXPECT_NEAR(sd.duration, 0.03, 1e-15);
    EXPECT_NEAR(sd.position.value[0], 0.5 * 0.03 * 0.03, 1e-15);
    EXPECT_NEAR(sd.velocity.value[0], 0.03, 1e-15);
    EXPECT_NEAR(sd.velocity.value[2], 0.0, 1e-15);
    EXPECT_EQ(sd.time.ns, PropagatingFilter::t0 + 3 * step_ns);

    // A sample with the state's own time is not integrated.
    f.filter.propagate_strapdown();
    EXPECT_NEAR(sd.duration, 0.03, 1e-15);
}

// Before the first epoch has set the NED frame, gravity cannot be turned into the local frame:
// the position and velocity are not integrated and are not reported valid, while the attitude
// still follows the gyros.
TEST(Strapdown, WithoutANedFrameNoPositionOrVelocityIsIntegratedOrValid) {
    PropagatingFilter f;
    f.filter.current.ned_frame = FramePose{};
    f.filter.live.raw_imu = imu_sample(PropagatingFilter::t0 + step_ns, Vector3{0.0, 0.0, -9.8},
                                       Vector3{0.0, 0.0, 0.1});
    f.filter.propagate_strapdown();
    const NavState& sd = f.filter.current.strapdown;
    EXPECT_FALSE(sd.acceleration.valid);
    EXPECT_FALSE(sd.velocity.valid);
    EXPECT_FALSE(sd.position.valid);
    EXPECT_EQ(sd.velocity.value[2], 0.0);
    EXPECT_TRUE(sd.attitude.valid);
    EXPECT_NEAR(Navigation::quaternion_to_euler(sd.attitude.value)[2], 0.001, 1e-12);
    // The attitude output and the NED velocity are not valid either.
    EXPECT_FALSE(f.filter.solution_attitude_at(f.filter.current.step_time_ns).valid);
    EXPECT_FALSE(f.filter.solution_velocity_ned_at(f.filter.current.step_time_ns).valid);
}

TEST(Strapdown, ASampleWithANonFiniteValueIsNotIntegrated) {
    PropagatingFilter f;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    f.filter.live.raw_imu =
        imu_sample(PropagatingFilter::t0 + step_ns, Vector3{nan, 0.0, -9.8}, Vector3(0));
    f.filter.propagate_strapdown();
    const NavState& sd = f.filter.current.strapdown;
    EXPECT_EQ(sd.time.ns, PropagatingFilter::t0);
    EXPECT_EQ(sd.velocity.value, Vector3(0));
    EXPECT_TRUE(sd.velocity.valid);
    // The next good sample is integrated over the whole gap.
    f.filter.live.raw_imu =
        imu_sample(PropagatingFilter::t0 + 2 * step_ns, Vector3{1.0, 0.0, -9.8}, Vector3(0));
    f.filter.propagate_strapdown();
    EXPECT_NEAR(sd.velocity.value[0], 0.02, 1e-15);
}

TEST(Strapdown, AnInvalidGyroBiasStopsTheAttitudeAndInvalidatesTheRate) {
    PropagatingFilter f;
    f.filter.current.gyro_bias.valid = false;
    f.filter.live.raw_imu =
        imu_sample(PropagatingFilter::t0 + step_ns, Vector3{0.0, 0.0, -9.8}, Vector3{0.1, 0, 0});
    f.filter.propagate_strapdown();
    const NavState& sd = f.filter.current.strapdown;
    EXPECT_EQ(sd.attitude.value.w, 1.0);
    EXPECT_FALSE(sd.angular_rate.valid);
}

TEST(NavStateArithmetic, SetHeadingKeepsRollAndPitch) {
    NavState state = at_rest_state();
    state.attitude.value = Navigation::euler_to_quaternion(0.1, -0.2, 0.3);
    state.attitude.sigma = Vector3{0.01, 0.02, 0.03};
    set_heading(state, -2.0, 0.5, true);
    const Vector3 euler = Navigation::quaternion_to_euler(state.attitude.value);
    EXPECT_NEAR(euler[0], 0.1, 1e-12);
    EXPECT_NEAR(euler[1], -0.2, 1e-12);
    EXPECT_NEAR(euler[2], -2.0, 1e-12);
    EXPECT_EQ(state.attitude.sigma[0], 0.01);
    EXPECT_EQ(state.attitude.sigma[2], 0.5);
    EXPECT_TRUE(state.heading_valid());
}

// Scaling an increment by -0.01 and adding it back a hundred times undoes it.
TEST(NavStateArithmetic, AHundredStepsOfMinusOnePercentUndoAnIncrement) {
    NavState correction = at_rest_state();
    correction.position.value = Vector3{1.0, -2.0, 0.5};
    correction.velocity.value = Vector3{0.1, 0.2, -0.3};
    correction.attitude.value = Navigation::euler_to_quaternion(0.02, -0.01, 0.05);
    NavState remainder = at_rest_state();
    subtract(remainder, correction);
    NavState step = remainder;
    scale(step, -0.01);
    for (int k = 0; k < 100; ++k) add(remainder, step);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(remainder.position.value[i], 0.0, 1e-13);
        EXPECT_NEAR(remainder.velocity.value[i], 0.0, 1e-13);
    }
    EXPECT_NEAR(remainder.attitude.value.vector_norm, 0.0, 1e-7);
}

TEST(NavStateArithmetic, ResetAndClearDelta) {
    NavState state = at_rest_state();
    state.position.value = Vector3{1, 2, 3};
    state.duration = 4;
    state.attitude.value = Navigation::euler_to_quaternion(0.1, 0.2, 0.3);
    clear_delta(state);
    EXPECT_EQ(state.position.value, Vector3(0));
    EXPECT_EQ(state.attitude.value.w, 1.0);
    EXPECT_EQ(state.duration, 0.0);
    EXPECT_EQ(state.mean_rotation, Matrix3(0.0));
    reset(state, false);
    EXPECT_FALSE(state.time.valid);
    EXPECT_FALSE(state.position.valid);
    EXPECT_FALSE(state.attitude.valid);
    EXPECT_FALSE(state.heading_valid());
}

}  // namespace
}  // namespace brantel_dev
