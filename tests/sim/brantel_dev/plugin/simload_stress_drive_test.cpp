// Given the stress drives (2-Hz receivers with raw observations of both antennas; a 10-s window
// of three satellites and a cycle slip, with and without GLONASS; a 15-s outage inside a turn),
// when simload replays each through brantel_dev, which aids with the receivers' solutions alone,
// then from 60 s on attitude and position keep the stress limits and the horizontal errors lie
// within three of the filter's own sigmas. Every output is valid but the 36 at the receivers'
// return after the outage in the turn, which the correction not yet fed into the outputs
// withholds: 31 of them lay beyond three sigma (east velocity up to 5.7 of its sigmas, east
// position up to 4.3), the other 5 at 2.7-3.0 sigmas as the correction went in.
#include <gtest/gtest.h>

#include <iostream>
#include <string>

#include "runner/process_runner.h"
#include "support/case_name.h"
#include "support/loader_replay.h"
#include "support/stress_drive.h"

namespace {

class BrantelDevStressDrive : public ::testing::TestWithParam<stress_drive::Scenario> {};

TEST_P(BrantelDevStressDrive, KeepsTheStressLimits) {
    const std::string path = std::string(ZEB_SCENARIO_DIR) + "/" + GetParam().file;
    const nlohmann::json scenario = nlohmann::json::parse(runner_test::read_text(path));
    const loader_replay::Replay run =
        loader_replay::replay(DRIVEGEN_PROGRAM, {SIMLOAD_PROGRAM, BRANTEL_DEV_PLUGIN_PATH}, path,
                              stress_drive::brantel_settings(scenario),
                              std::string("brantel_dev_stress_") + GetParam().name);
    ASSERT_TRUE(run.ok) << run.error;
    const drivecompare::DriveErrors e = stress_drive::judged_errors(run.out, run.truth, 1.0);
    std::cout << "brantel_dev " << GetParam().name << ": " << stress_drive::figures_line(e) << "\n";
    stress_drive::Limits limits;
    // The 36 the unfed correction holds at the receivers' return (above): 31 beyond three sigma.
    if (GetParam().name == std::string("outage_in_turn")) limits.withheld_outputs = 36;
    stress_drive::expect_within_limits(e, limits);
}

INSTANTIATE_TEST_SUITE_P(Drives, BrantelDevStressDrive,
                         ::testing::ValuesIn(stress_drive::scenarios), case_name::ByName());

}  // namespace
