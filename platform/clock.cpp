#include "platform/clock.h"

#include <ctime>
#include <mutex>

namespace platform {
namespace {

std::mutex& clock_lock() {
    static std::mutex lock;
    return lock;
}

std::optional<ClockReading>& fixed_reading() {
    static std::optional<ClockReading> reading;
    return reading;
}

}  // namespace

LocalTime local_time_of(std::chrono::system_clock::time_point utc) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(utc);
    std::tm parts{};
    if (localtime_r(&seconds, &parts) == nullptr) return {};
    return {parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
            parts.tm_hour,        parts.tm_min,     parts.tm_sec};
}

ClockReading read_clock() {
    {
        std::lock_guard<std::mutex> guard(clock_lock());
        if (fixed_reading()) return *fixed_reading();
    }
    const auto now = std::chrono::system_clock::now();
    return {now, local_time_of(now)};
}

void fix_clock(std::optional<ClockReading> reading) {
    std::lock_guard<std::mutex> guard(clock_lock());
    fixed_reading() = reading;
}

}  // namespace platform
