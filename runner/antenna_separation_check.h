#pragma once

// Lever arms left at zero, told by where the two receivers are. With both antennas at the IMU
// by the settings, every build puts its positions at the antennas, metres off at sigmas of
// decimetres; the turn-lag check (runner/motion_time_check.h) tells it from the turns, but a
// drive with few of them leaves it unjudged. Two receivers whose solutions stand apart along or
// across the vehicle, epoch after epoch, have antennas that do not sit at one point: a setting
// that puts both at the IMU is then no measurement but a default left in place.

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "runner/receiver_claims.h"
#include "zebdata/zeb_data.h"

namespace runner {

// Where receiver 1's antenna stands from receiver 2's in the vehicle's axes, from the epochs
// both solved at 3 m/s or more (the course of receiver 1 taken as the vehicle's forward axis).
struct AntennaSeparation {
    std::size_t epochs = 0;
    double forward_m = 0.0, right_m = 0.0;
    double sigma_m = 0.0;  // of each mean, from the epochs' scatter
    double length_m() const;
};
AntennaSeparation antenna_separation(const ZEB_Data& in, double start_s, double stop_s);

// Told apart with this many epochs, this far apart and that many sigmas of it.
inline constexpr std::size_t least_separation_epochs = 20;
inline constexpr double least_separation_m = 0.5;
inline constexpr double separation_sigmas_told = 5.0;

// Both antennas left at the IMU by the settings while the receivers stand measurably apart.
bool arms_left_at_zero_by_separation(const AntennaSeparation& separation,
                                     const nlohmann::json& simulation_settings);

// The warning said before the run, or none.
std::optional<std::string> arms_left_at_zero_warning(const AntennaSeparation& separation,
                                                     const nlohmann::json& simulation_settings);

}  // namespace runner
