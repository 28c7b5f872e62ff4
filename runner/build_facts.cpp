/*
 * Holds a fixed table of simulation builds and answers lookups in it by build name, section or
 * key. The table is made once, on the first lookup, and is not changed afterwards. A simulation
 * name is cut down to the build name in its brackets and compared with the records in turn; the
 * record found then tells which settings keys that build looks up. Matching is exact, case and
 * punctuation included. A name or key not in the table gives a null pointer, false or an empty
 * optional, not an error.
 */
#include "runner/build_facts.h"

#include <algorithm>
#include <cstring>

namespace runner {

namespace {

const char* const simulation_section = "Simulation Configuration";
const char* const sensor_section = "Sensor Configuration";
const char* const filter_section = "Quenby Filter Configuration";

// Records are filled by position, in the order BuildFacts declares its fields. A field added or
// moved there must be added or moved here too: neighbouring flags are all bool, so a swap still
// compiles. Fields left off the end keep the struct's defaults.
std::vector<BuildFacts> make_builds() {
    // After the sections: epochs 0.2 s apart, outage times counted from the run's start,
    // uncertainties at 3 sigma, attitude not resting on receiver velocities alone, then true for
    // receiver 2 judging, receivers held to their claims and each residual within its sigmas. The
    // last flag is left off, so an unconfirmed yaw is not given back.
    const BuildFacts brantel_gnss_ins_dev{
        "brantel_gnss_ins_dev",
        {{simulation_section,
          {"Enable Imu Data To Output", "Enable Gnss Data To Output",
           "Enable Differential EKF Data To Output", "Start Time", "Stop Time",
           "Gnss Sampling Period ns", "Output Data Rate Hz", "GNSS Outage Enabled",
           "GNSS Outage Start Time", "GNSS Outage Stop Time"}},
         {sensor_section,
          {"GNSS Antenna 1", "GNSS Antenna 2", "Vehicle Zero-Point Offset", "User Gyro Bias",
           "User Accel Bias"}},
         {filter_section,
          {"Heading Alignment Method",
           "Initial Heading",
           "Heading Alignment Selector",
           "Vert Gyro Enabled",
           "Angular ZUPT Enable",
           "Angular ZUPT Threshold",
           "Wheeled Vehicle Constraint Enable",
           "Dual Antenna Measurements Enabled",
           "Pressure Measurements Enabled",
           "Magnetometer Measurements Enabled",
           "GNSS Velocity Measurements Enabled",
           "GNSS Position Measurements Enabled",
           "Prefer GNSS Pos ECEF",
           "Prefer GNSS Vel ECEF",
           "Enable Tight Coupling",
           "Veh. Velocity Measurements Enabled",
           "Ext. Heading Measurements Enabled",
           "Odometer Measurements Enabled",
           "Antenna Offset Error Tracking Enabled",
           "Wheeled Vehicle Alignment Tracking",
           "Odometer Alignment Tracking",
           "Declination Source",
           "Adaptive Filter Level",
           "Adaptive Filter Lockup Threshold",
           "Adaptive Filter Vibration Enabled",
           "Adaptive Filter Vibration Tau",
           "Adaptive Filter Vibration Position Coefficient",
           "Adaptive Filter Vibration Velocity Coefficient",
           "Aiding Frame 1",
           "Aiding Frame 2",
           "Odometer Scale Factor Tracking",
           "Initial Gyro Bias Uncertainty",
           "Initial Accel Bias Uncertainty",
           "Velocity Random Walk",
           "Position Random Walk",
           "Angle Random Walk",
           "Gyro Bias Random Walk",
           "Accel Bias Random Walk",
           "GP Value 0",
           "GP Value 1",
           "GP Value 2",
           "GP Value 3"}}},
        0.2,
        OutageTimes::seconds_after_start,
        3.0,
        false,
        true,
        true,
        true};
    // The empty period makes this build follow the recording's epochs, and its uncertainty stands
    // for one sigma. All five flags are given: true for attitude from receiver velocities, false
    // for receiver 2 judging and for receivers held to their claims, true for each residual within
    // its sigmas and for the unconfirmed yaw.
    const BuildFacts brantel_dev{
        "brantel_dev",
        {{simulation_section,
          {"Start Time", "Stop Time", "GNSS Outage Enabled", "GNSS Outage Start Time",
           "GNSS Outage Stop Time"}},
         {sensor_section, {"GNSS Antenna 1", "GNSS Antenna 2"}},
         {filter_section,
          {"Heading Alignment Selector", "Heading Alignment Method", "Initial Heading",
           "Vert Gyro Enabled", "Angular ZUPT Enable", "Angular ZUPT Threshold",
           "Magnetometer Measurements Enabled", "GNSS Velocity Measurements Enabled",
           "GNSS Position Measurements Enabled", "Veh. Velocity Measurements Enabled",
           "Ext. Heading Measurements Enabled", "Antenna Offset Error Tracking Enabled",
           "Adaptive Filter Level", "Adaptive Filter Lockup Threshold",
           "Adaptive Filter Vibration Enabled", "Aiding Frame 1", "Aiding Frame 2",
           "Aiding Frame 3"}}},
        std::nullopt,
        OutageTimes::gps_seconds,
        1.0,
        true,
        false,
        false,
        true,
        true};
    // Both sarnex records copy this one list, so a key added here counts as read by sarnex_1103
    // and sarnex_1102 alike.
    const std::vector<BuildFacts::Section> sarnex_sections = {
        {simulation_section,
         {"Start Time", "Stop Time", "GNSS Outage Enabled", "GNSS Outage Start Time",
          "GNSS Outage Stop Time"}},
        {sensor_section,
         {"GNSS Antenna 1", "GNSS Antenna 2", "Odometer Lever Arm", "Vehicle Reference Point",
          "IMU Accel Bias", "IMU Gyro Bias", "Sensor2Vehicle Sim", "IMU Data Transform"}},
        {filter_section,
         {"Heading Alignment Method",
          "Heading Alignment Selector",
          "Initial Heading",
          "ZUPT Enable",
          "ZUPT Threshold",
          "Angular ZUPT Enable",
          "Angular ZUPT Threshold",
          "Vert Gyro Enabled",
          "Wheeled Vehicle Enable",
          "Dual Antenna Measurements Enabled",
          "Speed Measurements Enabled",
          "Pressure Measurements Enabled",
          "Magnetometer Measurements Enabled",
          "Antenna Offset Error Tracking Enabled",
          "Adaptive Filter Level",
          "Adaptive Filter Lockup Threshold",
          "Adaptive Filter Vibration Enabled",
          "Relative Position Frame",
          "Relative Position Coordinates",
          "GNSS Coupling Tight",
          "GNSS Coupling Hybrid",
          "GNSS Coupling Loose",
          "Accel Scale Factor Error Tracking Enabled",
          "Gyro Scale Factor Error Tracking Enabled",
          "Accel Scale Factor Error Uncertainty Init",
          "Gyro Scale Factor Error Uncertainty Init",
          "Accel Scale Factor Error Process Noise",
          "Gyro Scale Factor Error Process Noise",
          "IMU Delay",
          "IMU Accel Scale Factor",
          "IMU Gyro Scale Factor",
          "Exclude RCV 1",
          "Exclude RCV 2",
          "Exclude RCV 3",
          "Exclude GPS",
          "Exclude GLO",
          "Exclude GAL",
          "Force Autonomous",
          "SBAS Disable"}}};
    // The order matters to section_of_key, which stops at the first build that has the key. The
    // sarnex records end at the outage times and so take 3 sigma and false for every flag.
    return {brantel_gnss_ins_dev,
            brantel_dev,
            {"sarnex_1103", sarnex_sections, std::nullopt, OutageTimes::gps_seconds},
            {"sarnex_1102", sarnex_sections, std::nullopt, OutageTimes::gps_seconds}};
}

const std::vector<BuildFacts>& builds() {
    // Built on the first call and constant from then on, so the pointers build_facts hands out
    // into it stay valid while the program runs.
    static const std::vector<BuildFacts> all = make_builds();
    return all;
}

// "SARNEX (sarnex_1103)" gives "sarnex_1103".
std::string build_name_of(const std::string& sim_name) {
    // The last brackets count, so earlier ones in a title are passed over. In "SARNEX
    // (sarnex_1103)" open is 7 and close is 19: substr takes 19 - 7 - 1 = 11 characters from index
    // 8.
    const auto open = sim_name.rfind('(');
    const auto close = sim_name.rfind(')');
    // Without a proper pair of brackets the name is taken whole, so a bare "sarnex_1103" is found
    // too.
    if (open == std::string::npos || close == std::string::npos || close < open) return sim_name;
    return sim_name.substr(open + 1, close - open - 1);
}

}  // namespace

bool BuildFacts::reads_section(const std::string& section) const {
    return std::any_of(sections.begin(), sections.end(),
                       [&](const Section& s) { return section == s.name; });
}

bool BuildFacts::reads(const std::string& section, const std::string& key) const {
    for (const Section& s : sections) {
        // The first section of that name decides: the return below ends the loop whether or not
        // the key is there.
        if (section != s.name) continue;
        return std::any_of(s.keys.begin(), s.keys.end(), [&](const char* k) { return key == k; });
    }
    return false;
}

// The result points into the shared table: callers do not own it, and must test it for null before
// use.
const BuildFacts* build_facts(const std::string& sim_name) {
    const std::string name = build_name_of(sim_name);
    for (const BuildFacts& build : builds()) {
        if (name == build.name) return &build;
    }
    return nullptr;
}

std::vector<std::string> known_build_names() {
    std::vector<std::string> names;
    for (const BuildFacts& build : builds()) names.emplace_back(build.name);
    return names;
}

// "Odometer Lever Arm", for example, is in neither brantel record, so the search goes on to
// sarnex_1103 and gives "Sensor Configuration".
std::optional<std::string> section_of_key(const std::string& key) {
    for (const BuildFacts& build : builds()) {
        for (const BuildFacts::Section& section : build.sections) {
            if (build.reads(section.name, key)) return std::string(section.name);
        }
    }
    return std::nullopt;
}

}  // namespace runner
