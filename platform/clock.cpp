/*
 * Gives the current time as a UTC instant with its local conversion, or whatever an installed
 * source returns instead. One mutex guards that source for readers and setters.
 */
#include "platform/clock.h"

#include <ctime>
#include <mutex>
#include <utility>

namespace platform {
namespace {

std::mutex& clock_lock() {
    static std::mutex lock;
    return lock;
}

std::function<ClockReading()>& clock_source() {
    static std::function<ClockReading()> source;
    return source;
}

}  // namespace

LocalTime local_time_of(std::chrono::system_clock::time_point utc) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(utc);
    std::tm parts{};
    if (localtime_r(&seconds, &parts) == nullptr) return {};
    // tm counts years from 1900 and months from 0, so 126 and 0 become 2026 and 1.
    return {parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
            parts.tm_hour,        parts.tm_min,     parts.tm_sec};
}

ClockReading read_clock() {
    {
        std::lock_guard<std::mutex> guard(clock_lock());
        // The source runs with the lock held, so it must not itself call read_clock or a setter:
        // the mutex is not recursive.
        if (clock_source()) return clock_source()();
    }
    const auto now = std::chrono::system_clock::now();
    return {now, local_time_of(now)};
}

void fix_clock(std::optional<ClockReading> reading) {
    if (!reading) {
        set_clock_source({});
        return;
    }
    set_clock_source([fixed = *reading] { return fixed; });
}

void set_clock_source(std::function<ClockReading()> source) {
    std::lock_guard<std::mutex> guard(clock_lock());
    clock_source() = std::move(source);
}

}  // namespace platform
