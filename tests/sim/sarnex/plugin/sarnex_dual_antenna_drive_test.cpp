// Both SARNEX builds run by the plug-in loader program on a generated two-antenna drive at rest,
// started with a heading 40° off: at rest neither the receivers' velocity nor the accelerations
// show the heading, so only the dual-antenna rows of the GNSS engine can pull it to the truth.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/sim/sarnex/plugin/sarnex_drive_run.h"

namespace sarnex_drive {
namespace {

constexpr double kWrongBy_deg = 40.0;

drivegen::Scenario at_rest() {
    drivegen::Scenario scenario = example("sarnex_drive_90s.json");
    drivegen::Segment rest;
    rest.kind = drivegen::Segment::Kind::stationary;
    rest.duration_s = 90.0;
    scenario.segments = {rest};
    return scenario;
}

nlohmann::json wrong_heading_settings(const drivegen::Scenario& scenario, bool dual_antenna) {
    nlohmann::json settings = lever_arm_settings(scenario);
    auto& filter = settings["Quenby Filter Configuration"];
    filter["Heading Alignment Method"] = 1;
    filter["Initial Heading"] =
        scenario.start.heading_rad * 180.0 / 3.141592653589793 + kWrongBy_deg;
    filter["Dual Antenna Measurements Enabled"] = dual_antenna ? 1 : 0;
    return settings;
}

std::size_t fixed_outputs(const ZEB_Data& out) {
    std::size_t fixed = 0;
    for (const auto& [t, status] : out.filter_gnss_dual_antenna_status.samples) {
        fixed +=
            status.fix_type == static_cast<std::uint8_t>(
                                   zeb::data_filter::GnssDualAntennaStatus::FixType::FIX_DA_FIXED);
    }
    return fixed;
}

class SarnexDualAntennaDrive : public ::testing::TestWithParam<std::string> {};

TEST_P(SarnexDualAntennaDrive, DualAntennaRowsPullAWrongStartHeadingToTheTruth) {
    // Given two antennas 1.1 m apart at rest and a start heading 40° off,
    const drivegen::Scenario scenario = at_rest();
    // when the build replays the drive without and with its dual-antenna rows,
    const DriveRun without =
        run_through_simload(GetParam(), scenario, wrong_heading_settings(scenario, false));
    const DriveRun with =
        run_through_simload(GetParam(), scenario, wrong_heading_settings(scenario, true));
    ASSERT_TRUE(without.ok && with.ok);
    const auto late_without =
        drivecompare::compare_with_truth(without.out, without.truth, {80, 90});
    const auto late_with = drivecompare::compare_with_truth(with.out, with.truth, {80, 90});
    std::printf("%s yaw error over the last 10 s: %.2f deg without, %.2f deg with the rows\n",
                GetParam().c_str(), late_without.yaw_deg.max, late_with.yaw_deg.max);
    // then the engine fixes its L1 ambiguities in both runs (the filter's switch only decides
    // whether its rows go in),
    EXPECT_GT(fixed_outputs(without.out), 1000u);
    EXPECT_GT(fixed_outputs(with.out), 1000u);
    // without the rows the heading stays as wrong as it started,
    EXPECT_GT(late_without.yaw_deg.max, kWrongBy_deg - 2.0);
    // with them the filter takes the heading most of the way to the truth, while position and
    // level stay where they were (at rest a turned baseline looks the same as antenna lever-arm
    // errors across it, so part of the 40° goes into those estimates at first),
    EXPECT_EQ(late_with.yaw_deg.count, late_with.outputs);
    EXPECT_LT(late_with.yaw_deg.max, 0.2 * kWrongBy_deg);
    EXPECT_LT(late_with.tilt_deg.max, 0.2);
    EXPECT_LT(late_with.horizontal_m.max, 1.0);
    // and with the lever arms held as configured the rows alone bring it within a few degrees.
    nlohmann::json held_arms = wrong_heading_settings(scenario, true);
    held_arms["Quenby Filter Configuration"]["Antenna Offset Error Tracking Enabled"] = false;
    const DriveRun held = run_through_simload(GetParam(), scenario, held_arms);
    ASSERT_TRUE(held.ok);
    const auto late_held = drivecompare::compare_with_truth(held.out, held.truth, {80, 90});
    std::printf("%s yaw error over the last 10 s with the lever arms held: %.2f deg\n",
                GetParam().c_str(), late_held.yaw_deg.max);
    EXPECT_LT(late_held.yaw_deg.max, 0.1 * kWrongBy_deg);
}

INSTANTIATE_TEST_SUITE_P(Builds, SarnexDualAntennaDrive,
                         ::testing::Values("sarnex_1103", "sarnex_1102"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace sarnex_drive
