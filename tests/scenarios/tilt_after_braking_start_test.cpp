// Given a recording that starts while the vehicle brakes to a stand, then drives off up a climb,
// round a figure of eight and stands again, when brantel_gnss_ins_dev replays it with both
// antennas, then no roll or pitch flagged valid lies beyond three of its sigmas and 2 deg off the
// truth, and most outputs carry a valid roll and pitch. The levelling takes the braking for a
// lean (8-9 deg in pitch under a sigma of 0.3 deg); the accelerometers contradict it through the
// stand, and the receivers' velocities pull it in no faster than that sigma lets them once the
// filter navigates. The filter learns what of the lean they show as an accelerometer bias, so its
// corrected force agrees with its tilt: the verdict was forgotten at full navigation and the
// climb let the pitch out valid 2.2-2.9 deg off at under 0.2 deg.
#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <string>

#include "scenarios/drive_segments.h"
#include "support/case_name.h"
#include "support/loader_replay.h"
#include "tools/drivecompare/output_reading.h"
#include "tools/drivegen/truth_file.h"
#include "zebdata/zeb_data.h"

// Named: the drive tests are compiled as one unit, and the backing drive's lever arms and judge
// are its own.
namespace tilt_after_braking_start {
namespace {

using case_name::PrintTo;
using drive_segments::accelerate;
using drive_segments::climb;
using drive_segments::segment;
using drivecompare::Quantity;

constexpr double kMisleadingTiltDeg = 2.0;
// Just under the 67.8 and 68.7 % of outputs the build flags valid here: the tilt is let out at
// the stand after the climb, where it agrees with the accelerometers.
constexpr double kValidTiltPercent = 67.0;

struct BrakingStart {
    const char* name;
    double speed_m_s;  // braked from, to a stand
    double braking_s;
    double climb_m;  // over 16 s at 9 m/s
    int receiver_rate_hz;
};

const nlohmann::json kLeverArm1 = {1.0, 0.2, -1.35};
const nlohmann::json kLeverArm2 = {-1.0, 0.15, -1.35};

nlohmann::json braking_start_drive(const BrakingStart& b) {
    // Recorded from halfway through the braking, near its peak.
    const double braking_from_s = 8.0;
    return {
        {"name", b.name},
        {"seed", 4711},
        {"start",
         {{"latitude_deg", 47.5},
          {"longitude_deg", 8.4},
          {"height_m", 420.0},
          {"heading_deg", 250.0},
          {"gps_week", 2350},
          {"time_of_week_s", 300000.0}}},
        {"imu",
         {{"accel_bias_m_s2", {0.001, -0.0008, 0.0012}},
          {"gyro_bias_rad_s", {2.2e-5, -1.6e-5, 3.0e-5}},
          {"accel_noise_m_s_per_sqrt_s", 0.001},
          {"gyro_noise_rad_per_sqrt_s", 5e-5}}},
        {"gnss",
         {{"rate_hz", b.receiver_rate_hz},
          {"horizontal_noise_m", 0.5},
          {"vertical_noise_m", 0.8},
          {"velocity_noise_m_s", 0.03},
          {"antennas", {{{"lever_arm_m", kLeverArm1}}, {{"lever_arm_m", kLeverArm2}}}}}},
        {"recorder", {{"imu_rate_hz", 100}, {"starts_at_s", braking_from_s + b.braking_s / 2.0}}},
        {"segments",
         {segment("static", 2.0), accelerate(3.0, b.speed_m_s), segment("constant_speed", 3.0),
          accelerate(b.braking_s, 0.0), segment("static", 8.0), accelerate(4.0, 9.0),
          climb(16.0, b.climb_m), segment("constant_speed", 4.0), accelerate(4.0, 0.0),
          segment("static", 12.0), accelerate(5.0, 10.0), segment("figure_eight", 40.0),
          segment("constant_speed", 5.0), accelerate(4.0, 0.0), segment("static", 10.0)}}};
}

nlohmann::json dual_antenna_settings() {
    return {
        {"Sensor Configuration", {{"GNSS Antenna 1", kLeverArm1}, {"GNSS Antenna 2", kLeverArm2}}},
        {"Quenby Filter Configuration",
         {{"Dual Antenna Measurements Enabled", true},
          {"GNSS Position Measurements Enabled", true},
          {"GNSS Velocity Measurements Enabled", true},
          {"Heading Alignment Selector", 3}}}};
}

struct TiltFigures {
    std::size_t outputs = 0;
    std::size_t valid = 0;
    std::size_t misleading = 0;  // valid, beyond three sigma and `kMisleadingTiltDeg` off
    double worst_misleading_deg = 0.0;
};

TiltFigures judge(const ZEB_Data& out, const drivegen::TruthFile& truth) {
    TiltFigures f;
    for (const drivecompare::OutputReading& r : drivecompare::read_outputs(out, truth, {})) {
        ++f.outputs;
        const auto& tilt = r[Quantity::roll_pitch];
        if (!tilt.valid) continue;
        ++f.valid;
        for (std::size_t axis = 0; axis < 2; ++axis) {
            const double off = std::fabs(tilt.error[axis]);
            if (off > 3.0 * tilt.sigma[axis] && off > kMisleadingTiltDeg) {
                ++f.misleading;
                f.worst_misleading_deg = std::max(f.worst_misleading_deg, off);
                break;
            }
        }
    }
    return f;
}

class TiltAfterBrakingStart : public ::testing::TestWithParam<BrakingStart> {};

TEST_P(TiltAfterBrakingStart, NoTiltLeanedByTheBrakingFlaggedValidOnTheClimb) {
    const BrakingStart& b = GetParam();
    const loader_replay::GeneratedDrive drive(DRIVEGEN_PROGRAM, braking_start_drive(b),
                                              std::string("tilt_braking_start_") + b.name);
    ASSERT_TRUE(drive.ok()) << drive.error();
    const loader_replay::Replay run = drive.replay({SIMLOAD_PROGRAM, "brantel_gnss_ins_dev"},
                                                   dual_antenna_settings(), "dual_antenna");
    ASSERT_TRUE(run.ok) << run.error;

    const TiltFigures f = judge(run.out, drive.truth());
    ASSERT_GT(f.outputs, 0u);
    const double valid_percent =
        100.0 * static_cast<double>(f.valid) / static_cast<double>(f.outputs);
    std::cout << b.name << ": " << f.misleading << " valid roll/pitch beyond three sigma and "
              << kMisleadingTiltDeg << " deg (worst " << f.worst_misleading_deg << " deg); "
              << valid_percent << " % valid\n";
    EXPECT_EQ(f.misleading, 0u) << "worst " << f.worst_misleading_deg << " deg off";
    EXPECT_GE(valid_percent, kValidTiltPercent);
}

INSTANTIATE_TEST_SUITE_P(
    BrantelGnssInsDev, TiltAfterBrakingStart,
    ::testing::Values(BrakingStart{"braking_from_6_8_m_s_up_18_m_at_5_hz", 6.8, 2.0, 18.0, 5},
                      BrakingStart{"braking_from_8_m_s_up_20_m_at_10_hz", 8.0, 2.4, 20.0, 10}),
    case_name::ByName());

}  // namespace
}  // namespace tilt_after_braking_start
