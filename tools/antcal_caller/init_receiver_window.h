#pragma once
// What the calibration's initialisation asks of a receiver: 2 s of solutions in its ring of 8.
// A receiver whose solutions come more often than every 0.25 s never fills that span, so the
// caller names such a receiver as the cause and the demo drive thins its solutions to fit.

#include <cstdint>

namespace antcal_caller {

inline constexpr double kInitSpan_s = 2.0;
inline constexpr int kInitRingSamples = 8;
// The shortest spacing of solutions that the initialisation passes, in milliseconds.
inline constexpr std::int64_t kShortestReceiverPeriod_ms =
    static_cast<std::int64_t>(kInitSpan_s * 1000.0) / kInitRingSamples;

// How many receiver epochs of `period_ms` make one kept solution: 1 for a receiver slow enough,
// otherwise the fewest that space the kept solutions at least the shortest period apart.
inline std::int64_t epochs_per_kept_solution(std::int64_t period_ms) {
    if (period_ms <= 0 || period_ms >= kShortestReceiverPeriod_ms) return 1;
    return (kShortestReceiverPeriod_ms + period_ms - 1) / period_ms;
}

}  // namespace antcal_caller
