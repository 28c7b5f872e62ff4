#include "runner/time_span.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "runner/recording_contents.h"
#include "runner/sensor_gaps.h"

namespace runner {

namespace {

using json = nlohmann::json;

// Timestamps this far apart or further break the recording into stretches run apart: a run
// bridges shorter gaps (runner/sensor_gaps.h).
bool splits(std::int64_t gap_ns) { return ns_to_seconds(gap_ns) >= shortest_unbridged_gap_s; }

std::int64_t stamp_ns(const zeb::data_shared::GpsTimestamp& s) {
    return gps_time_ns(s.week_number, s.tow);
}
std::int64_t stamp_ns(const zeb::data_sensor::GpsTimestamp& s) {
    return gps_time_ns(s.week_number, s.tow);
}

// First timestamp whose validity flags equal `required`.
template <class Stamp>
std::int64_t first_valid_stamp(const Timeseries<Stamp>& series, std::uint16_t required,
                               const char* name) {
    for (const auto& [time, stamp] : series.samples) {
        if (stamp.valid_flags == required) return stamp_ns(stamp);
    }
    throw RecordingError(std::string("no ") + name +
                         " sample with valid time of week and week number to start from");
}

// The last unbroken stretch of timestamps that begins before the stop: its first stamp, and
// the stamp before the gap that opens it when there is one.
struct LastStretch {
    std::int64_t start = 0;
    bool after_gap = false;
    std::int64_t gap_from = 0;
};

LastStretch start_of_last_stretch(const Timeseries<zeb::data_shared::GpsTimestamp>& series,
                                  std::int64_t stop) {
    const auto& samples = series.samples;
    auto gps = [&](std::size_t i) { return stamp_ns(samples[i].second); };
    std::size_t i = samples.size() - 1;
    while (i > 0 && !(gps(i) < stop)) --i;
    while (i > 0 && !splits(gps(i) - gps(i - 1))) --i;
    return {gps(i), i > 0, i > 0 ? gps(i - 1) : 0};
}

std::int64_t checked_sum(std::int64_t a, std::int64_t b, const char* key) {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) {
        throw std::invalid_argument(std::string("\"") + key +
                                    "\" takes the time span out of range");
    }
    return sum;
}

// Walks one series along ascending times: whether it holds a sample at exactly `time`.
template <class T>
class SampleCursor {
  public:
    explicit SampleCursor(const Timeseries<T>& series) : samples_(series.samples) {}
    bool holds(double time) {
        while (i_ < samples_.size() && samples_[i_].first < time) ++i_;
        return i_ < samples_.size() && samples_[i_].first == time;
    }

  private:
    const std::vector<std::pair<double, T>>& samples_;
    std::size_t i_ = 0;
};

template <class Stamp>
std::vector<SensorStretch> stretches_of(const Timeseries<Stamp>& stamps, ZEB_Data& in) {
    SampleCursor theta(in.delta_theta);
    SampleCursor velocity(in.delta_velocity);
    SampleCursor gyro(in.scaled_gyro);
    SampleCursor accel(in.scaled_accel);
    std::vector<SensorStretch> stretches;
    for (const auto& [time, stamp] : stamps.samples) {
        const bool imu =
            theta.holds(time) | velocity.holds(time) | gyro.holds(time) | accel.holds(time);
        if (!imu || !is_usable_gps_time(stamp.week_number, stamp.tow)) continue;
        const std::int64_t ns = stamp_ns(stamp);
        if (stretches.empty() || splits(ns - stretches.back().last_ns)) {
            stretches.push_back({ns, ns, 0});
        }
        stretches.back().last_ns = ns;
        ++stretches.back().stamps;
    }
    return stretches;
}

// The stretches that are data to simulate rather than stray packets.
std::vector<SensorStretch> runs_of(const std::vector<SensorStretch>& stretches) {
    std::vector<SensorStretch> runs;
    for (const auto& s : stretches) {
        if (s.stamps >= least_stamps_of_a_run) runs.push_back(s);
    }
    return runs.empty() ? stretches : runs;
}

// A gap just over the limit shows as such: 1.000000001 s, not 1 s.
std::string seconds_to_the_ns(std::int64_t ns) {
    char text[32];
    std::snprintf(text, sizeof text, "%.10g", ns_to_seconds(ns));
    return text;
}

std::int64_t up_to_whole_second(std::int64_t ns) {
    const std::int64_t whole = ns - ns % ns_per_s;
    return whole < ns ? whole + ns_per_s : whole;
}

// Two times for one message: to the microsecond, or to the nanosecond where that is what tells
// them apart.
std::pair<std::string, std::string> distinct_times(std::int64_t a, std::int64_t b) {
    if (gps_time(a) != gps_time(b)) return {gps_time(a), gps_time(b)};
    auto to_the_ns = [](std::int64_t ns) {
        char fraction[16];
        std::snprintf(fraction, sizeof fraction, ".%09lld", static_cast<long long>(ns % ns_per_s));
        return "GPS " + std::to_string(ns / ns_per_s) + fraction + " s";
    };
    return {to_the_ns(a), to_the_ns(b)};
}

// Why a run ends before the stop that was asked for: the end of the sensor data, or a gap too
// long to bridge that the stop lies in (`next` the stretch after it, null when there is none).
std::string stop_moved_warning(std::int64_t settled_stop, std::int64_t stop,
                               const SensorStretch* next, std::int64_t recording_start) {
    if (next != nullptr) {
        return "the requested stop at " + place_in_recording(stop, recording_start) +
               " lies in a gap in the sensor data from " +
               place_in_recording(settled_stop, recording_start) + " to " +
               place_in_recording(next->first_ns, recording_start) + " (" +
               gap_seconds(ns_to_seconds(next->first_ns - settled_stop)) +
               " s without IMU samples): the run ends where the data before the gap ends";
    }
    const auto [end, asked] = distinct_times(settled_stop, stop);
    return "the sensor data ends at " + end + " " +
           where_in_recording(settled_stop, recording_start) + ", before the requested stop at " +
           asked + ": the run ends there";
}

// Holds [start, stop] to the sensor data of `runs`; see settle_time_span.
void hold_to_sensor_data(std::int64_t& start, std::int64_t& stop, bool stop_asked,
                         const std::vector<SensorStretch>& runs, std::vector<std::string>& warnings,
                         const DataStatistics& statistics) {
    // Then no span of any settings holds a step: the recording is at fault, not the settings.
    if (runs.front().first_ns == runs.back().last_ns) {
        throw RecordingError("all sensor data of the recording lies at one time (" +
                             gps_time(runs.front().first_ns) + "): nothing to simulate" +
                             damaged_packets_clause(statistics));
    }
    // Without a stop of the user's, the stop is the data's end: the start is what lies beyond.
    const std::int64_t data_end = runs.back().last_ns;
    if (!stop_asked && start > data_end) {
        const std::int64_t recording_start = runs.front().first_ns;
        throw std::invalid_argument(
            "the requested start at " + place_in_recording(start, recording_start) +
            " is after the recording's sensor data ends at " +
            place_in_recording(data_end, recording_start) + ": nothing to simulate");
    }
    if (stop < start) {
        throw std::invalid_argument("the stop time (" + gps_time(stop) +
                                    ") is before the start time (" + gps_time(start) +
                                    "): nothing to simulate");
    }
    if (stop == start) {
        throw std::invalid_argument("the stop time equals the start time (" + gps_time(start) +
                                    "): nothing to simulate");
    }
    const std::string covered = "; the recording's sensor data runs from " +
                                gps_time(runs.front().first_ns) + " to " +
                                gps_time(runs.back().last_ns);
    auto no_data = [&](std::int64_t from, std::int64_t to) {
        return RecordingError("no sensor data between " + gps_time(from) + " and " + gps_time(to) +
                              covered);
    };
    const auto first = std::find_if(runs.begin(), runs.end(),
                                    [&](const SensorStretch& s) { return s.last_ns >= start; });
    if (first == runs.end() || first->first_ns > stop) throw no_data(start, stop);
    std::int64_t settled_start = std::max(start, first->first_ns);

    auto last = std::find_if(runs.rbegin(), runs.rend(),
                             [&](const SensorStretch& s) { return s.first_ns <= stop; });
    std::int64_t settled_stop = std::min(stop, last->last_ns);
    if (settled_stop < stop && stop_asked) {
        warnings.push_back(stop_moved_warning(settled_stop, stop,
                                              last == runs.rbegin() ? nullptr : &*std::prev(last),
                                              runs.front().first_ns));
    }
    // The simulations take their first step on the whole second at or after the start.
    const std::int64_t first_step = up_to_whole_second(settled_start);
    if (first_step > settled_stop) {
        throw std::invalid_argument("the span from " + gps_time(settled_start) + " to " +
                                    gps_time(settled_stop) +
                                    " holds no whole second to start at: the simulations take "
                                    "their first step on a whole second");
    }
    const bool stepped = std::any_of(first, runs.end(), [&](const SensorStretch& s) {
        return s.last_ns >= first_step && s.first_ns <= settled_stop;
    });
    if (!stepped) throw no_data(first_step, settled_stop);
    // Across a gap the filters would be stepped on without IMU samples, each step taking the
    // last one again: a solution from data that is not there, given out as valid.
    const auto after_gap = std::find_if(
        first + 1, runs.end(), [&](const SensorStretch& s) { return s.first_ns <= settled_stop; });
    if (after_gap != runs.end() && after_gap->first_ns > settled_start) {
        const std::int64_t gap_from = (after_gap - 1)->last_ns;
        const std::int64_t recording_start = runs.front().first_ns;
        throw RecordingError(
            "the span from " + gps_time(settled_start) + " to " + gps_time(settled_stop) +
            " crosses a gap in the sensor data from " +
            place_in_recording(gap_from, recording_start) + " to " +
            place_in_recording(after_gap->first_ns, recording_start) + " (" +
            gap_seconds(ns_to_seconds(after_gap->first_ns - gap_from)) +
            " s without IMU samples, longer than the " + gap_seconds(shortest_unbridged_gap_s) +
            " s a run bridges): no filter can navigate across it; simulate the stretch before the "
            "gap (\"Stop Time\") or after it (\"Start Time\") on its own");
    }
    start = settled_start;
    stop = settled_stop;
}

// The first nanosecond whose seconds are not before `seconds`: a start moved onto a sample must
// not read as lying before it.
std::int64_t ns_not_before(double seconds) {
    std::int64_t ns = seconds_to_ns(seconds);
    while (ns_to_seconds(ns) < seconds) ++ns;
    return ns;
}

// A start inside a gap in the IMU data that a run bridges would have the filter start on samples
// made up across the gap, its outputs then flagged invalid until the receivers show it back
// (often never): the run starts where the data after the gap begins instead, with its filter
// started afresh there, and a line of `warnings` says so.
void start_after_a_bridged_gap(std::int64_t& start, std::int64_t stop, ZEB_Data& in,
                               const std::vector<SensorStretch>& runs,
                               std::vector<std::string>& warnings) {
    const std::optional<SensorGap> gap = imu_gap_around(in, ns_to_seconds(start));
    if (!gap) return;
    const std::int64_t recording_start = runs.front().first_ns;
    const std::int64_t gap_to = ns_not_before(gap->to_s);
    const std::string in_the_gap = " in the IMU data from " +
                                   place_in_recording(seconds_to_ns(gap->from_s), recording_start) +
                                   " to " + place_in_recording(gap_to, recording_start) + " (" +
                                   gap_seconds(gap->length_s()) + " s without IMU samples)";
    if (stop < gap_to) {
        throw RecordingError("the span from " + gps_time(start) + " to " + gps_time(stop) +
                             " lies in a gap" + in_the_gap + ": nothing to simulate");
    }
    warnings.push_back("the requested start at " + place_in_recording(start, recording_start) +
                       " lies in a gap" + in_the_gap +
                       ": the run starts where the data after the gap begins, with its filter "
                       "started afresh there");
    start = gap_to;
}

}  // namespace

std::int64_t seconds_to_ns(double seconds) {
    const double ns = std::trunc(seconds * 1e9);
    if (!(std::fabs(ns) < 9.2e18)) return 0;
    return static_cast<std::int64_t>(ns);
}

std::int64_t sensor_data_start_ns(ZEB_Data& in) {
    const std::vector<SensorStretch> runs = runs_of(sensor_stretches(in));
    return runs.empty() ? 0 : runs.front().first_ns;
}

std::int64_t gps_time_ns(std::uint16_t week_number, double tow_s) {
    constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
    std::int64_t week = 0;
    if (__builtin_mul_overflow(static_cast<std::int64_t>(week_number), ns_per_week, &week))
        return max;
    const double tow_ns = std::trunc(tow_s * 1e9);
    // A corrupt time of week (beyond a few hundred years) cannot be a time; it is taken as 0.
    if (!(std::fabs(tow_ns) < 9.0e18)) return week;
    std::int64_t sum = 0;
    if (__builtin_add_overflow(week, static_cast<std::int64_t>(tow_ns), &sum)) return max;
    return sum;
}

bool is_usable_gps_time(std::uint16_t week_number, double tow_s) {
    return gps_time_ns(week_number, tow_s) != std::numeric_limits<std::int64_t>::max();
}

std::int64_t settings_seconds_to_ns(double seconds, const char* key) {
    const double ns = std::trunc(seconds * 1e9);
    if (!(std::fabs(ns) < 9.2e18)) {
        throw std::invalid_argument(std::string("\"") + key +
                                    "\" is out of range: " + readable_number(seconds));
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

std::vector<SensorStretch> sensor_stretches(ZEB_Data& in) {
    if (in.gps_timestamp.size() > 0) return stretches_of(in.gps_timestamp, in);
    return stretches_of(in.sensor_gps_timestamp, in);
}

SettledSpan settle_time_span(const TimeSpanKeys& keys, ZEB_Data& in,
                             std::vector<std::string>& warnings) {
    const auto& stamps = in.gps_timestamp;
    const std::vector<SensorStretch> runs = runs_of(sensor_stretches(in));
    if (runs.empty()) throw RecordingError("no sensor data: " + what_the_recording_lacks(in));

    std::int64_t stop = 0;
    if (keys.stop_s) {
        stop = settings_seconds_to_ns(*keys.stop_s, "Stop Time");
    } else if (stamps.size() > 0) {
        // The end of the sensor data, not the largest stamp: one stray packet can lie a week on.
        stop = runs.back().last_ns;
    } else {
        throw RecordingError(
            "the recording's sensor packets carry only the sensor set's own GPS timestamps, not "
            "the shared ones the stop time is taken from; set \"Stop Time\"");
    }

    std::int64_t start = 0;
    bool moved_into_recording = false;
    if (keys.start_s) {
        if (*keys.start_s >= 0.0) {
            start = settings_seconds_to_ns(*keys.start_s, "Start Time");
            // A start before the recording ("Start Time": 0) means its beginning, so a duration
            // or an offset counts from there, not from a time decades before the data.
            if ((keys.duration_s || keys.offset_s) && start < runs.front().first_ns) {
                start = runs.front().first_ns;
            }
        } else if (stamps.size() > 0) {
            start = first_valid_stamp(stamps, 0x3, "GPS timestamp");
        } else if (in.sensor_gps_timestamp.size() > 0) {
            start = first_valid_stamp(in.sensor_gps_timestamp, 0x1F, "sensor GPS timestamp");
        }
    } else if (stamps.size() > 0) {
        const LastStretch stretch = start_of_last_stretch(stamps, stop);
        moved_into_recording = stretch.after_gap;
        start = stretch.start;
        // Data before the gap is left out by rule, which a user would not guess from the output.
        if (stretch.after_gap) {
            const std::int64_t recording_start = sensor_data_start_ns(in);
            warnings.push_back(
                "the run starts at " + place_in_recording(start, recording_start) +
                ", after a gap of " + seconds_to_the_ns(start - stretch.gap_from) +
                " s in the timestamps (from " +
                place_in_recording(stretch.gap_from, recording_start) +
                "): without \"Start Time\" a run takes the last stretch without a gap of " +
                gap_seconds(shortest_unbridged_gap_s) +
                " s or more, which no run bridges; \"Start Time\": 0 runs from the beginning");
        }
    } else {
        throw RecordingError(
            "the recording's sensor packets carry only the sensor set's own GPS timestamps, not "
            "the shared ones the start time is taken from; set \"Start Time\"");
    }

    if (keys.duration_s) {
        stop = checked_sum(start, settings_seconds_to_ns(*keys.duration_s, "Simulation Duration"),
                           "Simulation Duration");
    }
    if (keys.offset_s) {
        const std::int64_t offset = settings_seconds_to_ns(*keys.offset_s, "Start Time Offset");
        start = checked_sum(start, offset, "Start Time Offset");
        stop = checked_sum(stop, offset, "Start Time Offset");
    }

    if (keys.start_s) start_after_a_bridged_gap(start, stop, in, runs, warnings);
    hold_to_sensor_data(start, stop, keys.stop_s || keys.duration_s, runs, warnings, in.statistics);
    return {ns_to_seconds(start), ns_to_seconds(stop), moved_into_recording};
}

}  // namespace runner
