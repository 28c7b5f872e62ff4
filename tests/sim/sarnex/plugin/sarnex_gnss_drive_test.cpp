// Both SARNEX builds run by the plug-in loader program on a generated 90-s drive with raw
// observations: GNSS-aided through the GNSS engine's pseudorange and range-rate rows the solution
// stays within the GNSS noise; a 30-s outage drifts and recovers once the rows return.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/sim/sarnex/plugin/sarnex_drive_run.h"

namespace sarnex_drive {
namespace {

void print(const std::string& what, const drivecompare::DriveErrors& errors) {
    std::printf("%s: %zu outputs, %zu with raw GNSS ranges\n%s", what.c_str(), errors.outputs,
                errors.tightly_coupled, drivecompare::describe(errors).c_str());
}

class SarnexGnssDrive : public ::testing::TestWithParam<std::string> {};

TEST_P(SarnexGnssDrive, TightlyCoupledSolutionStaysWithinTheGnssNoise) {
    // Given the 90-s drive (pseudoranges 0.3 m, Doppler 0.05 Hz, receiver solutions 0.5 m),
    const drivegen::Scenario scenario = example("sarnex_drive_90s.json");
    // when the build replays it with the antennas' lever arms,
    const DriveRun run = run_through_simload(GetParam(), scenario, lever_arm_settings(scenario));
    ASSERT_TRUE(run.ok);
    // then, from the first turn on, nearly every output has the engine's raw ranges in use
    const drivecompare::DriveErrors e =
        drivecompare::compare_with_truth(run.out, run.truth, {25.0, 90.0});
    print(GetParam() + " aided", e);
    EXPECT_GT(e.outputs, 2000u);
    EXPECT_GT(e.tightly_coupled, e.outputs * 9 / 10);
    // and position, velocity and attitude stay within the GNSS noise.
    EXPECT_EQ(e.horizontal_m.count, e.outputs);
    EXPECT_LT(e.horizontal_m.rms, 0.5);
    EXPECT_LT(e.horizontal_m.max, 1.0);
    EXPECT_LT(e.vertical_m.max, 1.0);
    EXPECT_LT(e.velocity_m_s.rms, 0.05);
    EXPECT_LT(e.velocity_m_s.max, 0.15);
    EXPECT_LT(e.tilt_deg.max, 0.2);
    EXPECT_LT(e.yaw_deg.max, 1.0);
}

TEST_P(SarnexGnssDrive, ThirtySecondOutageDriftsAndRecovers) {
    // Given the same drive with the simulation's GNSS outage from 30 s to 60 s,
    const drivegen::Scenario scenario = example("sarnex_drive_90s.json");
    nlohmann::json settings = lever_arm_settings(scenario);
    const double start_s = scenario.start.gps_week * 604800.0 +
                           static_cast<double>(scenario.start.time_of_week_ms) * 1e-3;
    settings["Simulation Configuration"]["GNSS Outage Enabled"] = true;
    settings["Simulation Configuration"]["GNSS Outage Start Time"] = start_s + 30.0;
    settings["Simulation Configuration"]["GNSS Outage Stop Time"] = start_s + 60.0;
    // when the build replays it,
    const DriveRun run = run_through_simload(GetParam(), scenario, settings);
    ASSERT_TRUE(run.ok);
    const auto before = drivecompare::compare_with_truth(run.out, run.truth, {25.0, 30.0});
    const auto during = drivecompare::compare_with_truth(run.out, run.truth, {31.0, 60.0});
    const auto after = drivecompare::compare_with_truth(run.out, run.truth, {70.0, 90.0});
    print(GetParam() + " before the outage", before);
    print(GetParam() + " during the outage", during);
    print(GetParam() + " after the outage", after);
    // then no GNSS row goes in during the outage and the navigator coasts on the IMU: the
    // position drifts away from the aided level but stays that of a coasting navigator,
    EXPECT_EQ(during.tightly_coupled, 0u);
    EXPECT_EQ(during.horizontal_m.count, during.outputs);
    EXPECT_GT(during.horizontal_m.max, 3.0 * before.horizontal_m.max);
    EXPECT_LT(during.horizontal_m.max, 30.0);
    // and once the rows return the solution is back within the GNSS noise.
    EXPECT_GT(after.tightly_coupled, after.outputs * 9 / 10);
    EXPECT_LT(after.horizontal_m.max, 1.0);
    EXPECT_LT(after.vertical_m.max, 1.0);
    EXPECT_LT(after.velocity_m_s.max, 0.15);
}

INSTANTIATE_TEST_SUITE_P(Builds, SarnexGnssDrive, ::testing::Values("sarnex_1103", "sarnex_1102"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace sarnex_drive
