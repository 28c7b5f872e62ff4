#include "runner/antenna_heights_check.h"

#include <cmath>

#include "runner/antenna_residuals.h"

namespace runner {

AntennaHeights antenna_heights(const nlohmann::json& simulation_settings) {
    AntennaHeights heights;
    bool all_below = true;
    for (int receiver = 1; receiver <= 2; ++receiver) {
        const NedVector arm = antenna_arm_m(simulation_settings, receiver);
        if (!arm_given(arm)) continue;
        heights.down_m[static_cast<std::size_t>(heights.antennas)] = arm[2];
        ++heights.antennas;
        all_below = all_below && arm[2] > antenna_below_imu_limit_m;
    }
    heights.all_below = heights.antennas > 0 && all_below;
    return heights;
}

std::optional<std::string> antennas_below_imu_warning(const AntennaHeights& heights) {
    if (!heights.all_below) return std::nullopt;
    std::string where = "\"GNSS Antenna 1\"";
    std::string below = arm_metres(heights.down_m[0]);
    if (heights.antennas == 2) {
        where = "\"GNSS Antenna 1\" and \"GNSS Antenna 2\"";
        below += " and " + arm_metres(heights.down_m[1]);
    }
    return "the settings put " + where + " " + below +
           " below the IMU (the lever arms are forward, right, down: an antenna above the IMU "
           "has a negative third number); a vehicle's antennas sit above its IMU, so the heights "
           "read as entered up positive, which puts the positions twice the antennas' height "
           "off in the vertical at sigmas of decimetres: the position and velocity outputs are "
           "flagged invalid for the whole run; give the heights as negative numbers";
}

Overclaimed spoiled_by_antennas_below_imu(const AntennaHeights& heights) {
    Overclaimed spoiled;
    spoiled.positions = spoiled.velocities = heights.all_below;
    return spoiled;
}

std::string antennas_below_imu_cause() {
    return "the antennas' heights set below the IMU in the settings";
}

}  // namespace runner
