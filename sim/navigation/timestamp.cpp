#include "sim/navigation/timestamp.h"

#include <cmath>
#include <limits>

namespace Navigation {

double elapsed_seconds(std::int64_t from_ns, std::int64_t to_ns) {
    std::int64_t difference = 0;
    if (__builtin_sub_overflow(to_ns, from_ns, &difference)) {
        // Only reachable with corrupt times more than 292 years apart; doubles still order them.
        return (static_cast<double>(to_ns) - static_cast<double>(from_ns)) * 1e-9;
    }
    const std::int64_t whole = difference / nanoseconds_per_second;
    const std::int64_t rest = difference % nanoseconds_per_second;
    return static_cast<double>(whole) + static_cast<double>(rest) * 1e-9;
}

double elapsed_seconds(const Timestamp& from, const Timestamp& to) {
    return elapsed_seconds(from.ns, to.ns);
}

std::int64_t truncate_to_nanoseconds(double seconds) {
    const double ns = seconds * 1e9;
    if (std::isnan(ns)) return 0;
    // 2^63 is exactly representable; anything at or beyond it does not fit.
    constexpr double limit = 9223372036854775808.0;
    if (ns >= limit) return std::numeric_limits<std::int64_t>::max();
    if (ns < -limit) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(ns);
}

double gps_seconds_of_week(const Timestamp& gps_time) {
    if (gps_time.ns <= 0) return 0.0;
    return static_cast<double>(gps_time.ns % nanoseconds_per_gps_week) * 1e-9;
}

void round_to_period(std::int64_t& t, std::int64_t period) {
    if (period <= 0) return;
    const std::int64_t remainder = t % period;
    const std::int64_t down = t - remainder;
    // An exact multiple stays put; without this test a period of 1 (half-period 0) would push
    // every time one nanosecond up.
    if (remainder != 0 && remainder >= period / 2) {
        std::int64_t up = 0;
        t = __builtin_add_overflow(down, period, &up) ? down : up;
    } else {
        t = down;
    }
}

}  // namespace Navigation
