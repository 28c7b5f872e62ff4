/*
 * Drives a whole navigation filter, built on a fixed-offset clock, and checks what its
 * initialisation, reset, stepping and copying leave behind. The filter owns its acceleration
 * history while its vibration monitor holds a pointer to it, so reset, copy and assignment must
 * each leave that pointer on the filter's own history. Filter tests pass IMU samples one step at a
 * time, with timestamps that follow a step index starting at 1. The state tests need no filter:
 * they set a bare state by hand, mostly with identity attitudes, so the expected numbers can be
 * worked out directly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "sim/brantel_gnss_ins/support/filter_harness.h"

namespace brantel_gnss_ins {
namespace {

using Navigation::Vector3;

TEST(NavFilter, InitialisationWritesTheDefaultsAndTheResetState) {
    testing::FixedOffsetClock clock;
    auto filter = testing::make_filter(clock);
    EXPECT_TRUE(filter->running);
    EXPECT_EQ(filter->clock_model, &clock);
    EXPECT_EQ(filter->settings.position_random_walk, 0.03);
    EXPECT_EQ(filter->settings.initial_clock_drift_sigma, 1e-7);
    // The id at index 9 is 10, one above the index, so the two must not be interchanged.
    EXPECT_EQ(filter->settings.aiding_frames[9].id, 10);
    EXPECT_EQ(filter->settings.aiding_frames[9].error_tracking, 0);
    EXPECT_EQ(filter->settings.aiding_frames[6].offset_limit, 0.25);
    EXPECT_EQ(filter->settings.tight_coupling_enabled, 1);
    EXPECT_FALSE(filter->settings.configured_attitude.valid);
    EXPECT_EQ(filter->default_settings.adaptive_lockup_threshold, filter->settings.adaptive_lockup_threshold);
    const NavState& s = filter->solution.state;
    // Gravity is positive along z, while a level IMU at rest reads about −9.8 on z; the two cancel
    // in propagation.
    EXPECT_EQ(s.gravity.value, (Vector3{0.0, 0.0, 9.80665}));
    EXPECT_TRUE(s.gravity.valid);
    EXPECT_TRUE(s.accel_bias.valid);
    EXPECT_TRUE(s.gyro_bias.valid);
    // Gravity and the biases count as valid from the start, but attitude stays invalid until
    // samples have been processed.
    EXPECT_FALSE(s.attitude.valid);
    EXPECT_TRUE(filter->input.monitor.noise_level.valid);
}

TEST(NavFilter, ResetKeepsRequestsTheResidualLogAndTheEpochTimes) {
    testing::FixedOffsetClock clock;
    auto filter = testing::make_filter(clock);
    // These members get recognisable values before the reset, so that what survives can be told
    // from what is cleared. The acceleration history must be emptied in place, with the monitor
    // still pointing at it.
    filter->heading_reset_requested = true;
    filter->previous_epoch_close_time = 123;
    append_residual(filter->residual_log, ResidualKey{6, 2, 0}, ResidualRecord{});
    filter->accel_history.push_back(Vector3(1.0));
    filter->reset_filter();
    EXPECT_TRUE(filter->heading_reset_requested);
    EXPECT_EQ(filter->previous_epoch_close_time, 123);
    EXPECT_EQ(filter->residual_log.size(), 1U);
    EXPECT_EQ(filter->accel_history.size(), 0U);
    EXPECT_EQ(filter->input.monitor.accel_history, &filter->accel_history);
}

TEST(NavFilter, AResetRequestIsHonouredAtTheNextStep) {
    testing::FixedOffsetClock clock;
    auto filter = testing::make_filter(clock);
    for (std::int64_t k = 1; k <= 30; ++k) {
        testing::run_step(*filter, testing::imu_sample(testing::step_time_ns(k), Vector3{0.0, 0.0, -9.8}, Vector3(0.0)));
    }
    // Without a valid attitude here, finding it invalid after the reset would prove nothing.
    ASSERT_TRUE(filter->solution.state.attitude.valid);
    // The flag only asks for a reset; the next step carries it out and clears the flag. The epoch
    // counter still reads zero after that step.
    filter->reset_requested = true;
    testing::run_step(*filter, testing::imu_sample(testing::step_time_ns(31), Vector3{0.0, 0.0, -9.8}, Vector3(0.0)));
    EXPECT_FALSE(filter->reset_requested);
    EXPECT_EQ(filter->epoch_counter, 0);
    EXPECT_FALSE(filter->solution.state.attitude.valid);
    EXPECT_EQ(filter->solution.filter_state, filter_mode_init);
}

// Keys go in out of order, with label 16777216 before label 5, so iteration order must come from
// the key comparison. Repeating a key appends to its records in arrival order instead of replacing
// them or adding an entry.
TEST(NavFilter, ResidualLogIsOrderedBySourceThenTypeThenLabel) {
    ResidualLog log;
    ResidualRecord first;
    first.internal_timestamps_ns = 1;
    ResidualRecord second;
    second.internal_timestamps_ns = 2;
    append_residual(log, ResidualKey{2, 1, 0}, first);
    append_residual(log, ResidualKey{1, 14, 0}, first);
    append_residual(log, ResidualKey{6, 5, 16777216}, first);
    append_residual(log, ResidualKey{6, 5, 5}, first);
    append_residual(log, ResidualKey{6, 5, 5}, second);
    auto it = log.begin();
    EXPECT_EQ(it->first.source_id, 1);
    ++it;
    EXPECT_EQ(it->first.source_id, 2);
    ++it;
    EXPECT_EQ(it->first.subgroup_label, 5U);
    ASSERT_EQ(it->second.size(), 2U);
    EXPECT_EQ(it->second[1].internal_timestamps_ns, 2);
    ++it;
    EXPECT_EQ(it->first.subgroup_label, 16777216U);
}

TEST(NavFilter, ACopyWatchesItsOwnHistories) {
    testing::FixedOffsetClock clock;
    auto original = testing::make_filter(clock);
    append_residual(original->residual_log, ResidualKey{6, 1, 0}, ResidualRecord{});
    // The clock is shared by pointer, whereas the histories and the residual log are the copy's
    // own.
    auto copy = std::make_unique<NavFilterOrvaneGnssIns>(*original);
    EXPECT_EQ(copy->input.monitor.accel_history, &copy->accel_history);
    EXPECT_EQ(copy->clock_model, &clock);
    EXPECT_EQ(copy->residual_log.size(), 1U);
    for (std::int64_t k = 1; k <= 3; ++k) {
        testing::run_step(*copy, testing::imu_sample(testing::step_time_ns(k), Vector3{0.0, 0.0, -9.8}, Vector3(0.0)));
    }
    // A monitor still linked to the original would have pushed the copy's three samples into the
    // original's history.
    EXPECT_EQ(original->accel_history.size(), 0U);
    EXPECT_GT(copy->accel_history.size(), 0U);

    auto assigned = testing::make_filter(clock);
    *assigned = *copy;
    EXPECT_EQ(assigned->input.monitor.accel_history, &assigned->accel_history);
    *assigned = *assigned;
    // Self-assignment must not empty the log it is reading from.
    EXPECT_EQ(assigned->residual_log.size(), 1U);
}

TEST(NavFilter, HeadingAndLeverArmPosition) {
    NavState state;
    state.frame_attitude = identity_attitude();
    // Both signs of π describe the same direction, yet each must come back with its own sign.
    for (double yaw : {std::numbers::pi, -std::numbers::pi, 0.3}) {
        state.attitude.value = Navigation::euler_to_quaternion(0.0, 0.0, yaw);
        EXPECT_NEAR(NavFilterOrvaneGnssIns::heading_from_attitude(state).heading, yaw, 1e-15) << yaw;
    }
    state.heading_sigma = 0.2;
    EXPECT_EQ(NavFilterOrvaneGnssIns::heading_from_attitude(state).sigma, 0.2);

    state.frame_to_ecef = identity_attitude();
    state.frame_origin.value = Vector3{1.0, 2.0, 3.0};
    // An invalid origin makes the result invalid, but the value is still computed: {1, 2, 3} + {1,
    // 1, 1} = {2, 3, 4}. The sigma is the point's own.
    state.frame_origin.valid = false;
    VectorEstimate<double, 3> point;
    point.value = Vector3{1.0, 1.0, 1.0};
    point.sigma = Vector3(0.5);
    point.valid = true;
    const VectorEstimate<double, 3> p = NavFilterOrvaneGnssIns::lever_arm_position(state, point);
    EXPECT_FALSE(p.valid);
    EXPECT_EQ(p.value, (Vector3{2.0, 3.0, 4.0}));
    EXPECT_EQ(p.sigma, Vector3(0.5));
}

TEST(NavStatePropagate, MovesTheStateByOneSample) {
    struct Case {
        const char* name;
        Vector3 force;
        Vector3 gravity;
        Vector3 start_velocity;
        Vector3 velocity;
        Vector3 position;
        Vector3 kinematic_acceleration;
    };
    // Each case is a 10 ms step. At rest, force and gravity cancel. Accelerating at 2 m/s² gives 2
    // · 0.01 = 0.02 m/s and ½ · 2 · 0.01² = 0.0001 m; multiplying the final velocity by the step
    // would give twice that distance.
    const Case cases[] = {
        {"at rest", {0.0, 0.0, -9.80665}, {0.0, 0.0, 9.80665}, Vector3(0.0), Vector3(0.0), Vector3(0.0), Vector3(0.0)},
        {"coasting", Vector3(0.0), Vector3(0.0), {1.0, 0.0, 0.0}, {1.0, 0.0, 0.0}, {0.01, 0.0, 0.0}, Vector3(0.0)},
        {"accelerating", {2.0, 0.0, 0.0}, Vector3(0.0), Vector3(0.0), {0.02, 0.0, 0.0}, {0.0001, 0.0, 0.0}, {2.0, 0.0, 0.0}},
    };
    for (const Case& c : cases) {
        NavState state;
        // Identity attitudes and a zero angular rate let the measured force act along the
        // navigation axes unrotated.
        state.attitude = identity_attitude();
        state.frame_attitude = identity_attitude();
        state.gravity.value = c.gravity;
        state.velocity.value = c.start_velocity;
        state.propagate(testing::imu_sample(10'000'000, c.force, Vector3(0.0)));
        EXPECT_LT(Navigation::norm(state.velocity.value - c.velocity), 1e-15) << c.name;
        EXPECT_LT(Navigation::norm(state.position.value - c.position), 1e-15) << c.name;
        EXPECT_LT(Navigation::norm(state.kinematic_acceleration.value - c.kinematic_acceleration), 1e-15) << c.name;
        EXPECT_EQ(state.time.ns, 10'000'000) << c.name;
        EXPECT_NEAR(state.delta.duration, 0.01, 1e-15) << c.name;
    }
    // √(9 + 16 + 144) is exactly 13, so exact equality can be asked for.
    EXPECT_EQ(norm3(3.0, 4.0, 12.0), 13.0);
}

TEST(NavStateHeading, SettingTheCurrentHeadingChangesNothing) {
    NavState state;
    state.attitude.value = Navigation::euler_to_quaternion(0.1, 0.2, 0.3);
    state.frame_attitude = identity_attitude();
    state.level_attitude = identity_attitude();
    const Navigation::Quaternion before = state.attitude.value;
    // Writing back the heading just read must be a no-op, which holds only if reading and setting
    // use the same heading convention.
    set_heading(state, state_heading(state));
    EXPECT_NEAR(state.attitude.value.x, before.x, 1e-15);
    EXPECT_NEAR(state.attitude.value.w, before.w, 1e-15);
    // Moving the heading from 0.3 to −2.5 must leave roll at 0.1 and pitch at 0.2.
    set_heading(state, -2.5);
    const Vector3 euler = Navigation::quaternion_to_euler(state.attitude.value);
    EXPECT_NEAR(euler[0], 0.1, 1e-12);
    EXPECT_NEAR(euler[1], 0.2, 1e-12);
    EXPECT_NEAR(euler[2], -2.5, 1e-12);
    EXPECT_TRUE(state.heading_valid);
}

}  // namespace
}  // namespace brantel_gnss_ins
