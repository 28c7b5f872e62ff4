#pragma once

#include <cmath>
#include <cstdint>

namespace sarnex {

// The time of a run: the recording's own start stamp plus whole nanoseconds since. A sum of
// 0.01-s steps at GPS-time magnitudes (about 1.2e9 s) loses about 10 ns per step, an hour's run
// then ends milliseconds off the recording's grid and takes IMU samples a step late; counted in
// nanoseconds the steps add up exactly, and each time in seconds is rounded only once.
struct RunClock {
    double start_s = 0.0;
    std::int64_t elapsed_ns = 0;

    double seconds() const { return start_s + static_cast<double>(elapsed_ns) * 1e-9; }
};

// Whole nanoseconds of a period in seconds (the adapter's fixed periods, well inside int64).
inline std::int64_t whole_ns(double seconds) { return std::llround(seconds * 1e9); }

// Whether at least the period has passed from `since_ns` to `now_ns`; exact, unlike the
// difference of two GPS times in seconds, which is off by up to 0.2 µs.
inline bool period_elapsed(std::int64_t since_ns, std::int64_t now_ns, std::int64_t period_ns) {
    return now_ns - since_ns >= period_ns;
}

}  // namespace sarnex
