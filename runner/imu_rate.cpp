#include "runner/imu_rate.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <vector>

#include "runner/imu_rate_stretches.h"
#include "runner/imu_times.h"
#include "runner/run_error.h"
#include "runner/time_span.h"
#include "runner/time_words.h"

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

// The index of each sample of [first, end) that closes a step: one on the grid, or the last
// before a gap (so that no sum reaches across a gap), or the range's last.
template <class T>
std::vector<std::size_t> step_ends(const Timeseries<T>& series, std::size_t first, std::size_t end,
                                   double period_s) {
    const auto& s = series.samples;
    std::vector<std::size_t> ends;
    for (std::size_t i = first; i < end; ++i) {
        const bool last = i + 1 == end;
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

// The index of the first sample of a series at or after `t_s`.
template <class T>
std::size_t first_at_or_after(const Timeseries<T>& series, double t_s) {
    const auto& s = series.samples;
    return static_cast<std::size_t>(
        std::lower_bound(s.begin(), s.end(), t_s,
                         [](const auto& sample, double t) { return sample.first < t; }) -
        s.begin());
}

// Each step's samples become one under the stamp of the last: increments summed in double (the
// sum of the recorded parts, exact to the float it is stored in), rates averaged. Each stretch
// of the recording is cut on its own rate.
template <class T>
Timeseries<T> cut_series(const Timeseries<T>& recorded, const std::vector<RecordedRate>& rates,
                         Combine how) {
    const auto& s = recorded.samples;
    Timeseries<T> series;
    auto& cut = series.samples;
    for (std::size_t r = 0; r < rates.size(); ++r) {
        std::size_t first = r == 0 ? 0 : first_at_or_after(recorded, rates[r].from_s);
        const std::size_t end =
            r + 1 == rates.size() ? s.size() : first_at_or_after(recorded, rates[r + 1].from_s);
        for (std::size_t step_end : step_ends(recorded, first, end, rates[r].period_s)) {
            Sum sum{};
            for (std::size_t i = first; i <= step_end; ++i) {
                const Sum v = values(field(s[i].second));
                for (int k = 0; k < 3; ++k) sum[k] += v[k];
            }
            if (how == Combine::mean)
                for (double& x : sum) x /= static_cast<double>(step_end - first + 1);
            T sample = s[step_end].second;
            field(sample) = vector3f(sum);
            cut.emplace_back(s[step_end].first, sample);
            first = step_end + 1;
        }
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

// How many samples of a period make one step of the builds; 0 where no whole number does.
int samples_per_step(double period_s) {
    const double per_step = build_imu_period_s / period_s;
    const long whole = std::lround(per_step);
    const bool divides = whole >= 1 && whole <= most_samples_per_step &&
                         std::fabs(per_step - static_cast<double>(whole)) <=
                             period_tolerance * static_cast<double>(whole);
    return divides ? static_cast<int>(whole) : 0;
}

std::string every(double period_s) {
    return "every " + seconds(period_s) + " s (" + hz(period_s) + " Hz)";
}

// The rates of a recording whose rate changes, with where each holds.
std::string rates_found(const ImuRateCut& cut) {
    std::string text = "its IMU samples change their rate: ";
    const auto place = [&](double t_s) {
        return place_in_recording(seconds_to_ns(t_s), cut.recording_start_ns);
    };
    for (std::size_t r = 0; r < cut.stretches.size(); ++r) {
        const RecordedRate& rate = cut.stretches[r];
        if (r > 0) text += ", then ";
        text += every(rate.period_s);
        if (r > 0) text += " from " + place(rate.from_s);
        if (r + 1 < cut.stretches.size()) text += " up to " + place(rate.to_s);
    }
    return text + "; every simulation build takes one IMU sample " + every(build_imu_period_s);
}

const char* const summed_exactly =
    "a recording at 100 Hz or a whole multiple of it (200, 400 Hz) can be run, its increments "
    "summed exactly onto the builds' period; ";

[[noreturn]] void refuse_rate(const ImuRateCut& cut, const RecordedRate& rate,
                              const std::string& input_name) {
    if (cut.stretches.size() == 1) {
        throw RunError(input_name, rate_found(rate.period_s) + ": " + summed_exactly + "one at " +
                                       hz(rate.period_s) +
                                       " Hz cannot be made exact: nothing was run or written");
    }
    throw RunError(input_name,
                   rates_found(cut) + ": " + summed_exactly + "the stretch at " +
                       hz(rate.period_s) + " Hz from " +
                       place_in_recording(seconds_to_ns(rate.from_s), cut.recording_start_ns) +
                       " cannot be made exact: nothing was run or written");
}

// The recording's stretches at one rate each, their times and steps; refused where one cannot
// be re-cut exactly.
void read_rates(ImuRateCut& cut, const ZEB_Data& in, const std::string& input_name) {
    const std::vector<double> times = imu_times(in);
    for (const ImuRateStretch& s : imu_rate_stretches(times)) {
        if (s.period_s <= 0.0) return;
        cut.stretches.push_back({times[s.first], times[s.end - 1], s.period_s, 1});
    }
    for (RecordedRate& rate : cut.stretches) {
        rate.samples_per_step = samples_per_step(rate.period_s);
        if (rate.samples_per_step == 0) refuse_rate(cut, rate, input_name);
    }
}

}  // namespace

bool ImuRateCut::cut() const {
    return std::any_of(stretches.begin(), stretches.end(),
                       [](const RecordedRate& r) { return r.samples_per_step > 1; });
}

std::string ImuRateCut::warning() const {
    if (stretches.size() == 1) {
        return rate_found(stretches[0].period_s) + ": for the run every " +
               std::to_string(stretches[0].samples_per_step) +
               " samples were re-cut into one on the recording's own grid (the angle and velocity "
               "increments summed, the rates averaged); the output recording holds the samples as "
               "recorded";
    }
    std::string text = rates_found(*this) + ": for the run ";
    if (!cut()) return text + "nothing was re-cut";
    text += "each stretch was re-cut on the recording's own grid at its own rate (";
    bool first = true;
    for (const RecordedRate& rate : stretches) {
        if (rate.samples_per_step == 1) continue;
        if (!first) text += ", ";
        text += "at " + hz(rate.period_s) + " Hz every " + std::to_string(rate.samples_per_step) +
                " samples into one";
        first = false;
    }
    return text +
           "; the angle and velocity increments summed, the rates averaged); the output recording "
           "holds the samples as recorded";
}

ImuRateCut cut_imu_to_build_rate(ZEB_Data& in, const std::string& input_name) {
    ImuRateCut cut;
    cut.recording_start_ns = sensor_data_start_ns(in);
    read_rates(cut, in, input_name);
    if (!cut.cut()) return cut;

    // The recorded series move aside for the output; the run reads the re-cut ones.
    const std::vector<double> recorded_times = imu_times(in);
    cut.delta_theta = std::move(in.delta_theta);
    cut.delta_velocity = std::move(in.delta_velocity);
    cut.scaled_gyro = std::move(in.scaled_gyro);
    cut.scaled_accel = std::move(in.scaled_accel);
    cut.gps_timestamp = std::move(in.gps_timestamp);
    cut.sensor_gps_timestamp = std::move(in.sensor_gps_timestamp);
    in.delta_theta = cut_series(cut.delta_theta, cut.stretches, Combine::sum);
    in.delta_velocity = cut_series(cut.delta_velocity, cut.stretches, Combine::sum);
    in.scaled_gyro = cut_series(cut.scaled_gyro, cut.stretches, Combine::mean);
    in.scaled_accel = cut_series(cut.scaled_accel, cut.stretches, Combine::mean);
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
