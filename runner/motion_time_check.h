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

#include "zebdata/zeb_data.h"

namespace runner {

// By how much the IMU's turns lag the receivers' course changes, over a span of device time.
struct ImuTurnLag {
    bool judged = false;       // enough turning at speed to tell
    double lag_s = 0.0;        // device time minus GPS time: positive, the stamps run ahead
    std::size_t epochs = 0;    // pairs of receiver epochs at speed
    double explained = 0.0;    // share of the course changes' variance the IMU's turns explain
    std::size_t compared = 0;  // of the pairs at speed, those compared (most_pairs_compared)
};

// Compared only at 3 m/s or more, with this many pairs of epochs turning at 3 deg/s or more.
inline constexpr double least_speed_m_s = 3.0;
inline constexpr std::size_t least_turning_epochs = 20;
// At most this many pairs are compared (a recording's pairs taken evenly).
inline constexpr std::size_t most_pairs_compared = 4000;
// Lags searched: the band of latencies a receiver can have, and some.
inline constexpr double largest_lag_s = 0.45;
// A lag this long turns the heading of every build by about a degree in turns.
inline constexpr double warned_lag_s = 0.05;

// The lever arm of each receiver's antenna forward of the IMU (m), as the settings give it
// ("Sensor Configuration", "GNSS Antenna 1" and "GNSS Antenna 2"); 0 where they give none.
std::array<double, 2> antennas_forward_m(const nlohmann::json& simulation_settings);

// The lag of the IMU's z rate behind receivers 1 and 2's course rates over [start_s, stop_s]
// (device time for the IMU, GPS time for the receivers).
ImuTurnLag imu_turn_lag(const ZEB_Data& in, double start_s, double stop_s,
                        const std::array<double, 2>& antenna_forward_m);

// The warning of a lag at or beyond `warned_lag_s`, none below it or when not judged.
std::optional<std::string> device_clock_off_warning(const ImuTurnLag& lag);

}  // namespace runner
