#pragma once
// Test support: sarnex_1103 run on a generated drive as the campaign runs it (tightly coupled,
// dual-antenna measurements on), its valid yaws judged against the drive's truth.

#include <gtest/gtest.h>

#include <cstddef>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "support/stress_drive.h"
#include "tests/sim/sarnex/plugin/sarnex_drive_run.h"

namespace sarnex_drive {

// A drive written out as a scenario's JSON text.
inline drivegen::Scenario scenario_from_text(const char* json_text) {
    const drivegen::ScenarioLoad load = drivegen::parse_scenario(nlohmann::json::parse(json_text));
    EXPECT_TRUE(load.ok) << load.error;
    return load.scenario;
}

// The cap on the valid yaws beyond three sigma, paired with a floor on the share of outputs
// whose attitude stays valid, so that flagging fewer yaws valid cannot pass.
struct YawBounds {
    std::size_t most_valid_yaws_beyond;
    double least_valid_attitude_percent;
};

inline void expect_campaign_yaws_within(const std::string& what, const drivegen::Scenario& scenario,
                                        const YawBounds& bounds) {
    nlohmann::json settings = lever_arm_settings(scenario);
    settings["Quenby Filter Configuration"] = {{"Dual Antenna Measurements Enabled", 1},
                                               {"GNSS Coupling Tight", 1},
                                               {"Heading Alignment Selector", 3}};
    const DriveRun run = run_through_simload("sarnex_1103", scenario, settings);
    ASSERT_TRUE(run.ok);
    const stress_drive::FlagHonesty h = stress_drive::flag_honesty(run.out, run.truth, 1.0);
    std::cout << "sarnex_1103 " << what << ": " << stress_drive::honesty_line(h) << "\n";
    ASSERT_GT(h.outputs, 0u);
    EXPECT_LE(h.beyond_by_quantity[3], bounds.most_valid_yaws_beyond)
        << "valid yaws beyond three sigma";
    const drivecompare::DriveErrors e = stress_drive::judged_errors(run.out, run.truth, 3.0);
    EXPECT_GE(100.0 * static_cast<double>(e.yaw_deg.count) / static_cast<double>(h.outputs),
              bounds.least_valid_attitude_percent)
        << "share of outputs with a valid attitude, %";
}

}  // namespace sarnex_drive
