#pragma once

// Where a device clock's lag carries the BRANTEL builds' positions beyond their sigmas below
// the lag at which they are flagged for the whole run. While the receivers' positions come,
// stamped right, they hold the filter's position; its velocity, though, follows the IMU's force
// of a moment early or late, off by the acceleration times the lag (0.5 m/s at 4.4 m/s² and
// 0.12 s), at sigmas of a few centimetres a second. When the receivers stop, the filter carries
// that error on: braking into a stop the receivers lose, the position runs 3 m off in 10 s at
// sigmas of 0.2-0.7 m, and comes back only some seconds after they return.

#include <vector>

#include "zebdata/zeb_data.h"

namespace runner {

// The velocity error a lag leaves is read from the receivers' largest acceleration over this long
// before their positions stop (the filter's velocity follows them over some seconds), each over
// at least least_acceleration_span_s of their epochs (their velocity noise over shorter spans
// makes accelerations of tenths of m/s² where there are none).
inline constexpr double lag_acceleration_window_s = 5.0;
inline constexpr double least_acceleration_span_s = 1.0;
// Receiver positions this far apart leave the filter on the IMU alone.
inline constexpr double least_position_gap_s = 1.0;
// The filter takes the position back over some seconds after the receivers return: within three
// sigmas 6 and 9 s after at 0.11-0.12 s of lag (drives 0125 and 0243 of the 300-drive campaign).
inline constexpr double settling_after_return_s = 10.0;

struct HeldSpan {
    double from_s = 0.0;
    double to_s = 0.0;
};

// The spans of output time (GPS s) where the drift of a lag of `lag_s` (the receivers' largest
// acceleration before each gap of receiver 1's positions, times the lag, times the time since)
// exceeds the outputs' horizontal position sigma, to settling_after_return_s after the positions
// come back; `position_sigmas` what the build's position uncertainty stands for.
std::vector<HeldSpan> positions_carried_by_lag(const ZEB_Data& in, const ZEB_Data& out,
                                               double lag_s, double position_sigmas);

bool within(const std::vector<HeldSpan>& spans, double t_s);

}  // namespace runner
