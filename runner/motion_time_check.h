#pragma once

// The device's time stamps against the receivers' GPS time, told by the motion both record. A
// device clock a fraction of a second off GPS time from the first sample looks, in the order of
// the packets, like the receivers' latency (runner/device_time_check.h reads that order), but
// the two differ in what they do to the motion: a late receiver stamps its solution with the
// GPS time it holds for, so its velocity still turns with the IMU, while a device clock off GPS
// time stamps every IMU sample that much off, and the IMU's turns then come that much before
// or after the receivers' course changes. The receivers' course is that of their antennas:
// an antenna ahead of the IMU turns early by its distance over the speed (0.6 m at 8 m/s:
// 75 ms), so the settings' lever arms are taken into the comparison.

#include <array>
#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "runner/speed_change_lag.h"
#include "zebdata/zeb_data.h"

namespace runner {

// By how much the IMU's turns lag the receivers' course changes, over a span of device time.
struct ImuTurnLag {
    bool judged = false;       // enough turning at speed to tell
    double lag_s = 0.0;        // device time minus GPS time: positive, the stamps run ahead
    std::size_t epochs = 0;    // pairs of receiver epochs at speed
    double explained = 0.0;    // share of the course changes' variance the IMU's turns explain
    std::size_t compared = 0;  // of the pairs at speed, those compared (most_pairs_compared)
    // The spread of the lags found with each stretch of the drive left out in turn.
    double lag_sigma_s = 0.0;
    // How many spreads the fit without a lag lies off the fit at the lag, told by their residuals.
    double lag_spreads_by_fit = 0.0;
    // The same fit with each antenna's forward arm fitted too (arm errors over the speed): how
    // much further forward than the settings put it each antenna turns, and how far off the
    // difference of the two can be.
    std::array<double, 2> arm_error_m{};
    double arm_difference_sigma_m = 0.0;
    // ... and the fit with one arm for both antennas off the fit with an arm each.
    double arm_difference_spreads_by_fit = 0.0;
    bool both_arms = false;  // both receivers turned at speed: their arms' difference is told
    bool arms_left_at_zero = false;  // the settings put both antennas at the IMU
    // The same lag told by the receivers' speed changes against the IMU's forward force.
    SpeedChangeLag speed_changes{};
};

// Compared only at 3 m/s or more, with this many pairs of epochs turning at 3 deg/s or more.
inline constexpr double least_speed_m_s = 3.0;
inline constexpr std::size_t least_turning_epochs = 20;
// At most this many pairs are compared (a recording's pairs taken evenly).
inline constexpr std::size_t most_pairs_compared = 4000;
// Lags searched: the band of latencies a receiver can have, and some.
inline constexpr double largest_lag_s = 0.45;
// The lag's spread is judged by leaving out each of this many stretches of the drive in turn.
inline constexpr std::size_t stretches_left_out = 8;
// A lag this long turns the heading of every build by about a degree in turns.
inline constexpr double warned_lag_s = 0.05;

// A lag stands for something only this many times its spread off zero.
inline constexpr double lag_spreads_told = 3.0;
// The receivers' antennas are off where the settings put them when their courses turn as if
// the two sat this much further apart along the vehicle (and that many times its spread).
inline constexpr double least_arm_difference_m = 0.5;

// What the IMU's turns coming early or late against the receivers' courses tell: nothing, a
// device clock off GPS time, or antennas that sit elsewhere than the settings put them (their
// lead shrinks with speed, and differs between antennas, where a clock's lag does neither).
// A clock's lag stands on the turns or, where they do not tell it, on the speed changes.
enum class TurnLagCause { none, device_clock, lever_arms };
TurnLagCause turn_lag_cause(const ImuTurnLag& lag);

// The clock's lag as the reading that tells it gives it: the turns', else the speed changes'.
double clock_lag_s(const ImuTurnLag& lag);

// The lever arm of each receiver's antenna forward of the IMU (m), as the settings give it
// ("Sensor Configuration", "GNSS Antenna 1" and "GNSS Antenna 2"); 0 where they give none. The
// settings give the arms in the IMU's axes: an IMU turned by `imu_yaw_in_vehicle_deg` in the
// vehicle (its x axis from the vehicle's forward axis) has x cos(yaw) - y sin(yaw) of each arm
// along the vehicle, which is the way the receivers' courses go.
std::array<double, 2> antennas_forward_m(const nlohmann::json& simulation_settings,
                                         double imu_yaw_in_vehicle_deg = 0.0);

// The settings give the IMU's mounting in the vehicle ("Sensor2Vehicle Sim" or "IMU Data
// Transform" under "Sensor Configuration").
bool mounting_given(const nlohmann::json& simulation_settings);

// The lag of the IMU's z rate behind receivers 1 and 2's course rates over [start_s, stop_s]
// (device time for the IMU, GPS time for the receivers).
ImuTurnLag imu_turn_lag(const ZEB_Data& in, double start_s, double stop_s,
                        const std::array<double, 2>& antenna_forward_m);

// The lag over [start_s, stop_s] with the arms the settings give. An IMU the motion shows turned
// in the vehicle (runner/imu_mounting_check.h) with no mounting in the settings leaves the
// arms' axes unknown: the builds told nothing of the mounting take them in the IMU's axes, a
// user may have given the vehicle's. Read in the wrong ones an IMU facing backwards looks like
// antennas metres off or a clock tenths of a second off, so the arms are taken in the axes the
// motion agrees with (the IMU's where neither reading explains it).
ImuTurnLag imu_turn_lag_with_settings(const ZEB_Data& in, double start_s, double stop_s,
                                      const nlohmann::json& simulation_settings);

// The warning of a lag at or beyond `warned_lag_s` that the clock explains, none otherwise.
std::optional<std::string> device_clock_off_warning(const ImuTurnLag& lag);

// The warning of antennas that sit elsewhere than the settings put them, or none.
std::optional<std::string> lever_arms_off_warning(const ImuTurnLag& lag);

}  // namespace runner
