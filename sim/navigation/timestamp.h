#pragma once

#include <cstdint>

namespace Navigation {

// Sample time. ns counts the owner's clock: internal (sensor) time for filter samples, GPS
// time since the GPS epoch for GNSS quantities. Comparisons use ns alone.
struct Timestamp {
    std::int64_t ns = 0;
    std::int64_t reserved = 0;  // always written as 0 and carried along with the time
    bool valid = false;
};

inline constexpr std::int64_t nanoseconds_per_second = 1'000'000'000;
inline constexpr std::int64_t nanoseconds_per_gps_week = 604'800LL * nanoseconds_per_second;

// to − from in seconds, as whole seconds plus the remaining nanoseconds, so that differences of
// large GPS nanosecond counts keep their sub-microsecond part.
double elapsed_seconds(std::int64_t from_ns, std::int64_t to_ns);
double elapsed_seconds(const Timestamp& from, const Timestamp& to);

// A duration in seconds as a nanosecond count, truncated towards zero. Values beyond the int64
// range saturate and NaN gives 0, so a corrupt duration cannot make the conversion undefined.
std::int64_t truncate_to_nanoseconds(double seconds);

// Seconds into the GPS week of a GPS time; 0 for times at or before the GPS epoch.
double gps_seconds_of_week(const Timestamp& gps_time);

// Rounds t in place to the nearest multiple of period; a remainder of half a period (⌊p/2⌋)
// rounds up, negative times round towards zero, an exact multiple stays. A non-positive period
// leaves t unchanged, and a result beyond the int64 range rounds down instead.
void round_to_period(std::int64_t& t, std::int64_t period);

}  // namespace Navigation
