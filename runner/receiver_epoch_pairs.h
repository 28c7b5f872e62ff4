#pragma once

// The pairs of receiver epochs the motion checks compare with the IMU: each pair spans at least
// least_pair_span_s, and ends where the next begins, so that no epoch's noise counts in two
// pairs and the residuals stay those of independent pairs.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "zeb/data_gnss.h"

namespace runner {

// A pair of epochs spans at least this long: a receiver's course noise over the span, its
// velocity noise over the speed and the span, swamps the turn at 10 or 20 Hz (0.1 m/s at 10 m/s
// over 0.05 s: 0.28 rad/s, a sharp turn's rate), so that the IMU's turns explained too little of
// the course changes of epochs next to each other for the lag to be judged at all.
inline constexpr double least_pair_span_s = 0.5;

// The epoch that ends the pair begun at epoch `k`: the first `least_pair_span_s` or more later.
inline std::size_t pair_end(const std::vector<std::pair<double, zeb::data_gnss::VelNed>>& samples,
                            std::size_t k) {
    std::size_t end = k + 1;
    while (end < samples.size() && samples[end].first - samples[k].first < least_pair_span_s - 1e-6)
        ++end;
    return end;
}

// Calls `use(t0, a, t1, b)` for each pair of epochs inside [from_s, to_s] that both carry a
// velocity, lie at most 1.05 s apart (no epoch lost between them) and move at `least_speed_m_s`
// or more over the ground: where a vehicle stands or creeps its course is noise.
template <typename Use>
void for_each_moving_pair(const std::vector<std::pair<double, zeb::data_gnss::VelNed>>& samples,
                          double from_s, double to_s, double least_speed_m_s, Use&& use) {
    const std::uint16_t flag = zeb::data_gnss::VelNed::ValidFlags::velocity;
    for (std::size_t start = 0, k = pair_end(samples, 0); k < samples.size();
         start = k, k = pair_end(samples, k)) {
        const auto& [t0, a] = samples[start];
        const auto& [t1, b] = samples[k];
        if (t0 < from_s || t1 > to_s) continue;
        if (!(a.valid_flags & flag) || !(b.valid_flags & flag)) continue;
        const double dt = t1 - t0;
        if (!(dt > 0.0 && dt <= 1.05)) continue;
        if (!(std::hypot(a.v[0], a.v[1]) >= least_speed_m_s &&
              std::hypot(b.v[0], b.v[1]) >= least_speed_m_s))
            continue;
        use(t0, a, t1, b);
    }
}

}  // namespace runner
