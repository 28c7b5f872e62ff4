#pragma once

// The device's time stamps against the receivers' GPS time, told by the speed changes both
// record. A device clock off GPS time stamps the IMU's forward force that much before or after
// the receivers' speed changes, on every drive that brakes and speeds up, where the turns
// (runner/motion_time_check.h) tell nothing on a highway's gentle bends. Unlike the turns, the
// speed changes are the same at every point of the vehicle: antennas ahead of the IMU do not
// make them come early, so what they tell is the clock's alone.

#include <cstddef>

#include "zebdata/zeb_data.h"

namespace runner {

struct SpeedChangeLag {
    bool judged = false;       // enough speed changes at speed, explained by the IMU's force
    double lag_s = 0.0;        // device time minus GPS time: positive, the stamps run ahead
    std::size_t pairs = 0;     // pairs of receiver epochs at speed compared
    double explained = 0.0;    // share of the speed changes' variance the IMU's force explains
    double lag_sigma_s = 0.0;  // the spread of the lags found with each stretch left out in turn
    // How many spreads the fit without a lag lies off the fit at the lag, told by their residuals.
    double lag_spreads_by_fit = 0.0;
};

// Judged only with this many pairs of epochs whose force along the track reaches
// least_along_force_m_s2.
inline constexpr std::size_t least_speeding_pairs = 20;
inline constexpr double least_along_force_m_s2 = 0.5;

// The lag of the IMU's specific force along its x and y axes behind receivers 1 and 2's speed
// changes over [start_s, stop_s] (device time for the IMU, GPS time for the receivers).
SpeedChangeLag speed_change_lag(const ZEB_Data& in, double start_s, double stop_s);

}  // namespace runner
