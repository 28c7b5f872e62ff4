#pragma once

// How every message of a run says a time, a place in the recording and a duration: GPS seconds
// as the time keys take them, seconds into the recording, week and time of week.

#include <cstdint>
#include <string>

namespace runner {

inline constexpr std::int64_t ns_per_s = 1'000'000'000;
inline constexpr std::int64_t ns_per_week = 604'800LL * ns_per_s;

// A number for a message: fixed notation with up to 6 decimals (microseconds of a time) for
// values of a sensible size, scientific notation for huge ones; never "-0".
std::string readable_number(double value);

// A time as the time keys take it ("GPS 1391041010.2 s"), to the microsecond.
std::string gps_time(std::int64_t ns);
std::string gps_time(double seconds);

// Where a time lies in the recording, for a message that gives its GPS seconds itself: "(599.99 s
// into the recording, week 2300, time of week 302999.99 s)".
std::string where_in_recording(std::int64_t ns, std::int64_t recording_start_ns);

// A time a user can find: its GPS seconds, its seconds into the recording and its week and time
// of week.
std::string place_in_recording(std::int64_t ns, std::int64_t recording_start_ns);
std::string place_in_recording(double seconds, double recording_start_s);

// Where something lies between two times: "between A and B", or "at A" where the two read the
// same.
std::string between_places(double from_s, double to_s, double recording_start_s);

// Seconds of a gap or span for a message, to the millisecond (without the unit).
std::string gap_seconds(double seconds);

// The size of an offset or a step, with its unit: to the millisecond, and further where the
// millisecond would hide it (under half a millisecond) or not show it beyond `limit_s`
// (0.2004 s against 0.2 s).
std::string offset_seconds(double seconds, double limit_s);

}  // namespace runner
