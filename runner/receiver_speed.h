#pragma once

#include <optional>

#include "zebdata/zeb_data.h"

namespace runner {

// The speed a receiver gave with its first valid NED velocity from `time_s` to a second later,
// the first receiver that gave one; nothing when none did. Whether a run started in motion: a
// filter levelled on a moving vehicle's accelerations starts off.
struct ReceiverSpeed {
    int receiver = 0;  // 1 to 5
    double speed_m_s = 0.0;
};
std::optional<ReceiverSpeed> receiver_speed_at(const ZEB_Data& in, double time_s);

}  // namespace runner
