#include "support/stress_drive.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "support/loader_replay.h"

namespace stress_drive {

drivecompare::DriveErrors judged_errors(const ZEB_Data& out, const drivegen::TruthFile& truth,
                                        double reported_sigmas, double from_s, double to_s) {
    return drivecompare::compare_with_truth(out, truth, {from_s, to_s}, {reported_sigmas});
}

std::string figures_line(const drivecompare::DriveErrors& e) {
    char text[320];
    std::snprintf(text, sizeof text,
                  "roll/pitch rms %.3f deg, yaw rms %.3f deg, last yaw %.3f deg, horizontal rms "
                  "%.3f m, vertical rms %.3f m, horizontal within 3 sigma %.1f %% (%zu outputs)",
                  e.tilt_deg.rms, e.yaw_deg.rms, e.yaw_deg.last, e.horizontal_m.rms,
                  e.vertical_m.rms, e.position_coverage.percent_horizontal_within_3_sigma(),
                  e.outputs);
    return text;
}

void expect_within_limits(const drivecompare::DriveErrors& e, const Limits& limits) {
    ::testing::Test::RecordProperty("figures", figures_line(e));
    ASSERT_GT(e.outputs, 0u) << "no output from " << judged_from_s << " s on";
    EXPECT_EQ(e.horizontal_m.count, e.outputs) << "outputs without a valid position";
    EXPECT_EQ(e.position_coverage.count, e.outputs) << "outputs without a valid position sigma";
    EXPECT_EQ(e.yaw_deg.count, e.outputs) << "outputs without a valid attitude";
    EXPECT_LE(e.tilt_deg.rms, limits.tilt_rms_deg) << "roll/pitch rms, deg";
    EXPECT_LE(e.yaw_deg.rms, limits.yaw_rms_deg) << "yaw rms, deg";
    EXPECT_LE(e.yaw_deg.last, limits.last_yaw_deg) << "last yaw error, deg";
    EXPECT_LE(e.horizontal_m.rms, limits.horizontal_rms_m) << "horizontal rms, m";
    EXPECT_LE(e.vertical_m.rms, limits.vertical_rms_m) << "vertical rms, m";
    EXPECT_GE(e.position_coverage.percent_horizontal_within_3_sigma(),
              limits.horizontal_within_3_sigma_percent)
        << "share of horizontal errors within 3 sigma, %";
}

nlohmann::json brantel_settings(const nlohmann::json& scenario) {
    const double rate_hz = scenario["gnss"].value("rate_hz", 5.0);
    return {{"Simulation Configuration",
             {{"Output Data Rate Hz", 10}, {"Gnss Sampling Period ns", std::round(1e9 / rate_hz)}}},
            {"Sensor Configuration", loader_replay::antenna_lever_arms(scenario)},
            {"Quenby Filter Configuration",
             {{"GNSS Position Measurements Enabled", true},
              {"GNSS Velocity Measurements Enabled", true},
              {"Dual Antenna Measurements Enabled", true},
              {"Enable Tight Coupling", true},
              {"Heading Alignment Method", 1},
              {"Initial Heading", scenario["start"]["heading_deg"]}}}};
}

}  // namespace stress_drive
