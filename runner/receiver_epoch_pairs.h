#pragma once

// The pairs of receiver epochs the motion checks compare with the IMU: each pair spans at least
// least_pair_span_s, and ends where the next begins, so that no epoch's noise counts in two
// pairs and the residuals stay those of independent pairs.

#include <cstddef>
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

}  // namespace runner
