#pragma once

#include <cstdint>

#include "sim/brantel_dev/filter/nav_maths.h"
#include "sim/brantel_dev/filter/nav_state.h"
#include "sim/navigation/ring_buffer.h"

// The navigation state at an aiding sample's own time, interpolated between the strapdown
// states recorded every 5 IMU steps and corrected by the feedback applied since each was
// recorded.
namespace brantel_dev {

using StateHistory = Navigation::RingBuffer<HistoryEntry, 40>;

// prev is the last recorded state not later than t (the first pair at the old end, the newest
// pair at the new end), next the one after it; times outside the history give a fraction
// outside [0, 1], an extrapolation. One entry gives only next; none gives neither.
struct HistoryBracket {
    const HistoryEntry* prev = nullptr;
    const HistoryEntry* next = nullptr;
    double fraction = 0;
};

HistoryBracket find_history_bracket(const StateHistory& solutions, std::int64_t t_ns);

VectorEstimate3 position_at_time(const StateHistory& solutions, const StateHistory& corrections,
                                 std::int64_t t_ns);
VectorEstimate3 velocity_at_time(const StateHistory& solutions, const StateHistory& corrections,
                                 std::int64_t t_ns);
VectorEstimate3 angular_rate_at_time(const StateHistory& solutions, std::int64_t t_ns);
AttitudeEstimate attitude_at_time(const StateHistory& solutions, const StateHistory& corrections,
                                  std::int64_t t_ns);
Navigation::Heading heading_at_time(const StateHistory& solutions, const StateHistory& corrections,
                                    std::int64_t t_ns);

}  // namespace brantel_dev
