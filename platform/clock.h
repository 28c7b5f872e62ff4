#pragma once
// The wall clock of the calibration: UTC time and the local calendar time of one and the same
// instant. Tests fix the reading so that names built from it are known in advance.

#include <chrono>
#include <functional>
#include <optional>

namespace platform {

// Local calendar time: year (e.g. 2026), month 1-12, day 1-31, hour 0-23, minute, second 0-60.
struct LocalTime {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    bool operator==(const LocalTime&) const = default;
};

struct ClockReading {
    std::chrono::system_clock::time_point utc;
    LocalTime local;
};

// One reading: the local time is the conversion of the same instant as `utc`, so a date and a
// time formatted from one reading never straddle midnight.
ClockReading read_clock();

// While set, read_clock returns `reading` unchanged; nullopt restores the system clock.
void fix_clock(std::optional<ClockReading> reading);

// While set, read_clock returns what `source` gives (tests that need the clock to move); an
// empty function restores the system clock.
void set_clock_source(std::function<ClockReading()> source);

// The local calendar time of an instant, in the process's time zone.
LocalTime local_time_of(std::chrono::system_clock::time_point utc);

}  // namespace platform
