// Given a recording that starts while the vehicle backs at a steady speed and brakes about ten
// seconds in, when brantel_dev replays it with its heading from the GNSS course, then no yaw
// flagged valid lies beyond three of its sigmas and 2 deg off the truth, and once the vehicle
// drives forward its outputs are flagged valid again. The course of a vehicle backing is half a
// turn off its heading, and nothing in a straight at a steady speed tells it from driving
// forward: the outputs wait for 10 s of receiver velocities that agree with the filter, and a
// braking that starts just before those 10 s are over let them out valid, the yaw 179 deg off,
// until the receivers' velocities contradicted the heading.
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

namespace {

using case_name::PrintTo;
using drive_segments::accelerate;
using drive_segments::segment;
using drive_segments::turn;
using drivecompare::Quantity;

constexpr double kMisleadingYawDeg = 2.0;
constexpr double kRecordingStartsS = 6.0;
// From here on the vehicle has driven forward for some 10 s on a straight and into a turn.
constexpr double kForwardJudgedFromS = 50.0;
constexpr double kValidForwardPercent = 95.0;

struct BackingStart {
    const char* name;
    double backing_m_s;
    double steady_backing_s;  // from 5 s into the drive; the braking follows
};

const nlohmann::json kLeverArm1 = {1.0, 0.2, -1.35};
const nlohmann::json kLeverArm2 = {-1.0, 0.15, -1.35};

nlohmann::json backing_drive(const BackingStart& b) {
    return {{"name", b.name},
            {"seed", 815},
            {"start",
             {{"latitude_deg", 39.0},
              {"longitude_deg", 138.3},
              {"height_m", 100.0},
              {"heading_deg", 20.0},
              {"gps_week", 2350},
              {"time_of_week_s", 300000.0}}},
            {"imu",
             {{"accel_bias_m_s2", {0.002, -0.003, -0.003}},
              {"gyro_bias_rad_s", {-1.8e-5, 2.5e-5, -3.4e-5}},
              {"accel_noise_m_s_per_sqrt_s", 0.001},
              {"gyro_noise_rad_per_sqrt_s", 5e-5}}},
            {"gnss",
             {{"rate_hz", 5},
              {"horizontal_noise_m", 0.5},
              {"vertical_noise_m", 0.9},
              {"velocity_noise_m_s", 0.03},
              {"antennas", {{{"lever_arm_m", kLeverArm1}}, {{"lever_arm_m", kLeverArm2}}}}}},
            {"recorder", {{"imu_rate_hz", 100}, {"starts_at_s", kRecordingStartsS}}},
            {"segments",
             {segment("static", 2.0), accelerate(3.0, -b.backing_m_s),
              segment("constant_speed", b.steady_backing_s), accelerate(3.0, 0.0),
              segment("static", 2.5), accelerate(8.0, 10.0), segment("constant_speed", 10.0),
              turn(10.0, 6.0), accelerate(4.0, 0.0), segment("static", 5.0)}}};
}

nlohmann::json brantel_dev_settings() {
    return {
        {"Sensor Configuration", {{"GNSS Antenna 1", kLeverArm1}, {"GNSS Antenna 2", kLeverArm2}}},
        {"Quenby Filter Configuration",
         {{"GNSS Position Measurements Enabled", true},
          {"GNSS Velocity Measurements Enabled", true},
          {"Heading Alignment Selector", 2}}}};
}

struct BackingFigures {
    std::size_t misleading_yaws = 0;  // valid, beyond three sigma and `kMisleadingYawDeg` off
    double worst_misleading_yaw_deg = 0.0;
    std::size_t forward_outputs = 0;
    std::size_t forward_valid = 0;  // position, velocity and attitude all flagged valid
};

BackingFigures judge(const ZEB_Data& out, const drivegen::TruthFile& truth) {
    BackingFigures f;
    for (const drivecompare::OutputReading& r : drivecompare::read_outputs(out, truth, {})) {
        const auto& yaw = r[Quantity::yaw];
        const double off = std::fabs(std::remainder(yaw.error[0], 360.0));
        if (yaw.valid && yaw.sigma_present && off > 3.0 * yaw.sigma[0] && off > kMisleadingYawDeg) {
            ++f.misleading_yaws;
            f.worst_misleading_yaw_deg = std::max(f.worst_misleading_yaw_deg, off);
        }
        if (r.t_s >= kForwardJudgedFromS) {
            ++f.forward_outputs;
            const bool all_valid =
                r[Quantity::position].valid && r[Quantity::velocity].valid && yaw.valid;
            f.forward_valid += all_valid ? 1 : 0;
        }
    }
    return f;
}

class CourseTakenBacking : public ::testing::TestWithParam<BackingStart> {};

TEST_P(CourseTakenBacking, NoYawHalfATurnOffFlaggedValidAndForwardDrivingValid) {
    const BackingStart& b = GetParam();
    const loader_replay::GeneratedDrive drive(DRIVEGEN_PROGRAM, backing_drive(b),
                                              std::string("course_backing_") + b.name);
    ASSERT_TRUE(drive.ok()) << drive.error();
    const loader_replay::Replay run =
        drive.replay({SIMLOAD_PROGRAM, "brantel_dev"}, brantel_dev_settings(), "course");
    ASSERT_TRUE(run.ok) << run.error;

    const BackingFigures f = judge(run.out, drive.truth());
    const double forward_percent =
        f.forward_outputs == 0
            ? 0.0
            : 100.0 * static_cast<double>(f.forward_valid) / static_cast<double>(f.forward_outputs);
    std::cout << b.name << ": " << f.misleading_yaws << " valid yaws beyond three sigma and "
              << kMisleadingYawDeg << " deg (worst " << f.worst_misleading_yaw_deg << " deg); "
              << forward_percent << " % valid from " << kForwardJudgedFromS << " s\n";
    EXPECT_EQ(f.misleading_yaws, 0u) << "worst " << f.worst_misleading_yaw_deg << " deg off";
    ASSERT_GT(f.forward_outputs, 0u);
    EXPECT_GE(forward_percent, kValidForwardPercent);
}

INSTANTIATE_TEST_SUITE_P(
    BrantelDev, CourseTakenBacking,
    ::testing::Values(BackingStart{"backing_3_m_s_braking_10_2_s_in", 3.0, 11.2},
                      BackingStart{"backing_3_5_m_s_braking_10_s_in", 3.5, 11.0}),
    case_name::ByName());

}  // namespace
