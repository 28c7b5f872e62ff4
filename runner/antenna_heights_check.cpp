/*
 * Detects antenna lever arms that all lie below the IMU, a sign of heights entered up positive.
 * The settings are first condensed into an AntennaHeights; the warning text and the set of spoiled
 * outputs are then both derived from it and the build name through one shared test, so they agree
 * on whether the attitude suffers too.
 */
#include "runner/antenna_heights_check.h"

#include <cmath>

#include "runner/antenna_residuals.h"
#include "runner/clock_lag_flags.h"

namespace runner {

AntennaHeights antenna_heights(const nlohmann::json& simulation_settings) {
    AntennaHeights heights;
    bool all_below = true;
    for (int receiver = 1; receiver <= 2; ++receiver) {
        const NedVector arm = antenna_arm_m(simulation_settings, receiver);
        if (!arm_given(arm)) continue;
        // The index is the number of arms found so far, so down_m is filled from the front without
        // gaps.
        heights.down_m[static_cast<std::size_t>(heights.antennas)] = arm[2];
        ++heights.antennas;
        // Down is positive, so a larger third number lies lower; one antenna at or above the limit
        // clears the flag for good.
        all_below = all_below && arm[2] > antenna_below_imu_limit_m;
    }
    // With no arm given all_below is still true from its start, so the count has to be checked as
    // well.
    heights.all_below = heights.antennas > 0 && all_below;
    heights.baseline_tilted =
        heights.antennas == 2 &&
        std::fabs(heights.down_m[0] - heights.down_m[1]) >= tilting_height_difference_m;
    return heights;
}

namespace {

// Two equal heights with the wrong sign still leave the baseline level, so the attitude suffers
// only when they differ enough.
bool attitude_spoiled(const AntennaHeights& heights, const std::string& build_name) {
    return heights.all_below && heights.baseline_tilted && build_name != "brantel_dev";
}

}  // namespace

std::optional<std::string> antennas_below_imu_warning(const AntennaHeights& heights,
                                                      const std::string& build_name) {
    if (!heights.all_below) return std::nullopt;
    const bool attitude = attitude_spoiled(heights, build_name);
    std::string where = "\"GNSS Antenna 1\"";
    std::string below = arm_metres(heights.down_m[0]);
    if (heights.antennas == 2) {
        where = "\"GNSS Antenna 1\" and \"GNSS Antenna 2\"";
        below += " and " + arm_metres(heights.down_m[1]);
    }
    // A height of 1.5 m entered as 1.5 instead of -1.5 moves the antenna by 3 m, hence twice the
    // height.
    return "the settings put " + where + " " + below +
           " below the IMU (the lever arms are forward, right, down: an antenna above the IMU "
           "has a negative third number); a vehicle's antennas sit above its IMU, so the heights "
           "read as entered up positive, which puts the positions twice the antennas' height "
           "off in the vertical at sigmas of decimetres" +
           (attitude ? std::string(", and tilts the baseline between the antennas, of different "
                                   "heights, the wrong way, which turns the heading taken from "
                                   "them up to half a turn off: the position, velocity and "
                                   "attitude outputs")
                     : std::string(": the position and velocity outputs")) +
           " are flagged invalid for the whole run; give the heights as negative numbers";
}

Overclaimed spoiled_by_antennas_below_imu(const AntennaHeights& heights,
                                          const std::string& build_name) {
    if (attitude_spoiled(heights, build_name)) return spoiled_by_misplaced_arms(build_name);
    Overclaimed spoiled;
    // Also reached when the antennas are not all below: all_below is then false and neither output
    // is marked.
    spoiled.positions = spoiled.velocities = heights.all_below;
    return spoiled;
}

std::string antennas_below_imu_cause() {
    return "the antennas' heights set below the IMU in the settings";
}

}  // namespace runner
