/*
 * Checks how solved estimates are fed back into the running solution. Each test gives the
 * estimator one prior per variable, so that solving returns just those values and sigmas, and then
 * calls apply_corrections. That call acts only when corrections are available and no update is
 * running, and it uses them up. Along the way it limits some values, scales some sigmas, and skips
 * state vectors that are invalid or incompletely estimated.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "sim/brantel_gnss_ins/support/filter_harness.h"

namespace brantel_gnss_ins {
namespace {

using Navigation::Vector3;

// The index counts components within a type. For aiding frames it runs on across the frames, three
// per frame.
struct Solved {
    VariableType type;
    int index;
    double value;
    double sigma;
};

// A filter whose estimator holds solved estimates of epoch k + 1 with exactly the given
// values and sigmas (one prior each), and whose update has just completed.
class ErrorFeedback : public ::testing::Test {
protected:
    // With identity attitudes in both the live and the epoch state, a correction in the epoch
    // frame reaches the state unrotated, so expected values can be read straight from the
    // estimates.
    ErrorFeedback() : filter(testing::make_filter(clock)) {
        NavState& s = filter->solution.state;
        s.attitude = identity_attitude();
        s.frame_attitude = identity_attitude();
        s.frame_to_ecef = identity_attitude();
        s.level_attitude = identity_attitude();
        s.position.valid = true;
        s.velocity.valid = true;
        s.heading_valid = true;
        filter->epoch_solution.state = s;
    }

    void solve(const std::vector<Solved>& estimates) {
        const std::uint64_t epoch = static_cast<std::uint64_t>(filter->epoch_counter + 1);
        for (const Solved& e : estimates) {
            RingBuffer<VariableEstimate, 1> prior;
            prior.push_back(VariableEstimate{e.value, e.sigma,
                                             VariableKey(e.type, epoch, static_cast<std::int16_t>(e.index)), true});
            filter->estimator.add_factor(make_prior_factor(prior), 1.0);
        }
        // A failed assertion here leaves only this helper, so the flag below stays unset and the
        // calling test carries on.
        ASSERT_TRUE(filter->estimator.solve());
        // Set by hand in place of update_step, which raises it when an epoch has been updated.
        filter->corrections_available = true;
    }

    testing::FixedOffsetClock clock;
    std::unique_ptr<NavFilterOrvaneGnssIns> filter;
};

// Corrections are added to the current value and the sum is limited, not the correction. Gyro x:
// 0.009 + 0.004 = 0.013, held at 0.01. Accel x: -0.4 - 0.3 = -0.7, held at -0.5. Gyro z: -0.002 -
// 0.001 = -0.003, within the limit and kept.
TEST_F(ErrorFeedback, BiasesAreCorrectedAndClampedToTheirLimits) {
    filter->solution.state.gyro_bias.value = Vector3{0.009, 0.0, -0.002};
    filter->solution.state.accel_bias.value = Vector3{-0.4, 0.1, 0.0};
    solve({{VariableType::GyroBias, 0, 0.004, 1e-4},
           {VariableType::GyroBias, 1, 0.001, 1e-4},
           {VariableType::GyroBias, 2, -0.001, 1e-4},
           {VariableType::AccelBias, 0, -0.3, 0.01},
           {VariableType::AccelBias, 1, 0.2, 0.01},
           {VariableType::AccelBias, 2, 0.7, 0.01},
           {VariableType::ClockDrift, 0, 3e-5, 1e-8}});
    filter->apply_corrections();
    const NavState& s = filter->solution.state;
    EXPECT_DOUBLE_EQ(s.gyro_bias.value[0], 0.01);
    EXPECT_DOUBLE_EQ(s.gyro_bias.value[1], 0.001);
    EXPECT_DOUBLE_EQ(s.gyro_bias.value[2], -0.003);
    // The sigma is taken from the estimate even though the value beside it was limited.
    EXPECT_NEAR(s.gyro_bias.sigma[0], 1e-4, 1e-15);
    EXPECT_DOUBLE_EQ(s.accel_bias.value[0], -0.5);
    EXPECT_NEAR(s.accel_bias.value[1], 0.3, 1e-15);
    EXPECT_DOUBLE_EQ(s.accel_bias.value[2], 0.5);
    // The estimated drift of 3e-5 is held at 1e-5.
    EXPECT_DOUBLE_EQ(filter->solution.clock_drift.value, 1e-5);
    EXPECT_FALSE(filter->solution.clock_drift.valid);  // the estimate's own flag is left alone
}

TEST_F(ErrorFeedback, PositionVelocityAndAttitudeTakeTheEpochFrameCorrections) {
    solve({{VariableType::Position, 0, 1.0, 1.0},
           {VariableType::Position, 1, 2.0, 1.0},
           {VariableType::Position, 2, 3.0, 2.0},
           {VariableType::Velocity, 0, 0.1, 0.2},
           {VariableType::Velocity, 1, -0.2, 0.2},
           {VariableType::Velocity, 2, 0.3, 0.2},
           {VariableType::Tilt, 0, 0.01, 0.003},
           {VariableType::Tilt, 1, -0.02, 0.004}});
    // A marker: with no yaw among the estimates, this value has to survive the feedback.
    filter->solution.state.heading_sigma = 0.5;
    filter->apply_corrections();
    const NavState& s = filter->solution.state;
    EXPECT_NEAR(Navigation::norm(s.position.value - Vector3{1.0, 2.0, 3.0}), 0.0, 1e-12);
    // Position sigmas are stored at three times the solved ones: 1, 1, 2 become 3, 3, 6. The tilt
    // sigmas further down are stored unscaled.
    EXPECT_NEAR(Navigation::norm(s.position.sigma - Vector3{3.0, 3.0, 6.0}), 0.0, 1e-12);
    EXPECT_NEAR(Navigation::norm(s.velocity.value - Vector3{0.1, -0.2, 0.3}), 0.0, 1e-12);
    // The tilt turns the attitude; without a yaw estimate the heading and its sigma stay.
    const Vector3 euler = Navigation::quaternion_to_euler(s.attitude.value);
    EXPECT_NEAR(euler[0], 0.01, 1e-4);
    EXPECT_NEAR(euler[1], -0.02, 1e-4);
    // Two tilts together can cause a small yaw, at most about 0.01 · 0.02 = 2e-4, so this
    // tolerance is wider than the others.
    EXPECT_NEAR(euler[2], 0.0, 1e-3);
    EXPECT_NEAR(s.frame_attitude.sigma[0], 0.003, 1e-15);
    EXPECT_NEAR(s.frame_attitude.sigma[1], 0.004, 1e-15);
    EXPECT_EQ(s.heading_sigma, 0.5);

    // The same update is not fed back a second time.
    const NavState before = filter->solution.state;
    // The first call used up the update. Applied again, the position would move on to 2, 4, 6.
    filter->apply_corrections();
    EXPECT_EQ(filter->solution.state.position.value, before.position.value);
    EXPECT_EQ(filter->solution.state.attitude.value.z, before.attitude.value.z);
}

// Two separate gates: the position is fully estimated but invalid in the state, while the gyro
// bias is valid but lacks its third component. Either one is enough to block the correction.
TEST_F(ErrorFeedback, CorrectionsWaitForTheStateAndForCompleteVectors) {
    filter->solution.state.position.valid = false;
    filter->solution.state.gyro_bias.valid = true;
    solve({{VariableType::Position, 0, 1.0, 1.0},
           {VariableType::Position, 1, 2.0, 1.0},
           {VariableType::Position, 2, 3.0, 1.0},
           {VariableType::GyroBias, 0, 0.001, 1e-4},
           {VariableType::GyroBias, 1, 0.001, 1e-4}});
    filter->apply_corrections();
    EXPECT_EQ(filter->solution.state.position.value, Vector3(0.0));  // not aligned yet
    EXPECT_EQ(filter->solution.state.gyro_bias.value, Vector3(0.0));  // only two of three
}

TEST_F(ErrorFeedback, AntennaFrameOffsetIsLimitedAndReported) {
    filter->solution.frame_poses[6].tracked = true;  // aiding frame 7, GNSS antenna 2
    // Pose 6 owns indices 18 to 20, as 6 · 3 = 18. Offsets 18 and 19 are therefore its x and y,
    // and rotation 20 is its turn about z.
    solve({{VariableType::FrameOffset, 18, 0.3, 0.02},
           {VariableType::FrameOffset, 19, -0.1, 0.02},
           {VariableType::FrameRotation, 20, 0.01, 0.005}});
    filter->apply_corrections();
    const FramePose& pose = filter->solution.frame_poses[6];
    // 0.3 is held at the limit of 0.25, while y at -0.1 passes unchanged. Unlike the bias vectors,
    // an offset is corrected without its third component.
    EXPECT_DOUBLE_EQ(pose.translation[0], 0.25);
    EXPECT_NEAR(pose.translation[1], -0.1, 1e-15);
    // Recovers the angle from the quaternion of a pure z rotation, where z = sin(a/2) and w =
    // cos(a/2).
    EXPECT_NEAR(2.0 * std::atan2(pose.rotation.z, pose.rotation.w), 0.01, 1e-12);
    const AntennaOffsetRecord& offset = filter->solution.antenna_offsets[1];
    EXPECT_EQ(offset.receiver_id, 2);
    EXPECT_EQ(offset.offset[0], 0.25F);
    EXPECT_EQ(offset.offset[1], -0.1F);
    EXPECT_EQ(offset.offset[2], 0.0F);
    EXPECT_EQ(offset.valid_flags, 1);
    // This 0.02 is the sigma solved for index 18: the uncertainty is reported two records after
    // the offset it belongs to.
    EXPECT_EQ(filter->solution.antenna_offsets[3].offset[0], 0.02F);
    EXPECT_EQ(filter->solution.antenna_offsets[0].valid_flags, 0);  // antenna 1 untracked
}

TEST_F(ErrorFeedback, NothingIsFedBackWhileAnUpdateRunsOrWithoutOne) {
    solve({{VariableType::PressureBias, 0, 2.0, 0.1}, {VariableType::OdometerScale, 0, 0.01, 0.001}});
    filter->update_in_progress = true;
    // Blocked while the update runs, but the corrections must stay available, or the second call
    // below would have nothing to apply.
    filter->apply_corrections();
    EXPECT_EQ(filter->solution.pressure_bias.value, 0.0);
    filter->update_in_progress = false;
    filter->apply_corrections();
    EXPECT_EQ(filter->solution.pressure_bias.value, 2.0);
    EXPECT_EQ(filter->solution.odometer_scale.value, 0.01);
    EXPECT_FALSE(filter->corrections_available);
}

}  // namespace
}  // namespace brantel_gnss_ins
