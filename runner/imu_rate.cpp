#include "runner/imu_rate.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <vector>

#include "runner/imu_times.h"
#include "runner/run_error.h"
#include "runner/sensor_gaps.h"

namespace runner {

namespace {

// A recording's period within this share of a step's divisor counts as that divisor: stamps of
// a regular rate differ only by their rounding to the microsecond.
constexpr double period_tolerance = 0.005;
// The most samples of a recording that one step of the builds takes (1000 Hz).
constexpr int most_samples_per_step = 10;

std::string hz(double period_s) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4g", 1.0 / period_s);
    return text;
}

std::string seconds(double s) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4g", s);
    return text;
}

std::string rate_found(double period_s) {
    return "its IMU samples come every " + seconds(period_s) + " s (" + hz(period_s) +
           " Hz), and every simulation build takes one IMU sample every " +
           seconds(build_imu_period_s) + " s (" + hz(build_imu_period_s) + " Hz)";
}

// Whether the sample at `t` ends a step: its stamp lies within half a recording period of the
// 10-ms grid of GPS time, counted from half a period before a grid line, so that exactly one
// phase of the recording's own grid closes the steps whatever its offset.
bool on_step_grid(double t, double period_s) {
    const double offset = t - std::floor(t / build_imu_period_s) * build_imu_period_s;
    const double from_line =
        offset >= build_imu_period_s - 0.5 * period_s ? offset - build_imu_period_s : offset;
    return from_line < 0.5 * period_s;
}

// The index of each sample that closes a step: one on the grid, or the last before a gap (so
// that no sum reaches across a gap), or the series' last.
template <class T>
std::vector<std::size_t> step_ends(const Timeseries<T>& series, double period_s) {
    const auto& s = series.samples;
    std::vector<std::size_t> ends;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const bool last = i + 1 == s.size();
        const bool before_gap = !last && s[i + 1].first - s[i].first > 1.5 * period_s;
        if (last || before_gap || on_step_grid(s[i].first, period_s)) ends.push_back(i);
    }
    return ends;
}

using Sum = std::array<double, 3>;

Sum values(const zeb::Vector3f& v) {
    return {static_cast<double>(v.x), static_cast<double>(v.y), static_cast<double>(v.z)};
}
zeb::Vector3f vector3f(const Sum& v) {
    return {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])};
}
zeb::Vector3f& field(zeb::data_sensor::DeltaTheta& d) { return d.delta_theta; }
zeb::Vector3f& field(zeb::data_sensor::DeltaVelocity& d) { return d.delta_velocity; }
zeb::Vector3f& field(zeb::data_sensor::ScaledGyro& d) { return d.scaled_gyro; }
zeb::Vector3f& field(zeb::data_sensor::ScaledAccel& d) { return d.scaled_accel; }
const zeb::Vector3f& field(const zeb::data_sensor::DeltaTheta& d) { return d.delta_theta; }
const zeb::Vector3f& field(const zeb::data_sensor::DeltaVelocity& d) { return d.delta_velocity; }
const zeb::Vector3f& field(const zeb::data_sensor::ScaledGyro& d) { return d.scaled_gyro; }
const zeb::Vector3f& field(const zeb::data_sensor::ScaledAccel& d) { return d.scaled_accel; }

enum class Combine { sum, mean };

// Each step's samples become one under the stamp of the last: increments summed in double (the
// sum of the recorded parts, exact to the float it is stored in), rates averaged.
template <class T>
Timeseries<T> cut_series(const Timeseries<T>& recorded, double period_s, Combine how) {
    const auto& s = recorded.samples;
    Timeseries<T> series;
    auto& cut = series.samples;
    std::size_t first = 0;
    for (std::size_t end : step_ends(recorded, period_s)) {
        Sum sum{};
        for (std::size_t i = first; i <= end; ++i) {
            const Sum v = values(field(s[i].second));
            for (int k = 0; k < 3; ++k) sum[k] += v[k];
        }
        if (how == Combine::mean)
            for (double& x : sum) x /= static_cast<double>(end - first + 1);
        T sample = s[end].second;
        field(sample) = vector3f(sum);
        cut.emplace_back(s[end].first, sample);
        first = end + 1;
    }
    return series;
}

// A sensor stamp stays where a step ends, or where no IMU sample lies (a stamp of its own).
template <class Stamp>
Timeseries<Stamp> step_stamps(const Timeseries<Stamp>& recorded,
                              const std::vector<double>& recorded_imu_times,
                              const std::vector<double>& kept_times) {
    Timeseries<Stamp> stamps;
    for (const auto& stamp : recorded.samples) {
        if (!std::binary_search(recorded_imu_times.begin(), recorded_imu_times.end(),
                                stamp.first) ||
            std::binary_search(kept_times.begin(), kept_times.end(), stamp.first))
            stamps.samples.push_back(stamp);
    }
    return stamps;
}

template <class T>
void put_back(Timeseries<T>& out, const Timeseries<T>& recorded) {
    if (out.size() == 0) return;
    out = recorded;
}

}  // namespace

std::string ImuRateCut::warning() const {
    return rate_found(recording_period_s) + ": for the run every " +
           std::to_string(samples_per_step) +
           " samples were re-cut into one on the recording's own grid (the angle and velocity "
           "increments summed, the rates averaged); the output recording holds the samples as "
           "recorded";
}

namespace {

// How many samples of a recording of `period_s` one step of the builds takes; a RunError naming
// both rates where no whole number does.
int samples_per_build_step(double period_s, const std::string& input_name) {
    const double per_step = build_imu_period_s / period_s;
    const long whole = std::lround(per_step);
    const bool divides = whole >= 1 && whole <= most_samples_per_step &&
                         std::fabs(per_step - static_cast<double>(whole)) <=
                             period_tolerance * static_cast<double>(whole);
    if (!divides) {
        throw RunError(input_name,
                       rate_found(period_s) +
                           ": a recording at 100 Hz or a whole multiple of it (200, 400 Hz) can "
                           "be run, its increments summed exactly onto the builds' period; one "
                           "at " +
                           hz(period_s) + " Hz cannot be made exact: nothing was run or written");
    }
    return static_cast<int>(whole);
}

}  // namespace

void refuse_imu_rate_no_build_takes(const ZEB_Data& in, const std::string& input_name) {
    const double period_s = imu_sample_period(in);
    if (period_s > 0.0) samples_per_build_step(period_s, input_name);
}

ImuRateCut cut_imu_to_build_rate(ZEB_Data& in, const std::string& input_name) {
    ImuRateCut cut;
    const double period_s = imu_sample_period(in);
    if (period_s <= 0.0) return cut;
    cut.recording_period_s = period_s;
    cut.samples_per_step = samples_per_build_step(period_s, input_name);
    if (!cut.cut()) return cut;

    // The recorded series move aside for the output; the run reads the re-cut ones.
    const std::vector<double> recorded_times = imu_times(in);
    cut.delta_theta = std::move(in.delta_theta);
    cut.delta_velocity = std::move(in.delta_velocity);
    cut.scaled_gyro = std::move(in.scaled_gyro);
    cut.scaled_accel = std::move(in.scaled_accel);
    cut.gps_timestamp = std::move(in.gps_timestamp);
    cut.sensor_gps_timestamp = std::move(in.sensor_gps_timestamp);
    in.delta_theta = cut_series(cut.delta_theta, period_s, Combine::sum);
    in.delta_velocity = cut_series(cut.delta_velocity, period_s, Combine::sum);
    in.scaled_gyro = cut_series(cut.scaled_gyro, period_s, Combine::mean);
    in.scaled_accel = cut_series(cut.scaled_accel, period_s, Combine::mean);
    const std::vector<double> kept_times = imu_times(in);
    in.gps_timestamp = step_stamps(cut.gps_timestamp, recorded_times, kept_times);
    in.sensor_gps_timestamp = step_stamps(cut.sensor_gps_timestamp, recorded_times, kept_times);
    return cut;
}

void restore_recorded_imu(ZEB_Data& out, const ImuRateCut& cut) {
    if (!cut.cut()) return;
    put_back(out.delta_theta, cut.delta_theta);
    put_back(out.delta_velocity, cut.delta_velocity);
    put_back(out.scaled_gyro, cut.scaled_gyro);
    put_back(out.scaled_accel, cut.scaled_accel);
    put_back(out.gps_timestamp, cut.gps_timestamp);
    put_back(out.sensor_gps_timestamp, cut.sensor_gps_timestamp);
}

}  // namespace runner
