#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

#include "sim/navigation/timestamp.h"

namespace brantel_gnss_ins {

// GPS time in nanoseconds of a recorded week number and time of week: the week product in
// 64-bit integers plus the time of week truncated to nanoseconds. Weeks past 15250 do not fit
// in 64-bit nanoseconds; such a (corrupt) stamp saturates instead of overflowing.
inline std::int64_t gps_stamp_ns(std::uint16_t week_number, double tow_s) {
    constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
    std::int64_t week_ns = 0;
    if (__builtin_mul_overflow(static_cast<std::int64_t>(week_number),
                               Navigation::nanoseconds_per_gps_week, &week_ns)) {
        return max;
    }
    std::int64_t sum = 0;
    if (__builtin_add_overflow(week_ns, Navigation::truncate_to_nanoseconds(tow_s), &sum))
        return max;
    return sum;
}

}  // namespace brantel_gnss_ins
