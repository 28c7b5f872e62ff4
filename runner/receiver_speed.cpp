#include "runner/receiver_speed.h"

#include <algorithm>
#include <cmath>

namespace runner {

std::optional<ReceiverSpeed> receiver_speed_at(const ZEB_Data& in, double time_s) {
    for (int r = 0; r < kGnssReceiverCount; ++r) {
        const auto& samples = in.gnss_vel_ned[r].samples;
        auto it = std::lower_bound(samples.begin(), samples.end(), time_s,
                                   [](const auto& s, double t) { return s.first < t; });
        for (; it != samples.end() && it->first <= time_s + 1.0; ++it) {
            const auto& v = it->second;
            if ((v.valid_flags & zeb::data_gnss::VelNed::ValidFlags::velocity) == 0) continue;
            const double speed =
                std::sqrt(double(v.v.x) * v.v.x + double(v.v.y) * v.v.y + double(v.v.z) * v.v.z);
            if (std::isfinite(speed)) return ReceiverSpeed{r + 1, speed};
        }
    }
    return std::nullopt;
}

}  // namespace runner
