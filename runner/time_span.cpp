#include "runner/time_span.h"

#include <cmath>
#include <limits>

namespace runner {

namespace {

using json = nlohmann::json;

constexpr std::int64_t ns_per_s = 1'000'000'000;
constexpr std::int64_t ns_per_week = 604'800LL * ns_per_s;
// Timestamps more than this far apart break the stretch that the start is taken from.
constexpr double largest_gap_s = 1.0;

double read_number(const json& v) {
    if (!v.is_number()) {
        throw json::type_error::create(302, std::string("type must be number, but is ") + v.type_name(), &v);
    }
    return v.get<double>();
}

std::int64_t stamp_ns(const zeb::data_shared::GpsTimestamp& s) { return gps_time_ns(s.week_number, s.tow); }
std::int64_t stamp_ns(const zeb::data_sensor::GpsTimestamp& s) { return gps_time_ns(s.week_number, s.tow); }

// First timestamp whose validity flags equal `required`.
template <class Stamp>
std::int64_t first_valid_stamp(const Timeseries<Stamp>& series, std::uint16_t required, const char* name) {
    for (const auto& [time, stamp] : series.samples) {
        if (stamp.valid_flags == required) return stamp_ns(stamp);
    }
    throw RecordingError(std::string("no ") + name +
                         " sample with valid time of week and week number to start from");
}

// The first stamp of the last unbroken stretch of timestamps that begins before `stop`.
std::int64_t start_of_last_stretch(const Timeseries<zeb::data_shared::GpsTimestamp>& series, std::int64_t stop) {
    const auto& samples = series.samples;
    auto gps = [&](std::size_t i) { return stamp_ns(samples[i].second); };
    std::size_t i = samples.size() - 1;
    while (i > 0 && !(gps(i) < stop)) --i;
    while (i > 0 && !(ns_to_seconds(gps(i) - gps(i - 1)) > largest_gap_s)) --i;
    return gps(i);
}

std::int64_t checked_sum(std::int64_t a, std::int64_t b, const char* key) {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) {
        throw std::invalid_argument(std::string("\"") + key + "\" takes the time span out of range");
    }
    return sum;
}

}  // namespace

std::int64_t gps_time_ns(std::uint16_t week_number, double tow_s) {
    constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
    std::int64_t week = 0;
    if (__builtin_mul_overflow(static_cast<std::int64_t>(week_number), ns_per_week, &week)) return max;
    const double tow_ns = std::trunc(tow_s * 1e9);
    // A corrupt time of week (beyond a few hundred years) cannot be a time; it is taken as 0.
    if (!(std::fabs(tow_ns) < 9.0e18)) return week;
    std::int64_t sum = 0;
    if (__builtin_add_overflow(week, static_cast<std::int64_t>(tow_ns), &sum)) return max;
    return sum;
}

std::int64_t settings_seconds_to_ns(double seconds, const char* key) {
    const double ns = std::trunc(seconds * 1e9);
    if (!(std::fabs(ns) < 9.2e18)) {
        throw std::invalid_argument(std::string("\"") + key + "\" is out of range: " + std::to_string(seconds));
    }
    return static_cast<std::int64_t>(ns);
}

double ns_to_seconds(std::int64_t ns) {
    return static_cast<double>(ns % ns_per_s) * 1e-9 + static_cast<double>(ns / ns_per_s);
}

bool key_present(const json& value) {
    if (value.is_null()) return false;
    if ((value.is_object() || value.is_array()) && value.empty()) return false;
    return true;
}

void settle_time_span(json& simulation_settings, ZEB_Data& in) {
    json& section = simulation_settings["Simulation Configuration"];
    const auto& stamps = in.gps_timestamp;

    std::int64_t stop = 0;
    if (key_present(section["Stop Time"])) {
        stop = settings_seconds_to_ns(read_number(section["Stop Time"]), "Stop Time");
    } else if (stamps.size() > 0) {
        stop = stamp_ns(stamps.samples.back().second);
    } else {
        throw RecordingError("no GPS timestamps to take the stop time from; set \"Stop Time\"");
    }

    std::int64_t start = 0;
    if (key_present(section["Start Time"])) {
        const double value = read_number(section["Start Time"]);
        if (value >= 0.0) {
            start = settings_seconds_to_ns(value, "Start Time");
        } else if (stamps.size() > 0) {
            start = first_valid_stamp(stamps, 0x3, "GPS timestamp");
        } else if (in.sensor_gps_timestamp.size() > 0) {
            start = first_valid_stamp(in.sensor_gps_timestamp, 0x1F, "sensor GPS timestamp");
        }
    } else if (stamps.size() > 0) {
        start = start_of_last_stretch(stamps, stop);
    } else {
        throw RecordingError("no GPS timestamps to take the start time from; set \"Start Time\"");
    }

    if (key_present(section["Simulation Duration"])) {
        stop = checked_sum(start, settings_seconds_to_ns(read_number(section["Simulation Duration"]), "Simulation Duration"),
                           "Simulation Duration");
    }
    if (key_present(section["Start Time Offset"])) {
        const std::int64_t offset = settings_seconds_to_ns(read_number(section["Start Time Offset"]), "Start Time Offset");
        start = checked_sum(start, offset, "Start Time Offset");
        stop = checked_sum(stop, offset, "Start Time Offset");
    }
    section["Stop Time"] = ns_to_seconds(stop);
    section["Start Time"] = ns_to_seconds(start);
}

}  // namespace runner
