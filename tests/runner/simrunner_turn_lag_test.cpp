// Given generated drives whose truth the motion check must tell, when simrunner replays them
// with brantel_gnss_ins_dev, then a clean drive with 1-Hz receivers and few turns keeps its
// outputs (no clock warning), and antennas 1.6-2 m ahead of the IMU with the settings' lever
// arms left at zero are warned about by the arms, with the positions flagged invalid.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "runner/process_runner.h"
#include "support/case_name.h"
#include "turn_lag_scenarios.h"
#include "zebdata/zeb_data.h"

namespace simrunner_turn_lag_test {

using case_name::PrintTo;
using runner_test::fresh_dir;
using runner_test::run_process;
using runner_test::write_text;

using turn_lag_scenarios::antennas_ahead;
using turn_lag_scenarios::one_hz_few_turns;

struct Case {
    const char* name;
    std::string scenario;
    bool arms_given;
    // What the run must say, and must not.
    const char* says;
    const char* never_says;
    // The share of the outputs from the first valid one on (the alignment over) whose
    // position, velocity and attitude are all valid.
    double least_valid_percent;
    double most_valid_percent;
};

double valid_after_alignment_percent(const ZEB_Data& out) {
    const auto& positions = out.filter_position_llh.samples;
    const auto& velocities = out.filter_velocity_ned.samples;
    const auto& attitudes = out.filter_euler_angles.samples;
    std::size_t after = 0, valid = 0;
    for (std::size_t k = 0; k < positions.size() && k < velocities.size() && k < attitudes.size();
         ++k) {
        const bool all = positions[k].second.valid_flags != 0 &&
                         velocities[k].second.valid_flags != 0 &&
                         attitudes[k].second.valid_flags != 0;
        if (after == 0 && !all) continue;
        ++after;
        if (all) ++valid;
    }
    return after == 0 ? 0.0 : 100.0 * static_cast<double>(valid) / static_cast<double>(after);
}

class SimrunnerTurnLag : public ::testing::TestWithParam<Case> {};

TEST_P(SimrunnerTurnLag, TellsTheClockFromTheArms) {
    const Case& c = GetParam();
    const auto dir = fresh_dir(std::string("turn_lag_") + c.name);
    const nlohmann::json scenario = nlohmann::json::parse(c.scenario);
    write_text(dir / "scenario.json", scenario.dump());
    const auto made =
        run_process(DRIVEGEN_PROGRAM, {"scenario.json", "drive.bin", "truth.csv"}, dir);
    ASSERT_EQ(made.exit_code, 0) << made.err;
    nlohmann::json arms = nlohmann::json::object();
    if (c.arms_given) {
        arms["GNSS Antenna 1"] = scenario["gnss"]["antennas"][0]["lever_arm_m"];
        arms["GNSS Antenna 2"] = scenario["gnss"]["antennas"][1]["lever_arm_m"];
    }
    const double period_ns = 1e9 / scenario["gnss"]["rate_hz"].get<double>();
    const nlohmann::json settings = {
        {"zeb_input_binary_filename", "drive.bin"},
        {"zeb_output_binary_filename", "out.bin"},
        {"simulation_settings",
         {{"Simulation Configuration",
           {{"Output Data Rate Hz", 10}, {"Gnss Sampling Period ns", period_ns}}},
          {"Sensor Configuration", arms},
          {"Quenby Filter Configuration",
           {{"GNSS Position Measurements Enabled", true},
            {"GNSS Velocity Measurements Enabled", true},
            {"Heading Alignment Method", 1},
            {"Initial Heading", scenario["start"]["heading_deg"]}}}}}};
    write_text(dir / "settings.json", settings.dump());

    const auto result = run_process(SIMRUNNER_PROGRAM, {"settings.json"}, dir);

    ASSERT_EQ(result.exit_code, 0) << result.err;
    const std::string said = result.out + result.err;
    EXPECT_NE(said.find(c.says), std::string::npos) << said;
    EXPECT_EQ(said.find(c.never_says), std::string::npos) << said;
    ZEB_Data out;
    ASSERT_TRUE(out.load_binary_file((dir / "out.bin").string(), nullptr));
    const double valid_percent = valid_after_alignment_percent(out);
    EXPECT_GE(valid_percent, c.least_valid_percent);
    EXPECT_LE(valid_percent, c.most_valid_percent);
}

INSTANTIATE_TEST_SUITE_P(
    Drives, SimrunnerTurnLag,
    ::testing::Values(
        // Before the lag was weighed against its spread: "the device's time stamps run 0.070 s
        // ahead of the receivers' GPS time", velocity and attitude flagged for the whole run.
        Case{"one_hz_receivers_few_turns", one_hz_few_turns, true, "Simulation complete.",
             "time stamps run", 95.0, 100.0},
        // Before: "the device's time stamps run 0.188 s ahead of GPS time", the positions left
        // valid 1.7-2.1 m off "(the positions stay within their sigmas at a lag this short)".
        Case{"lever_arms_left_at_zero", antennas_ahead(), false,
             "the antennas' lever arms are left at zero in the settings",
             "stay within their sigmas", 0.0, 0.0}),
    case_name::ByName());

}  // namespace simrunner_turn_lag_test
