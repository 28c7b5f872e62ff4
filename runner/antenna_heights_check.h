#pragma once

// Antenna heights given the wrong way up. The lever arms are forward, right, down: an antenna
// on the roof above the IMU has a negative third number. Entered up positive, the settings put
// the antennas below the IMU, and every build then puts its positions twice the antennas'
// height off in the vertical (2.8 m at 1.4 m) while its sigmas, which rest on the settings,
// claim decimetres; in the turns the velocities follow (0.1 m/s at sigmas of 0.02 m/s). The
// receivers' solutions do not show it: the filter places the antennas where the receivers are.
// A vehicle's antennas sit above its IMU to see the sky, so antennas that all sit well below it
// by the settings are read as heights entered up positive. Where the two antennas' heights
// differ, the turned signs tilt the baseline between them the wrong way, and the builds that
// take a heading from the two antennas find it half a turn off: on the base drive with the
// antennas 1.5 and 1.2 m above the IMU given up positive, brantel_gnss_ins_dev's yaw came out
// 172.5 deg off and SARNEX's 139.7 deg off at sigmas under a degree, flagged valid.

#include <array>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "runner/receiver_claims.h"

namespace runner {

// Antennas this far below the IMU by the settings are no antenna mounting seen on a vehicle;
// within it an antenna beside the IMU, or a little below it on a low mast, stands as given.
inline constexpr double antenna_below_imu_limit_m = 0.5;

struct AntennaHeights {
    int antennas = 0;                // antennas the settings place (arms not all zero)
    std::array<double, 2> down_m{};  // each antenna's third number, as given
    // Every antenna placed sits more than `antenna_below_imu_limit_m` below the IMU.
    bool all_below = false;
    // Two antennas whose heights differ by `tilting_height_difference_m` or more.
    bool baseline_tilted = false;
};
// A quarter of a carrier wavelength: the dual-antenna heading search weighs such a height.
inline constexpr double tilting_height_difference_m = 0.05;
AntennaHeights antenna_heights(const nlohmann::json& simulation_settings);

// The warning said before the run of the build named `build_name`, or none.
std::optional<std::string> antennas_below_imu_warning(const AntennaHeights& heights,
                                                      const std::string& build_name);

// What the run flags invalid for the whole run where the antennas sit below the IMU by the
// settings: the positions and velocities, with their warnings in the status word; the attitude
// too where the baseline is tilted and the build takes a heading from the two antennas (every
// build but brantel_dev).
Overclaimed spoiled_by_antennas_below_imu(const AntennaHeights& heights,
                                          const std::string& build_name);

// The cause of the positions flagged: "the antennas' heights set below the IMU in the settings".
std::string antennas_below_imu_cause();

}  // namespace runner
