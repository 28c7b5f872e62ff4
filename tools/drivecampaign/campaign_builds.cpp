/*
 * Holds the fixed table of the builds a campaign replays and turns a drawn drive's scenario into
 * the JSON settings each one takes. A caller walks the table or looks an entry up by key, then
 * hands it with the scenario to campaign_settings, which picks the settings by that key. The
 * settings share one yaw reader and one lever-arm helper, and differ in whether the arms are
 * turned by the yaw or the yaw goes along as a matrix.
 */
#include "tools/drivecampaign/campaign_builds.h"

#include <cmath>
#include <numbers>

namespace drivecampaign {
namespace {

using nlohmann::json;

constexpr double kRadiansPerDegree = std::numbers::pi / 180.0;

// A lever arm of the vehicle's axes in those of an IMU turned by `yaw_deg` about its down axis.
json in_imu_axes(const json& arm, double yaw_deg) {
    // At a yaw of 90 deg c is 0 and s is 1, so an arm of (1, 0) becomes (0, -1): what lies ahead
    // of the vehicle lies to the left of an IMU turned right. The third number stays, as the turn
    // is about that axis. Rounding to 1e-6 drops the tiny residue cos leaves at 90 deg.
    const double c = std::cos(yaw_deg * kRadiansPerDegree),
                 s = std::sin(yaw_deg * kRadiansPerDegree);
    const double x = arm[0], y = arm[1];
    return {std::round(1e6 * (c * x + s * y)) / 1e6, std::round(1e6 * (-s * x + c * y)) / 1e6,
            arm[2]};
}

json lever_arms(const json& scenario, double imu_yaw_deg) {
    // The scenario must hold at least two antennas, as nothing is checked here. The JSON library
    // takes a brace list made only of string-led pairs for an object, so the result has the
    // antenna names as its keys.
    const json& antennas = scenario["gnss"]["antennas"];
    return {{"GNSS Antenna 1", in_imu_axes(antennas[0]["lever_arm_m"], imu_yaw_deg)},
            {"GNSS Antenna 2", in_imu_axes(antennas[1]["lever_arm_m"], imu_yaw_deg)}};
}

// "Sensor2Vehicle Sim": the IMU's axes into the vehicle's, nine numbers row by row.
json sensor_to_vehicle_rows(double yaw_deg) {
    // The inverse turn of in_imu_axes: at 90 deg the rows are 0 -1 0, 1 0 0, 0 0 1, which take the
    // IMU's (1, 0, 0) to the vehicle's (0, 1, 0).
    const double c = std::round(1e9 * std::cos(yaw_deg * kRadiansPerDegree)) / 1e9,
                 s = std::round(1e9 * std::sin(yaw_deg * kRadiansPerDegree)) / 1e9;
    return {c, -s, 0.0, s, c, 0.0, 0.0, 0.0, 1.0};
}

json brantel_gnss_ins_settings(const json& scenario, bool dual_antenna) {
    // A scenario without a rate counts as 5 Hz, a period of 200000000 ns. The period is rounded
    // because a rate such as 3 Hz gives no whole number.
    const double rate_hz = scenario["gnss"].value("rate_hz", 5.0);
    return {{"Simulation Configuration",
             {{"Output Data Rate Hz", 10}, {"Gnss Sampling Period ns", std::round(1e9 / rate_hz)}}},
            {"Sensor Configuration", lever_arms(scenario, imu_yaw_in_vehicle_deg(scenario))},
            {"Quenby Filter Configuration",
             {{"GNSS Position Measurements Enabled", true},
              {"GNSS Velocity Measurements Enabled", true},
              {"Dual Antenna Measurements Enabled", dual_antenna},
              {"Enable Tight Coupling", true},
              // 1 the dual antenna, 2 the GNSS course (docs/simrunner.md).
              {"Heading Alignment Selector", dual_antenna ? 3 : 2}}}};
}

json brantel_dev_settings(const json& scenario) {
    return {{"Sensor Configuration", lever_arms(scenario, imu_yaw_in_vehicle_deg(scenario))},
            {"Quenby Filter Configuration",
             {{"GNSS Position Measurements Enabled", true},
              {"GNSS Velocity Measurements Enabled", true},
              {"Heading Alignment Selector", 2}}}};
}

json sarnex_settings(const json& scenario) {
    // The arms stay in the vehicle's axes here, hence the yaw of 0: the mounting goes in the
    // matrix below, and turning the arms as well would count it twice.
    json sensors = lever_arms(scenario, 0.0);
    const double yaw = imu_yaw_in_vehicle_deg(scenario);
    if (yaw != 0.0) sensors["Sensor2Vehicle Sim"] = sensor_to_vehicle_rows(yaw);
    return {{"Sensor Configuration", sensors},
            {"Quenby Filter Configuration",
             {{"GNSS Coupling Tight", 1},
              // 1 the dual-antenna baseline, 2 the GNSS velocity (docs/sarnex.md).
              {"Heading Alignment Selector", 3},
              {"Dual Antenna Measurements Enabled", 1}}}};
}

}  // namespace

// The table's order is the order of the report's rows and columns. The entries live in a static
// vector, so pointers to them stay good until the program ends.
const std::vector<CampaignBuild>& campaign_builds() {
    static const std::vector<CampaignBuild> builds = {
        {"brantel_gnss_ins_dev_dual", "brantel_gnss_ins_dev (dual antenna)", "brantel_gnss_ins_dev",
         3.0, true},
        {"brantel_gnss_ins_dev_course", "brantel_gnss_ins_dev (heading from the course)",
         "brantel_gnss_ins_dev", 3.0, true},
        {"brantel_dev", "brantel_dev", "brantel_dev", 1.0, true},
        {"sarnex_1103", "sarnex_1103", "sarnex_1103", 3.0, false},
    };
    return builds;
}

// Null for a key the table lacks, so callers have to test the result.
const CampaignBuild* campaign_build(const std::string& key) {
    for (const CampaignBuild& b : campaign_builds())
        if (key == b.key) return &b;
    return nullptr;
}

nlohmann::json campaign_settings(const CampaignBuild& build, const nlohmann::json& scenario) {
    const std::string key = build.key;
    if (key == "brantel_gnss_ins_dev_dual") return brantel_gnss_ins_settings(scenario, true);
    if (key == "brantel_gnss_ins_dev_course") return brantel_gnss_ins_settings(scenario, false);
    if (key == "brantel_dev") return brantel_dev_settings(scenario);
    // Each key not matched above ends here, so a new table entry needs its own branch unless these
    // settings suit it.
    return sarnex_settings(scenario);
}

double imu_yaw_in_vehicle_deg(const nlohmann::json& scenario) {
    // value() returns a copy, which the reference keeps alive to the end of the function. A
    // scenario without an IMU or without a mounting gives 0.
    const json& imu = scenario.value("imu", json::object());
    if (!imu.contains("sensor_to_vehicle")) return 0.0;
    return imu["sensor_to_vehicle"].value("yaw_deg", 0.0);
}

}  // namespace drivecampaign
