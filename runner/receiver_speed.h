#pragma once

#include <optional>

#include "zebdata/zeb_data.h"

namespace runner {

// How a receiver saw the vehicle move at a time, from its first valid NED velocity from `time_s`
// to a second later (the first receiver that gave one): whether a run started in motion, and how.
// A filter levelled on a moving vehicle's accelerations starts tilted by them.
struct ReceiverSpeed {
    int receiver = 0;  // 1 to 5
    double speed_m_s = 0.0;
    // Along the track, from that velocity to the receiver's next one 0.5 s to 1.5 s later
    // (negative while braking); nothing without such a pair.
    std::optional<double> acceleration_m_s2;
    // The course over the ground, degrees from north, where the vehicle moves at all.
    std::optional<double> course_deg;
};
std::optional<ReceiverSpeed> receiver_speed_at(const ZEB_Data& in, double time_s);

// A receiver's NED velocity that it flags valid and whose values are numbers.
bool usable_receiver_velocity(const zeb::data_gnss::VelNed& v);

}  // namespace runner
