#include "runner/sensor_gaps.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "runner/time_span.h"

namespace runner {

namespace {

constexpr double seconds_per_week = 604800.0;

template <class T>
std::vector<double> times_of(const Timeseries<T>& series) {
    std::vector<double> times;
    times.reserve(series.samples.size());
    for (const auto& sample : series.samples) times.push_back(sample.first);
    return times;
}

std::vector<double> rotation_times(const ZEB_Data& in) {
    return in.delta_theta.size() > 0 ? times_of(in.delta_theta) : times_of(in.scaled_gyro);
}

zeb::Vector3f between(const zeb::Vector3f& a, const zeb::Vector3f& b, double w) {
    auto mix = [w](float x, float y) {
        return static_cast<float>(static_cast<double>(x) + w * (static_cast<double>(y) - x));
    };
    return {mix(a.x, b.x), mix(a.y, b.y), mix(a.z, b.z)};
}

zeb::data_sensor::DeltaTheta between(const zeb::data_sensor::DeltaTheta& a,
                                     const zeb::data_sensor::DeltaTheta& b, double w, double) {
    return {between(a.delta_theta, b.delta_theta, w)};
}
zeb::data_sensor::DeltaVelocity between(const zeb::data_sensor::DeltaVelocity& a,
                                        const zeb::data_sensor::DeltaVelocity& b, double w,
                                        double) {
    return {between(a.delta_velocity, b.delta_velocity, w)};
}
zeb::data_sensor::ScaledGyro between(const zeb::data_sensor::ScaledGyro& a,
                                     const zeb::data_sensor::ScaledGyro& b, double w, double) {
    return {between(a.scaled_gyro, b.scaled_gyro, w)};
}
zeb::data_sensor::ScaledAccel between(const zeb::data_sensor::ScaledAccel& a,
                                      const zeb::data_sensor::ScaledAccel& b, double w, double) {
    return {between(a.scaled_accel, b.scaled_accel, w)};
}

// A time stamp inside the gap: the one before it moved on by the time since, across a week's
// end where it lies beyond; its flags those of the stamps around it when they agree, else none.
template <class Stamp>
Stamp between_stamps(const Stamp& a, const Stamp& b, double, double since_s) {
    Stamp s = a;
    s.tow = a.tow + since_s;
    if (s.tow >= seconds_per_week) {
        s.tow -= seconds_per_week;
        ++s.week_number;
    }
    s.valid_flags = a.valid_flags == b.valid_flags ? a.valid_flags : 0;
    return s;
}
zeb::data_shared::GpsTimestamp between(const zeb::data_shared::GpsTimestamp& a,
                                       const zeb::data_shared::GpsTimestamp& b, double w,
                                       double since_s) {
    return between_stamps(a, b, w, since_s);
}
zeb::data_sensor::GpsTimestamp between(const zeb::data_sensor::GpsTimestamp& a,
                                       const zeb::data_sensor::GpsTimestamp& b, double w,
                                       double since_s) {
    return between_stamps(a, b, w, since_s);
}

// Fills `times` into one series from its samples at the gap's edges; a series without a sample
// on each side of the gap is left as it is.
template <class T>
void fill(Timeseries<T>& series, const SensorGap& gap, const std::vector<double>& times,
          std::vector<double>& filled) {
    auto& samples = series.samples;
    auto after = std::lower_bound(samples.begin(), samples.end(), gap.to_s,
                                  [](const auto& s, double t) { return s.first < t; });
    if (after == samples.begin() || after == samples.end()) return;
    const auto before = std::prev(after);
    if (before->first > gap.from_s) return;
    // Copies: every sample filled in may move the series' storage.
    const T from = before->second;
    const T to = after->second;
    const double from_time = before->first;
    const double to_time = after->first;
    const double span = to_time - from_time;
    for (double t : times) {
        if (t <= from_time || t >= to_time) continue;
        if (series.add_entry(t, between(from, to, (t - from_time) / span, t - from_time)))
            filled.push_back(t);
    }
}

template <class T>
void remove_times(Timeseries<T>& series, std::vector<double> sorted_times) {
    if (sorted_times.empty()) return;
    std::sort(sorted_times.begin(), sorted_times.end());
    auto& samples = series.samples;
    samples.erase(std::remove_if(samples.begin(), samples.end(),
                                 [&](const auto& s) {
                                     return std::binary_search(sorted_times.begin(),
                                                               sorted_times.end(), s.first);
                                 }),
                  samples.end());
    series.read_index = 0;
    series.insert_hint = 0;
}

}  // namespace

double imu_sample_period(const ZEB_Data& in) {
    const std::vector<double> times = rotation_times(in);
    // Spacings counted to the microsecond: stamps of a regular rate differ only by rounding.
    std::map<long long, std::size_t> counts;
    for (std::size_t i = 1; i < times.size(); ++i) {
        const double d = times[i] - times[i - 1];
        if (d > 0.0 && d < 1.0) ++counts[std::llround(d * 1e6)];
    }
    if (counts.empty()) return 0.0;
    const auto most = std::max_element(counts.begin(), counts.end(), [](const auto& a,
                                                                        const auto& b) {
        return a.second < b.second;
    });
    return static_cast<double>(most->first) * 1e-6;
}

std::vector<SensorGap> imu_gaps(const ZEB_Data& in, double from_s, double to_s) {
    const double period = imu_sample_period(in);
    std::vector<SensorGap> gaps;
    if (period <= 0.0) return gaps;
    const std::vector<double> times = rotation_times(in);
    for (std::size_t i = 1; i < times.size(); ++i) {
        if (times[i] < from_s || times[i - 1] > to_s) continue;
        if (times[i] - times[i - 1] > 1.5 * period) gaps.push_back({times[i - 1], times[i]});
    }
    return gaps;
}

std::string bridged_gaps_warning(const std::vector<SensorGap>& gaps,
                                 std::int64_t recording_start_ns) {
    const auto longest = std::max_element(
        gaps.begin(), gaps.end(),
        [](const SensorGap& a, const SensorGap& b) { return a.length_s() < b.length_s(); });
    double total = 0.0;
    for (const SensorGap& g : gaps) total += g.length_s();
    const std::string count =
        gaps.size() == 1 ? "a gap" : std::to_string(gaps.size()) + " gaps";
    return count + " in the IMU data of the run (" +
           (gaps.size() == 1 ? "" : "the longest ") + gap_seconds(longest->length_s()) +
           " s between samples, from " +
           place_in_recording(seconds_to_ns(longest->from_s), recording_start_ns) +
           (gaps.size() == 1 ? "" : "; " + gap_seconds(total) + " s in all") +
           "): bridged over " + (gaps.size() == 1 ? "its" : "their") +
           " real length with IMU samples interpolated between the samples at " +
           (gaps.size() == 1 ? "its" : "each one's") + " edges";
}

BridgedSamples bridge_imu_gaps(ZEB_Data& in, const std::vector<SensorGap>& gaps) {
    const double period = imu_sample_period(in);
    BridgedSamples filled;
    for (const SensorGap& gap : gaps) {
        // On the grid of the sample before the gap, so that the steps meet a sample where the
        // recording would have held one.
        std::vector<double> times;
        for (int k = 1;; ++k) {
            const double t = gap.from_s + k * period;
            if (t > gap.to_s - 0.5 * period) break;
            times.push_back(t);
        }
        fill(in.delta_theta, gap, times, filled.delta_theta);
        fill(in.delta_velocity, gap, times, filled.delta_velocity);
        fill(in.scaled_gyro, gap, times, filled.scaled_gyro);
        fill(in.scaled_accel, gap, times, filled.scaled_accel);
        fill(in.gps_timestamp, gap, times, filled.gps_timestamp);
        fill(in.sensor_gps_timestamp, gap, times, filled.sensor_gps_timestamp);
    }
    return filled;
}

void remove_bridged_samples(ZEB_Data& out, const BridgedSamples& filled) {
    remove_times(out.delta_theta, filled.delta_theta);
    remove_times(out.delta_velocity, filled.delta_velocity);
    remove_times(out.scaled_gyro, filled.scaled_gyro);
    remove_times(out.scaled_accel, filled.scaled_accel);
    remove_times(out.gps_timestamp, filled.gps_timestamp);
    remove_times(out.sensor_gps_timestamp, filled.sensor_gps_timestamp);
}

}  // namespace runner
