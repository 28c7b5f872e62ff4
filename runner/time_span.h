#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "runner/runner_settings.h"
#include "runner/time_words.h"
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

// Whether a timestamp names a time that gps_time_ns can give without saturating: a week past
// 15250 (65535 is a receiver's "unknown week") cannot be simulated.
bool is_usable_gps_time(std::uint16_t week_number, double tow_s);

// Settings seconds to nanoseconds, truncated toward zero; a value beyond the 64-bit range is
// refused with std::invalid_argument naming the key.
std::int64_t settings_seconds_to_ns(double seconds, const char* key);

// Nanoseconds back to seconds as whole seconds plus the fraction, summed in double.
double ns_to_seconds(std::int64_t ns);

// A key counts as absent when it is missing, null, or an empty object or array.
bool key_present(const nlohmann::json& value);

// Gaps in the sensor data shorter than this a run bridges (runner/sensor_gaps.h); one as long or
// longer breaks the recording into stretches that are run apart.
inline constexpr double shortest_unbridged_gap_s = 5.0;

// Store seconds to GPS nanoseconds, 0 for a value beyond the 64-bit range.
std::int64_t seconds_to_ns(double seconds);

// The start of the recording's sensor data (the first stretch of sensor_stretches that is not a
// stray packet), 0 when it has none.
std::int64_t sensor_data_start_ns(ZEB_Data& in);

// The unbroken stretches of sensor data in a recording: the GPS timestamps of the sensor set
// (the shared ones, else the sensor set's own) whose packets also carried an IMU sample and
// whose time is usable (is_usable_gps_time), split wherever two such stamps lie
// shortest_unbridged_gap_s or more apart.
struct SensorStretch {
    std::int64_t first_ns = 0;
    std::int64_t last_ns = 0;
    std::size_t stamps = 0;
};
std::vector<SensorStretch> sensor_stretches(ZEB_Data& in);

// Stretches shorter than this many stamps are a stray packet or two (a corrupt week number
// that passed the checksum), not data to simulate, as long as a longer stretch exists.
inline constexpr std::size_t least_stamps_of_a_run = 10;

// The span a run covers, in absolute GPS seconds.
struct SettledSpan {
    double start_s = 0.0;
    double stop_s = 0.0;
    // Started inside the recording where no time key asked for it: after a gap no run bridges,
    // or after a fault of the device's clock.
    bool moved_into_recording = false;
};

// Settles the start and stop of a run from the recording's GPS timestamps and the time keys
// of the settings ("Start Time", "Stop Time", "Simulation Duration", "Start Time Offset").
//
// The span is then held to the sensor data present: a start where there is none moves to the
// next sensor data, a stop past the data moves back to where it ends (a line of `warnings`
// says so when the stop was asked for), and a span without sensor data, or whose stop is not
// after its start, is refused. A recording without usable sensor data, or whose sensor data
// all lies at one time, is refused as such (RecordingError saying what it lacks), whatever the
// settings say. Throws std::invalid_argument for impossible times, and RecordingError when the
// recording has no timestamp or no sensor data for the span.
SettledSpan settle_time_span(const TimeSpanKeys& keys, ZEB_Data& in,
                             std::vector<std::string>& warnings);

}  // namespace runner
