#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "zebdata/zeb_data.h"

namespace runner {

// A problem with the input recording itself (rather than with the settings file).
class RecordingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// GPS time of a timestamp in nanoseconds: the week product in 64-bit integers plus the time of
// week truncated to nanoseconds. Weeks past 15250 do not fit in 64-bit nanoseconds; such a
// (corrupt) stamp saturates at the largest count instead of overflowing.
std::int64_t gps_time_ns(std::uint16_t week_number, double tow_s);

// Settings seconds to nanoseconds, truncated toward zero; a value beyond the 64-bit range is
// refused with std::invalid_argument naming the key.
std::int64_t settings_seconds_to_ns(double seconds, const char* key);

// Nanoseconds back to seconds as whole seconds plus the fraction, summed in double.
double ns_to_seconds(std::int64_t ns);

// A key counts as absent when it is missing, null, or an empty object or array.
bool key_present(const nlohmann::json& value);

// Settles "Start Time" and "Stop Time" of the "Simulation Configuration" section from the
// recording's GPS timestamps and the keys "Simulation Duration" and "Start Time Offset", and
// writes both back as absolute GPS seconds. The section is created when absent. Throws the
// JSON library's type error for a value of the wrong kind and RecordingError when the
// recording has no timestamp to take a missing time from.
void settle_time_span(nlohmann::json& simulation_settings, ZEB_Data& in);

}  // namespace runner
