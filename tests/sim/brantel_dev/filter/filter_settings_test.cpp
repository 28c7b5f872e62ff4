// The built-in settings, the fields derived from the heading keys and the adaptive-level table.
#include "sim/brantel_dev/filter/filter_settings.h"

#include <gtest/gtest.h>

#include <numbers>

#include "sim/brantel_dev/filter/nav_filter.h"
#include "sim/navigation/attitude.h"
#include "support/case_name.h"

namespace brantel_dev {
namespace {

using case_name::PrintTo;

// Most values are compared exactly, since they are constants that should come through unchanged. A
// changed default has to be changed here too.
TEST(FilterDefaults, BindingValues) {
    const FilterSettings d = default_filter_settings();
    EXPECT_EQ(d.imu_rate_hz, 100);
    EXPECT_EQ(d.averaging_rate_hz, 20);
    EXPECT_EQ(d.vibration_rate_hz, 25);
    EXPECT_EQ(d.adaptive_filter_level, 2);
    EXPECT_EQ(d.adaptive_lockup_threshold, 15);
    EXPECT_EQ(d.heading_alignment_selector, 2);
    EXPECT_EQ(d.gnss_position_enabled, 1);
    EXPECT_EQ(d.gnss_velocity_enabled, 1);
    EXPECT_EQ(d.pressure_enabled, 1);
    EXPECT_EQ(d.declination_mode, 1);
    EXPECT_EQ(d.position_robust.a, 1000);
    EXPECT_EQ(d.tilt_robust.a, 1);
    EXPECT_EQ(d.pressure_noise, 0.00011860989206499822);
    EXPECT_EQ(d.sea_level_pressure_hpa, 1013.25);
    EXPECT_EQ(d.angular_zupt_threshold, 0.017);
    EXPECT_EQ(d.initial_heading.sigma, 0.05);
    EXPECT_FALSE(d.initial_heading.valid);
    // Frame ids count from one while the array counts from zero, so aiding_frames[0] has id 1.
    for (int i = 0; i < aiding_frame_count; ++i) {
        EXPECT_EQ(d.aiding_frames[i].id, i + 1);
        EXPECT_EQ(d.aiding_frames[i].rotation_format, 1);
        EXPECT_EQ(d.aiding_frames[i].translation[0], 0.0f);
    }
    EXPECT_EQ(d.frame_tracking_enabled[0], 1);
    EXPECT_EQ(d.frame_tracking_enabled[1], 0);
}

// One field from each of the defaults, configured and in_use blocks stands for the whole block.
// The step counts are derived along with them: an epoch of 20 steps spans four history intervals
// of 5.
TEST(FilterDefaults, InitializeParametersFillsAllThreeBlocks) {
    BrantelNavFilter f;
    EXPECT_EQ(f.configured.imu_rate_hz, 0);  // construction leaves the defaults unset
    f.initialize_parameters();
    EXPECT_EQ(f.epoch_interval_steps, 20u);
    EXPECT_EQ(f.history_interval_steps, 5u);
    EXPECT_EQ(f.defaults.imu_rate_hz, 100);
    EXPECT_EQ(f.configured.adaptive_filter_level, 2);
    EXPECT_EQ(f.in_use.adaptive_lockup_threshold, 15);
}

TEST(FramePose, FromTheSettingsRecord) {
    AidingFrame frame;
    frame.id = 2;
    frame.translation[0] = 1.0f;
    // In rotation format 1 the third element is the yaw angle in radians. It is stored as a float,
    // about 4e-8 off pi/2, hence the 1e-6 tolerance below.
    frame.rotation[2] = static_cast<float>(std::numbers::pi / 2);
    Navigation::FramePose pose = frame_pose_from_aiding_frame(frame);
    EXPECT_TRUE(pose.tracked);
    EXPECT_EQ(pose.translation[0], 1.0);
    EXPECT_NEAR(Navigation::quaternion_to_euler(pose.rotation)[2], std::numbers::pi / 2, 1e-6);
    // Only the format changes; rotation[2] still holds pi/2. Format 2 nevertheless gives a
    // rotation with w equal to 1, so the same numbers are not read as Euler angles.
    frame.rotation_format = 2;
    pose = frame_pose_from_aiding_frame(frame);
    EXPECT_EQ(pose.rotation.w, 1.0);
    EXPECT_TRUE(pose.tracked);
    // An unknown format rejects the whole record: the pose is untracked and even the translation,
    // 1.0 in the record, comes back as zero.
    frame.rotation_format = 7;
    pose = frame_pose_from_aiding_frame(frame);
    EXPECT_FALSE(pose.tracked);
    EXPECT_EQ(pose.translation[0], 0.0);
}

// One row of the level table. The gated flag says whether the level gives the thresholds a
// non-zero power and switches the vibration adaptation on.
struct LevelCase {
    const char* name;
    int level;
    double a, b;
    bool gated;
    double gain;
    double scale;
};

class AdaptiveLevel : public ::testing::TestWithParam<LevelCase> {};

TEST_P(AdaptiveLevel, WritesTheTableIntoEveryRobustThreshold) {
    const LevelCase c = GetParam();
    FilterSettings s = default_filter_settings();
    s.adaptive_filter_level = static_cast<std::uint8_t>(c.level);
    s.adaptive_lockup_threshold = 15.0;  // 15000 ms in the settings file
    apply_adaptive_level_table(s);
    // The power is inversely proportional to the lockup time: 0.2 / 15 is about 0.0133 here, and
    // 30 s would halve it. Levels that are not gated get zero.
    const double power = c.gated ? 0.2 / 15.0 : 0.0;
    // All seven thresholds must get the same triple, so a robust threshold added to the table
    // needs an entry in this list to be covered.
    for (const RobustThreshold& r :
         {s.tilt_robust, s.vehicle_velocity_robust, s.heading_robust, s.position_robust,
          s.velocity_robust, s.magnetometer_robust, s.pressure_robust}) {
        EXPECT_EQ(r.a, c.a);
        EXPECT_EQ(r.b, c.b);
        EXPECT_DOUBLE_EQ(r.power, power);
    }
    EXPECT_EQ(s.vibration_noise_gain, c.gain);
    EXPECT_EQ(s.vibration_noise_scale, c.scale);
    EXPECT_EQ(s.vibration_adaptation_enabled, c.gated ? 1 : 0);
}

// Levels 0 and 4 both write zeros and switch adaptation off. From 1 to 3 the thresholds shrink or
// stay equal while the noise gain grows from 0.005 to 0.015.
INSTANTIATE_TEST_SUITE_P(Levels, AdaptiveLevel,
                         ::testing::Values(LevelCase{"level_0", 0, 0, 0, false, 0, 0},
                                           LevelCase{"level_1", 1, 10, 100, true, 0.005, 1},
                                           LevelCase{"level_2", 2, 3, 10, true, 0.01, 1},
                                           LevelCase{"level_3", 3, 3, 3, true, 0.015, 1},
                                           LevelCase{"level_4", 4, 0, 0, false, 0, 0}),
                         case_name::ByName());

TEST(AdaptiveLevel, PowerOfA15SecondLockupIsAboutOnePercent) {
    FilterSettings s = default_filter_settings();
    apply_adaptive_level_table(s);
    EXPECT_NEAR(s.position_robust.power, 0.0133, 1e-4);
}

TEST(AdaptiveLevel, EpochHandOverAdaptsInUseOnlyAndRewritesTheVerticalGyro) {
    BrantelNavFilter f;
    f.initialize_parameters();
    f.configured.adaptive_filter_level = 0;
    f.configured.vert_gyro_enabled = 0;  // "Vert Gyro Enabled" false in the settings
    // The hand-over works on in_use, so the configured settings are copied into it before each
    // call, and again before the second one below.
    f.in_use = f.configured;
    f.current.filter_mode = 2;
    f.apply_adaptive_level();
    EXPECT_EQ(f.in_use.vibration_adaptation_enabled, 0);
    // The configured block keeps the 1 it had from initialization although its level is now 0,
    // which shows that the table was written to in_use alone.
    EXPECT_EQ(f.configured.vibration_adaptation_enabled, 1);
    EXPECT_EQ(f.configured.adaptive_filter_level, 0);
    // Gravity-tilt aiding follows the mode, whatever the settings said.
    EXPECT_EQ(f.in_use.vert_gyro_enabled, 1);
    EXPECT_EQ(f.live.vibration_time_constant, 15.0);

    f.in_use = f.configured;
    // Set to 1 on purpose, so that the 0 expected below can only come from filter mode 4.
    f.in_use.vert_gyro_enabled = 1;
    f.current.filter_mode = 4;
    f.apply_adaptive_level();
    EXPECT_EQ(f.in_use.vert_gyro_enabled, 0);
}

TEST(AdaptiveLevel, PressureNeedsARecent3dGnssPosition) {
    BrantelNavFilter f;
    f.initialize_parameters();
    // The filter time is 20 s, so a last 3D position at time 0 is 20 s old and the pressure is
    // switched off.
    f.current.step_time_ns = 20'000'000'000;
    f.current.last_3d_position_ns = 0;
    f.apply_adaptive_level();
    EXPECT_EQ(f.in_use.pressure_enabled, 0);

    // A fresh copy is needed because the call above left pressure_enabled at 0 in in_use, and that
    // 0 must not carry over into this case.
    f.in_use = f.configured;
    f.current.last_3d_position_ns = 10'000'000'000;  // exactly 10 s ago: still recent
    f.apply_adaptive_level();
    EXPECT_EQ(f.in_use.pressure_enabled, 1);

    f.in_use = f.configured;
    // One nanosecond older than the limit, which pins the boundary: an age of exactly 10 s passes
    // and anything beyond it does not.
    f.current.last_3d_position_ns = 9'999'999'999;
    f.apply_adaptive_level();
    EXPECT_EQ(f.in_use.pressure_enabled, 0);
}

TEST(DerivedSettings, MethodZeroTakesTheHeadingSourcesFromTheSelector) {
    FilterSettings s = default_filter_settings();
    s.heading_alignment_method = 0;
    // The selector is a bit mask. Bits 4 and 8 switch on the magnetometer and external sources,
    // and without the default's 2 the GNSS velocity source goes off.
    s.heading_alignment_selector = 4 | 8;
    // A heading is given on purpose: method 0 must ignore it and leave initial_heading invalid.
    s.initial_heading_deg = 30.0f;
    derive_configured_settings(s);
    EXPECT_FALSE(s.initial_heading.valid);
    EXPECT_EQ(s.heading_from_gnss_velocity, 0);
    EXPECT_EQ(s.heading_from_magnetometer, 1);
    EXPECT_EQ(s.heading_from_external, 1);
    EXPECT_EQ(s.levelling_enabled, 1);
    EXPECT_EQ(s.init_position_from_gnss, 1);
}

TEST(DerivedSettings, MethodOneKeepsTheGivenHeadingInSinglePrecision) {
    FilterSettings s = default_filter_settings();
    s.heading_alignment_method = 1;
    s.initial_heading_deg = 90.0f;
    derive_configured_settings(s);
    EXPECT_TRUE(s.initial_heading.valid);
    // The exact comparison holds only if the converted angle was rounded to float; pi/2 in double
    // precision differs by about 4e-8 and would fail.
    EXPECT_EQ(s.initial_heading.heading, static_cast<float>(std::numbers::pi / 2));
    EXPECT_EQ(s.initial_heading.sigma, 0.05);
    // The selector still has its default of 2, yet a given heading turns off all three heading
    // sources.
    EXPECT_EQ(s.heading_from_gnss_velocity + s.heading_from_magnetometer + s.heading_from_external,
              0);
}

}  // namespace
}  // namespace brantel_dev
