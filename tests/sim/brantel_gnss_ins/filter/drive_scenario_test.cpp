// Given a generated drive with exact IMU increments and GNSS samples, when the filter is driven
// step by step as the simulation adapter drives it, then it aligns from the inputs the way the
// device does and its strapdown follows the truth.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "sim/brantel_gnss_ins/support/filter_harness.h"
#include "sim/brantel_gnss_ins/support/truth_drive.h"

namespace brantel_gnss_ins {
namespace {

using testing::angle_between;
using testing::FixedOffsetClock;
using testing::TruthDrive;

constexpr double degrees_to_radians = 0.017453292519943295;
constexpr std::int64_t steps_per_second = 100;

Navigation::Llh drive_origin() {
    Navigation::Llh origin;
    origin.latitude = testing::latitude_of_standard_gravity();
    origin.longitude = 0.2;
    origin.height = 0.0;
    origin.valid = true;
    return origin;
}

// The heading the filter makes of a configured initial heading: degrees stored as float, then
// converted and rounded to float again.
double configured_heading_rad(float degrees) {
    return static_cast<float>(static_cast<double>(degrees) * degrees_to_radians);
}

void queue_gnss(NavFilterOrvaneGnssIns& filter, const TruthDrive& drive, std::int64_t k) {
    const double t = static_cast<double>(k) * 0.01;
    Navigation::Sampled<Navigation::VectorEstimate<double, 3>> position;
    position.source_id = 6;
    position.time = Navigation::Timestamp{testing::step_time_ns(k), 0, true};
    position.value = drive.ecef_position(t, 0.5);
    NavFilterOrvaneGnssIns::push_vector_sample(filter.input.gnss_ecef_position, filter.solution.time,
                                               position);
    Navigation::Sampled<Navigation::VectorEstimate<double, 3>> velocity = position;
    velocity.value = drive.ned_velocity(t, 0.1);
    NavFilterOrvaneGnssIns::push_vector_sample(filter.input.gnss_ned_velocity, filter.solution.time,
                                               velocity);
}

Navigation::Vector3 body_to_ned_euler(const NavState& state) {
    return Navigation::quaternion_to_euler(product(state.frame_attitude.value, state.attitude.value));
}

struct ModeChange {
    double time_s;
    std::uint16_t mode;
};

TEST(DriveScenario, InitialHeadingThenGnssAlignsAndTheStrapdownFollowsTheDriveFor60s) {
    const float heading_deg = 40.0F;
    const double roll = 0.03;
    const double pitch = -0.02;
    const TruthDrive drive(drive_origin(), roll, pitch, configured_heading_rad(heading_deg), 3.0, true);

    FixedOffsetClock clock;
    auto filter = testing::make_filter(clock);
    filter->settings.initial_heading_given = 1;
    filter->settings.initial_heading = heading_deg;
    filter->settings.gnss_velocity_enabled = 1;

    std::vector<ModeChange> modes;
    double worst_position_m = 0.0;
    double worst_velocity = 0.0;
    double worst_attitude = 0.0;
    const std::int64_t last = 63 * steps_per_second;
    for (std::int64_t k = 1; k <= last; ++k) {
        const double t = static_cast<double>(k) * 0.01;
        // GNSS only between 1 s and 2 s: the filter is levelled and headed before it has a
        // position, and runs free-inertial from 2 s on.
        if (k >= 100 && k < 200 && k % 20 == 0) queue_gnss(*filter, drive, k);
        testing::run_step(*filter, drive.imu(k));

        const NavSolution& s = filter->solution;
        if (modes.empty() || modes.back().mode != s.filter_state) modes.push_back({t, s.filter_state});

        if (k == 50) {
            // Levelled from the strapdown records while at rest.
            const Navigation::Vector3 euler = body_to_ned_euler(s.state);
            EXPECT_NEAR(euler[0], roll, 1e-9);
            EXPECT_NEAR(euler[1], pitch, 1e-9);
            EXPECT_NEAR(euler[2], configured_heading_rad(heading_deg), 1e-9);
        }
        if (k > 200) {
            const testing::TruthState truth = drive.at(t);
            worst_position_m = std::max(worst_position_m, Navigation::norm(s.state.position.value - truth.position));
            worst_velocity = std::max(worst_velocity, Navigation::norm(s.state.velocity.value - truth.velocity));
            worst_attitude = std::max(worst_attitude, angle_between(s.state.attitude.value, truth.attitude));
        }
    }

    ASSERT_GE(modes.size(), 3U);
    EXPECT_EQ(modes[0].mode, filter_mode_init);
    EXPECT_EQ(modes[1].mode, filter_mode_ahrs);
    EXPECT_EQ(modes[2].mode, filter_mode_full_nav);
    EXPECT_EQ(modes.size(), 3U);
    EXPECT_NEAR(modes[2].time_s, 1.0, 1e-9);

    // About 600 m of driving with turns and climbs, free-inertial.
    EXPECT_GT(Navigation::norm(drive.at(63.0).position), 400.0);
    EXPECT_LT(worst_position_m, 0.03);
    EXPECT_LT(worst_velocity, 0.002);
    EXPECT_LT(worst_attitude, 1e-8);
}


TEST(DriveScenario, GnssCourseAbove2MetresPerSecondGivesTheHeadingAndThenPositionAndVelocity) {
    const TruthDrive drive(drive_origin(), 0.01, 0.02, 0.3, 2.0, true);
    FixedOffsetClock clock;
    auto filter = testing::make_filter(clock);
    filter->settings.heading_alignment_selector = 2;  // GNSS velocity course
    filter->settings.gnss_velocity_enabled = 1;

    std::vector<ModeChange> modes;
    double previous_speed = 0.0;
    double headed_at_s = -1.0;
    for (std::int64_t k = 1; k <= 8 * steps_per_second && headed_at_s < 0.0; ++k) {
        const double t = static_cast<double>(k) * 0.01;
        double queued_speed = -1.0;
        Navigation::Vector3 queued_velocity(0.0);
        if (k % 20 == 0) {
            queue_gnss(*filter, drive, k);
            queued_velocity = drive.ned_velocity(t, 0.1).value;
            queued_speed = Navigation::norm(queued_velocity);
        }
        testing::run_step(*filter, drive.imu(k));
        const NavSolution& s = filter->solution;
        if (modes.empty() || modes.back().mode != s.filter_state) modes.push_back({t, s.filter_state});

        if (s.state.heading_valid) {
            headed_at_s = t;
            ASSERT_GT(queued_speed, 2.0);
            EXPECT_LE(previous_speed, 2.0);
            // Within the one 10-ms turn of the drive that the step propagates after the alignment.
            EXPECT_NEAR(NavFilterOrvaneGnssIns::heading_from_attitude(s.state).heading,
                        std::atan2(queued_velocity[1], queued_velocity[0]), 1e-3);
            // Position and velocity follow in the same alignment pass, which takes the samples as
            // they are; the step's propagation then moves the state on by one 10-ms interval.
            EXPECT_TRUE(s.state.position.valid);
            EXPECT_TRUE(s.state.velocity.valid);
            const Navigation::Vector3 velocity_ned =
                Navigation::quaternion_rotate(s.state.frame_attitude.value, s.state.velocity.value);
            EXPECT_LT(Navigation::norm(velocity_ned - queued_velocity), 0.02);
            EXPECT_LT(Navigation::norm(NavFilterOrvaneGnssIns::lever_arm_position(s.state, s.state.position).value -
                                       drive.ecef_position(t, 0.0).value),
                      0.05);
        }
        if (queued_speed >= 0.0) previous_speed = queued_speed;
    }
    ASSERT_GT(headed_at_s, 2.0);
    ASSERT_EQ(modes.size(), 3U);
    EXPECT_EQ(modes[0].mode, filter_mode_init);
    EXPECT_EQ(modes[1].mode, filter_mode_vert_gyro);
    EXPECT_EQ(modes[2].mode, filter_mode_full_nav);
}

}  // namespace
}  // namespace brantel_gnss_ins
