// SARNEX on drives that test tight coupling where it matters: 2-Hz receivers with raw
// observations, two antennas with their rows on, and a stretch in which the receivers have no
// fix (3 satellites tracked, a cycle slip among them), the same without GLONASS, and a 15-s
// outage inside the loop of a figure of eight. From 60 s on the solution must hold attitude,
// position and its own reported uncertainty.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <ostream>
#include <string>

#include "tests/sim/sarnex/plugin/sarnex_drive_run.h"

namespace sarnex_drive {
namespace {

constexpr drivecompare::Stretch kJudged{60.0};

drivegen::Scenario without_glonass(drivegen::Scenario scenario) {
    auto& signals = scenario.gnss.raw.signals;
    std::erase_if(signals, [](zeb::data_gnss::GnssSignalId s) {
        return s == zeb::data_gnss::GnssSignalId::GLONASS_G1CA ||
               s == zeb::data_gnss::GnssSignalId::GLONASS_G2C;
    });
    return scenario;
}

struct StressDrive {
    const char* name;
    std::function<drivegen::Scenario()> scenario;
};

const StressDrive kDrives[] = {
    {"ThreeSatellitesAndACycleSlip",
     [] { return example("sarnex_stress_few_satellites.json"); }},
    {"ThreeSatellitesAndACycleSlipWithoutGlonass",
     [] { return without_glonass(example("sarnex_stress_few_satellites.json")); }},
    {"OutageInsideAFigureOfEightLoop", [] { return example("sarnex_stress_outage_in_turn.json"); }},
};

void PrintTo(const StressDrive& drive, std::ostream* os) { *os << drive.name; }

nlohmann::json stress_settings(const drivegen::Scenario& scenario) {
    nlohmann::json settings = lever_arm_settings(scenario);
    settings["Quenby Filter Configuration"]["GNSS Coupling Tight"] = 1;
    settings["Quenby Filter Configuration"]["Dual Antenna Measurements Enabled"] = 1;
    return settings;
}

drivecompare::DriveErrors judged(const std::string& build, const drivegen::Scenario& scenario) {
    const DriveRun run = run_through_simload(build, scenario, stress_settings(scenario));
    EXPECT_TRUE(run.ok);
    return run.ok ? drivecompare::compare_with_truth(run.out, run.truth, kJudged)
                  : drivecompare::DriveErrors{};
}

class SarnexStressDrive : public ::testing::TestWithParam<StressDrive> {};

TEST_P(SarnexStressDrive, HoldsAttitudePositionAndItsOwnUncertainty) {
    // Given the drive, when sarnex_1103 replays it tightly coupled with the dual antenna,
    const drivecompare::DriveErrors e = judged("sarnex_1103", GetParam().scenario());
    std::printf("%s from 60 s:\n%s", GetParam().name, drivecompare::describe(e).c_str());
    // then every output from 60 s on has a valid attitude and position,
    ASSERT_GT(e.outputs, 3000u);
    EXPECT_EQ(e.tilt_deg.count, e.outputs);
    EXPECT_EQ(e.yaw_deg.count, e.outputs);
    EXPECT_EQ(e.horizontal_m.count, e.outputs);
    // the attitude stays within a few tenths of a degree and ends on the true heading,
    EXPECT_LE(e.tilt_deg.rms, 0.3);
    EXPECT_LE(e.yaw_deg.rms, 0.5);
    EXPECT_LE(e.yaw_deg.last, 0.5);
    // the position within a metre,
    EXPECT_LE(e.horizontal_m.rms, 1.0);
    EXPECT_LE(e.vertical_m.rms, 1.0);
    // and the reported position uncertainty (three sigma) holds nearly every horizontal error.
    EXPECT_GE(e.position_coverage.percent_within_1_sigma(0), 95.0);
    EXPECT_GE(e.position_coverage.percent_within_1_sigma(1), 95.0);
}

INSTANTIATE_TEST_SUITE_P(Drives, SarnexStressDrive, ::testing::ValuesIn(kDrives),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SarnexStressBuilds, BothGiveTheSameSolution) {
    // The two builds share every model: the stress drive through sarnex_1102 reaches exactly
    // what it reaches through sarnex_1103.
    const drivegen::Scenario scenario = kDrives[0].scenario();
    const drivecompare::DriveErrors a = judged("sarnex_1103", scenario);
    const drivecompare::DriveErrors b = judged("sarnex_1102", scenario);
    ASSERT_GT(a.outputs, 0u);
    EXPECT_EQ(a.outputs, b.outputs);
    EXPECT_EQ(a.horizontal_m.rms, b.horizontal_m.rms);
    EXPECT_EQ(a.vertical_m.rms, b.vertical_m.rms);
    EXPECT_EQ(a.tilt_deg.rms, b.tilt_deg.rms);
    EXPECT_EQ(a.yaw_deg.rms, b.yaw_deg.rms);
    EXPECT_EQ(a.yaw_deg.last, b.yaw_deg.last);
}

}  // namespace
}  // namespace sarnex_drive
