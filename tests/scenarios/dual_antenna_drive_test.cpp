// Given drives generated with two antennas on a known baseline, their raw carrier-phase
// observations and the broadcast ephemerides, when simrunner replays them with GNSS aiding,
// then the dual-antenna engine resolves the vehicle's heading, its status record says so, the
// dual-antenna update pulls a wrong starting heading onto the truth, and a cycle slip mid-drive
// on either receiver is caught without pulling the solution away, also with tight coupling on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>

#include "scenarios/replayed_drive.h"

namespace scenario_test {
namespace {

using FixType = zeb::data_filter::GnssDualAntennaStatus::FixType;

constexpr int dual_antenna_type = 6;
constexpr double epoch_s = 0.2;
// The drive rests this long before it moves: GNSS position and velocity cannot see the heading
// of a vehicle at rest, so until then only the dual-antenna update can mend a wrong one.
constexpr double motion_starts_s = 40.0;
constexpr double drive_ends_s = 92.0;
// A receiver-2 slip mid-drive, on GPS satellite 1, whose L1 C/A double difference is in every
// dual-antenna set of the drive.
constexpr double slip_s = 60.0;
constexpr std::uint32_t slipped_label = 1 | (1 << 8) | (1 << 16);  // GPS, L1 C/A, satellite 1

// GNSS position and velocity aiding, the dual-antenna update on or off, and the alignment
// heading given `heading_error_deg` away from the truth. Unless `tight` asks for them, the
// delta ranges are kept to monitoring, so that the dual-antenna path is judged alone.
nlohmann::json dual_antenna_settings(const nlohmann::json& scenario, bool dual_antenna_on,
                                     double heading_error_deg, bool tight) {
    nlohmann::json f = gnss_aided();
    f["Dual Antenna Measurements Enabled"] = dual_antenna_on;
    f["Enable Tight Coupling"] = tight;
    f["Initial Heading"] = scenario["start"]["heading_deg"].get<double>() + heading_error_deg;
    return f;
}

double wrapped(double angle) { return std::remainder(angle, 2.0 * pi); }

// The truth's yaw at a GPS time (s), from the 10-ms rows.
double truth_yaw(const drivegen::TruthFile& truth, double gps_s) {
    const auto& rows = truth.rows;
    const double k = std::round((gps_s - drive_start_gps_s(truth)) / 0.01);
    const auto i = static_cast<std::size_t>(std::clamp(k, 0.0, double(rows.size() - 1)));
    return rows[i].yaw_deg * deg;
}

// The example dual-antenna drive with its rest stretched, at 80° north: the filter integrates
// without the Earth's rotation and takes that rate into its gyro biases, which holds only where
// the rate lies nearly along the vertical.
// `slipping_receiver` 1 or 2 slips mid-drive; 0 none.
nlohmann::json resting_then_turning(int slipping_receiver) {
    nlohmann::json scenario = dual_antenna_60s();
    scenario["segments"][0]["duration_s"] = motion_starts_s;
    scenario["start"]["latitude_deg"] = 80.0;
    if (slipping_receiver != 0) {
        scenario["gnss"]["raw_observations"]["cycle_slips"] = nlohmann::json::array(
            {{{"time_s", slip_s},
              {"receiver", slipping_receiver},
              {"satellite", "G01"},
              {"cycles", 37}}});
    }
    return scenario;
}

const ReplayedDrive& dual_antenna_run(bool dual_antenna_on, double heading_error_deg,
                                      int slipping_receiver = 0, bool tight = false) {
    const nlohmann::json scenario = resting_then_turning(slipping_receiver);
    const std::string name = std::string("dual_antenna_") + (dual_antenna_on ? "on_" : "off_") +
                             std::to_string(static_cast<int>(heading_error_deg)) + "_slip" +
                             std::to_string(slipping_receiver) + (tight ? "_tight" : "");
    return replay_once(Replay{
        name, scenario, dual_antenna_settings(scenario, dual_antenna_on, heading_error_deg, tight),
        {}});
}

// The GPS time (s) of a status record's epoch: its time of week is single precision, a few
// hundredths of a second coarse this far into the week, so it is brought back onto the epoch.
double status_epoch_gps_s(double drive_start_s, float time_of_week) {
    const double week_start_s = std::floor(drive_start_s / 604800.0) * 604800.0;
    return week_start_s + std::round(double(time_of_week) / epoch_s) * epoch_s;
}

// Given the drive, when it is replayed with the dual-antenna update on, then the status record
// says none before the engine has data, fixed within 30 s and for the rest of the drive, and
// every fixed heading lies within 0.5° of the truth.
TEST(DualAntennaDrive, HeadingIsPublishedNearTheTruthAndTheStatusSaysFixed) {
    const ReplayedDrive& run = dual_antenna_run(true, 10.0);
    ASSERT_EQ(run.exit_code, 0) << run.console_error;
    const auto& statuses = run.out.filter_gnss_dual_antenna_status.samples;
    ASSERT_FALSE(statuses.empty());
    const double start_s = drive_start_gps_s(run.truth);
    EXPECT_EQ(statuses.front().second.fix_type, static_cast<std::uint8_t>(FixType::FIX_NONE));

    double first_fixed_s = -1.0;
    double worst_deg = 0.0;
    std::size_t fixed = 0;
    std::size_t lost_after_fix = 0;
    for (const auto& [t, status] : statuses) {
        if (status.fix_type != static_cast<std::uint8_t>(FixType::FIX_DA_FIXED)) {
            if (first_fixed_s >= 0.0) ++lost_after_fix;
            continue;
        }
        if (first_fixed_s < 0.0) first_fixed_s = t - start_s;
        ++fixed;
        EXPECT_EQ(status.status_flags, 0x7);
        const double truth = truth_yaw(run.truth, status_epoch_gps_s(start_s, status.time_of_week));
        worst_deg = std::max(worst_deg, std::fabs(wrapped(status.heading - truth)) / deg);
    }
    RecordProperty("first_fixed_s", std::to_string(first_fixed_s));
    RecordProperty("worst_fixed_heading_deg", std::to_string(worst_deg));
    ASSERT_GE(first_fixed_s, 0.0) << "never fixed";
    EXPECT_LE(first_fixed_s, 30.0);
    EXPECT_GT(fixed, 100U);
    EXPECT_EQ(lost_after_fix, 0U);
    EXPECT_LT(worst_deg, 0.5);
}

// Given the drive replayed with an alignment heading 10° off, when the dual-antenna update is
// on, then the filter's yaw reaches the truth while the vehicle still rests and stays there
// through the turns; when it is off, the yaw is still about 10° off when the vehicle moves.
TEST(DualAntennaDrive, WrongStartingHeadingIsPulledOntoTheTruthOnlyByTheDualAntennaUpdate) {
    const ReplayedDrive& on = dual_antenna_run(true, 10.0);
    const ReplayedDrive& off = dual_antenna_run(false, 10.0);
    ASSERT_EQ(on.exit_code, 0) << on.console_error;
    ASSERT_EQ(off.exit_code, 0) << off.console_error;
    const auto with = navigation_errors(on);
    const auto without = navigation_errors(off);

    const double resting_on = worst(with, motion_starts_s - 5.0, motion_starts_s, yaw);
    const double moving_on = worst(with, motion_starts_s, drive_ends_s, yaw);
    const double resting_off = worst(without, motion_starts_s - 5.0, motion_starts_s, yaw);
    RecordProperty("yaw_resting_on_deg", std::to_string(resting_on / deg));
    RecordProperty("yaw_moving_on_deg", std::to_string(moving_on / deg));
    RecordProperty("yaw_resting_off_deg", std::to_string(resting_off / deg));
    ASSERT_GE(resting_on, 0.0) << "no attitude output";
    EXPECT_LT(resting_on, 0.5 * deg);
    EXPECT_LT(moving_on, 0.5 * deg);
    EXPECT_GT(resting_off, 9.0 * deg);
}

// Given the drive with receiver 2 slipping 37 cycles on one satellite mid-drive, when it is
// replayed with the dual-antenna update on, then the slipped satellite leaves the double
// differences while its lock is young, comes back with its new integer fixed, the status
// stays fixed and the yaw stays where the clean drive has it.
TEST(DualAntennaDrive, CycleSlipMidDriveIsCaughtAndDoesNotPullTheYawAway) {
    const ReplayedDrive& clean = dual_antenna_run(true, 10.0);
    const ReplayedDrive& slipped = dual_antenna_run(true, 10.0, 2);
    ASSERT_EQ(clean.exit_code, 0) << clean.console_error;
    ASSERT_EQ(slipped.exit_code, 0) << slipped.console_error;
    const double start_s = drive_start_gps_s(slipped.truth);

    // The satellite's dual-antenna records: a gap after the slip, then small residuals again.
    const nlohmann::json* stream = nullptr;
    const auto streams = residual_streams(slipped.residuals, dual_antenna_type);
    for (const auto& entry : streams) {
        if (entry.value("subgroup_label", 0U) == slipped_label) stream = &entry;
    }
    ASSERT_NE(stream, nullptr) << "the slipped satellite was never used";
    const auto& data = (*stream)["data"];
    double last_before_s = -1.0;
    double first_after_s = -1.0;
    double worst_after = 0.0;
    for (std::size_t i = 0; i < data["active"].size(); ++i) {
        const double t = data["external_timestamps_ns"][i].get<double>() * 1e-9 - start_s;
        if (t < slip_s) {
            last_before_s = t;
            continue;
        }
        if (first_after_s < 0.0) first_after_s = t;
        worst_after = std::max(worst_after, std::fabs(data["measurement_errors"][i][0].get<double>()));
    }
    RecordProperty("slipped_satellite_gap_s", std::to_string(first_after_s - last_before_s));
    RecordProperty("slipped_satellite_worst_residual", std::to_string(worst_after));
    ASSERT_GE(first_after_s, 0.0) << "the slipped satellite never came back";
    EXPECT_GE(first_after_s - slip_s, 3.8);
    EXPECT_LT(worst_after, 0.5);

    std::size_t not_fixed = 0;
    for (const auto& [t, status] : slipped.out.filter_gnss_dual_antenna_status.samples) {
        if (t - start_s >= slip_s - 1.0 && status.fix_type != static_cast<std::uint8_t>(FixType::FIX_DA_FIXED))
            ++not_fixed;
    }
    EXPECT_EQ(not_fixed, 0U);

    const auto with_slip = navigation_errors(slipped);
    const auto without_slip = navigation_errors(clean);
    ASSERT_EQ(with_slip.size(), without_slip.size());
    double worst_difference = 0.0;
    for (std::size_t i = 0; i < with_slip.size(); ++i) {
        if (with_slip[i].t_s < slip_s - 1.0) continue;
        worst_difference = std::max(worst_difference, std::fabs(wrapped(with_slip[i].yaw - without_slip[i].yaw)));
    }
    RecordProperty("yaw_difference_after_slip_deg", std::to_string(worst_difference / deg));
    EXPECT_LT(worst(with_slip, slip_s, drive_ends_s, yaw), 0.5 * deg);
    EXPECT_LT(worst_difference, 0.1 * deg);
}

// Given the drive with receiver 1, the primary, slipping 37 cycles mid-drive, when it is replayed
// with tight coupling and the dual-antenna update on, then the slipped satellite's delta ranges
// pause while its lock is young instead of reporting a 7-m jump in range, and yaw and velocity
// stay where the clean drive has them; the wrong starting heading is mended as without tight
// coupling.
TEST(DualAntennaDrive, WithTightCouplingTooAPrimaryReceiverSlipDoesNotPullTheSolutionAway) {
    const ReplayedDrive& clean = dual_antenna_run(true, 10.0, 0, true);
    const ReplayedDrive& slipped = dual_antenna_run(true, 10.0, 1, true);
    ASSERT_EQ(clean.exit_code, 0) << clean.console_error;
    ASSERT_EQ(slipped.exit_code, 0) << slipped.console_error;
    const double start_s = drive_start_gps_s(slipped.truth);

    constexpr int delta_range_type = 5;
    const nlohmann::json* stream = nullptr;
    const auto streams = residual_streams(slipped.residuals, delta_range_type);
    for (const auto& entry : streams) {
        if (entry.value("subgroup_label", 0U) == slipped_label) stream = &entry;
    }
    ASSERT_NE(stream, nullptr) << "the slipped satellite has no delta ranges";
    const auto& data = (*stream)["data"];
    double first_after_s = -1.0;
    double worst_after = 0.0;
    for (std::size_t i = 0; i < data["active"].size(); ++i) {
        const double t = data["external_timestamps_ns"][i].get<double>() * 1e-9 - start_s;
        if (t < slip_s) continue;
        if (first_after_s < 0.0) first_after_s = t;
        worst_after = std::max(worst_after, std::fabs(data["measurement_errors"][i][0].get<double>()));
    }
    RecordProperty("delta_range_pause_s", std::to_string(first_after_s - slip_s));
    RecordProperty("delta_range_worst_after_slip", std::to_string(worst_after));
    ASSERT_GE(first_after_s, 0.0) << "the slipped satellite never came back";
    EXPECT_GE(first_after_s - slip_s, 3.8);
    EXPECT_LT(worst_after, 1.0);  // cycles; the slip itself would be 37

    const auto with_slip = navigation_errors(slipped);
    const auto without_slip = navigation_errors(clean);
    ASSERT_EQ(with_slip.size(), without_slip.size());
    double yaw_difference = 0.0;
    double speed_difference = 0.0;
    for (std::size_t i = 0; i < with_slip.size(); ++i) {
        if (with_slip[i].t_s < slip_s - 1.0) continue;
        yaw_difference = std::max(yaw_difference, std::fabs(wrapped(with_slip[i].yaw - without_slip[i].yaw)));
        for (int axis = 0; axis < 3; ++axis) {
            speed_difference = std::max(speed_difference, std::fabs(with_slip[i].velocity_m_s[axis] -
                                                                    without_slip[i].velocity_m_s[axis]));
        }
    }
    RecordProperty("yaw_difference_after_slip_deg", std::to_string(yaw_difference / deg));
    RecordProperty("velocity_difference_after_slip_m_s", std::to_string(speed_difference));
    EXPECT_LT(yaw_difference, 0.1 * deg);
    EXPECT_LT(speed_difference, 0.01);
    EXPECT_LT(worst(without_slip, motion_starts_s - 5.0, drive_ends_s, yaw), 0.5 * deg);
}

}  // namespace
}  // namespace scenario_test
