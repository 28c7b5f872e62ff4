/*
 * Finds the first reason why a recording gives no usable sensor data and words it for a message.
 * The checks run from the file as a whole down to the IMU samples, and each later message relies
 * on the earlier ones not having applied. The count of damaged packets is added to whichever
 * reason was found.
 */
#include "runner/recording_contents.h"

#include "runner/time_span.h"

namespace runner {

namespace {

// False for an empty series, and at the first usable stamp. `week` is for the message and holds
// the last stamp's week when the result is true.
template <class Stamp>
bool all_beyond_time_range(const Timeseries<Stamp>& stamps, std::uint16_t& week) {
    if (stamps.size() == 0) return false;
    for (const auto& [time, stamp] : stamps.samples) {
        if (is_usable_gps_time(stamp.week_number, stamp.tow)) return false;
        week = stamp.week_number;
    }
    return true;
}

std::string missing_part(ZEB_Data& in) {
    const DataStatistics& s = in.statistics;
    if (s.file_size == 0) return "the recording is empty";
    // A file with only damaged packets goes on to the next check: with 3 of them, "it holds no
    // good sensor packets; 3 packets were damaged...".
    if (s.valid_packets == 0 && damaged_packets(s) == 0) {
        return "no good ZEB packet was found in its " + std::to_string(s.file_size) + " bytes";
    }
    if (s.sensor_valid_packets == 0) return "it holds no good sensor packets";
    // The shared timestamps, where there are some, are judged alone.
    const bool shared = in.gps_timestamp.size() > 0;
    if (!shared && in.sensor_gps_timestamp.size() == 0) {
        return "its sensor packets carry no GPS timestamps";
    }
    std::uint16_t week = 0;
    if (shared ? all_beyond_time_range(in.gps_timestamp, week)
               : all_beyond_time_range(in.sensor_gps_timestamp, week)) {
        return "its GPS timestamps lie beyond the GPS time range (week " + std::to_string(week) +
               ")";
    }
    if (in.delta_theta.size() == 0 && in.delta_velocity.size() == 0 && in.scaled_gyro.size() == 0 &&
        in.scaled_accel.size() == 0) {
        return "its sensor packets carry no IMU samples";
    }
    // Reached by elimination, so it holds only for a recording already found unusable.
    return "its IMU samples lie under no GPS timestamp";
}

}  // namespace

std::uint64_t damaged_packets(const DataStatistics& s) {
    // Widened first, so that the sum is taken in 64 bits and cannot wrap at 32.
    std::uint64_t count = std::uint64_t{s.sensor_bad_packets} + s.filter_bad_packets +
                          s.system_bad_packets + s.aiding_bad_packets;
    for (std::uint32_t bad : s.gnss_bad_packets) count += bad;
    return count;
}

std::string damaged_packets_clause(const DataStatistics& statistics) {
    const std::uint64_t count = damaged_packets(statistics);
    if (count == 0) return {};
    return "; " + std::to_string(count) + " packets were damaged or carried an impossible time";
}

std::string what_the_recording_lacks(ZEB_Data& in) {
    return missing_part(in) + damaged_packets_clause(in.statistics);
}

}  // namespace runner
