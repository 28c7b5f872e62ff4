#include "runner/sensor_gaps.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <optional>

#include "runner/imu_grid.h"
#include "runner/imu_sample_screen.h"
#include "runner/imu_times.h"
#include "runner/time_span.h"

namespace runner {

namespace {

constexpr double seconds_per_week = 604800.0;

using Vec = std::array<double, 3>;

Vec vec(const zeb::Vector3f& v) {
    return {static_cast<double>(v.x), static_cast<double>(v.y), static_cast<double>(v.z)};
}
// A value beyond the float range (a cubic pulled there by absurd samples beside the gap) is
// left infinite, as a damaged sample; the builds step over it.
float narrowed(double x) {
    if (std::fabs(x) > static_cast<double>(std::numeric_limits<float>::max()))
        return x > 0.0 ? std::numeric_limits<float>::infinity()
                       : -std::numeric_limits<float>::infinity();
    return static_cast<float>(x);
}
zeb::Vector3f narrowed_vector(const Vec& v) {
    return {narrowed(v[0]), narrowed(v[1]), narrowed(v[2])};
}

Vec value(const zeb::data_sensor::DeltaTheta& d) { return vec(d.delta_theta); }
Vec value(const zeb::data_sensor::DeltaVelocity& d) { return vec(d.delta_velocity); }
Vec value(const zeb::data_sensor::ScaledGyro& d) { return vec(d.scaled_gyro); }
Vec value(const zeb::data_sensor::ScaledAccel& d) { return vec(d.scaled_accel); }
// Beyond these no sensor reaches (runner/imu_sample_screen.h).
double largest(const zeb::data_sensor::DeltaTheta&) { return largest_delta_theta_rad; }
double largest(const zeb::data_sensor::DeltaVelocity&) { return largest_delta_velocity_g_s; }
double largest(const zeb::data_sensor::ScaledGyro&) { return largest_angular_rate_rad_s; }
double largest(const zeb::data_sensor::ScaledAccel&) { return largest_acceleration_g; }

void set_value(zeb::data_sensor::DeltaTheta& d, const Vec& v) {
    d.delta_theta = narrowed_vector(v);
}
void set_value(zeb::data_sensor::DeltaVelocity& d, const Vec& v) {
    d.delta_velocity = narrowed_vector(v);
}
void set_value(zeb::data_sensor::ScaledGyro& d, const Vec& v) {
    d.scaled_gyro = narrowed_vector(v);
}
void set_value(zeb::data_sensor::ScaledAccel& d, const Vec& v) {
    d.scaled_accel = narrowed_vector(v);
}

// The slopes at a gap's edges come from the samples of this much time beside each edge: long
// enough to average the sensor noise out, short enough to follow the motion.
constexpr double slope_window_s = 0.1;
constexpr std::size_t least_samples_for_a_slope = 3;

// The least-squares slope of the samples [first, last) over time; nullopt for too few.
template <class Samples>
std::optional<Vec> slope(const Samples& samples, std::size_t first, std::size_t last) {
    if (last - first < least_samples_for_a_slope) return std::nullopt;
    const double t0 = samples[first].first;
    double mean_t = 0.0;
    Vec mean_v{};
    for (std::size_t i = first; i < last; ++i) {
        mean_t += samples[i].first - t0;
        const Vec v = value(samples[i].second);
        // A damaged sample beside the gap (not finite, or beyond any sensor's range) gives no
        // slope: the straight line is taken.
        const double bound = largest(samples[i].second);
        for (double x : v)
            if (!(std::fabs(x) <= bound)) return std::nullopt;
        for (int k = 0; k < 3; ++k) mean_v[k] += v[k];
    }
    const double n = static_cast<double>(last - first);
    mean_t /= n;
    for (double& m : mean_v) m /= n;
    double stt = 0.0;
    Vec stv{};
    for (std::size_t i = first; i < last; ++i) {
        const double dt = samples[i].first - t0 - mean_t;
        const Vec v = value(samples[i].second);
        stt += dt * dt;
        for (int k = 0; k < 3; ++k) stv[k] += dt * (v[k] - mean_v[k]);
    }
    if (!(stt > 0.0)) return std::nullopt;
    for (double x : stv)
        if (!std::isfinite(x)) return std::nullopt;
    for (double& x : stv) x /= stt;
    return stv;
}

// A sample no filter can use: not finite, or beyond any sensor's range.
template <class T>
bool usable(const T& sample) {
    const double bound = largest(sample);
    for (double x : value(sample))
        if (!(std::fabs(x) <= bound)) return false;
    return true;
}

// The usable sample nearest a gap's edge on one side (`way` -1 before it, +1 after it), from
// `edge` on and within the slope window of it; none when a damaged stretch lies there.
template <class T>
std::optional<std::size_t> nearest_usable(const std::vector<std::pair<double, T>>& samples,
                                          std::size_t edge, int way) {
    const double edge_s = samples[edge].first;
    for (std::size_t k = edge;; k = way < 0 ? k - 1 : k + 1) {
        if (std::fabs(samples[k].first - edge_s) > slope_window_s) return std::nullopt;
        if (usable(samples[k].second)) return k;
        if (way < 0 ? k == 0 : k + 1 >= samples.size()) return std::nullopt;
    }
}

// An IMU series across a gap: a cubic through the usable samples nearest its edges with the
// slopes that the samples beside each edge show, so that a turn that tightens or eases through
// the gap is followed; a straight line where there are too few samples for a slope. A damaged
// edge sample (not finite, absurd) is passed over for the nearest usable one: a curve through it
// would fill the gap with values no filter can use. Where one side has none, the other's value
// is held; where neither has, there is no curve.
template <class T>
class EdgeCurve {
  public:
    EdgeCurve(const std::vector<std::pair<double, T>>& samples, std::size_t before)
        : like_(samples[before].second) {
        damaged_edge_ = !usable(samples[before].second) || !usable(samples[before + 1].second);
        const auto b = nearest_usable(samples, before, -1);
        const auto a = nearest_usable(samples, before + 1, +1);
        if (!a && !b) return;
        const std::size_t low = b ? *b : *a;
        const std::size_t high = a ? *a : *b;
        exists_ = true;
        t0_ = samples[before].first;
        length_ = samples[before + 1].first - t0_;
        p0_ = value(samples[low].second);
        p1_ = value(samples[high].second);
        if (low == high) return;  // held: no slope
        t0_ = samples[low].first;
        length_ = samples[high].first - t0_;
        Vec chord{};
        for (int k = 0; k < 3; ++k) chord[k] = (p1_[k] - p0_[k]) / length_;
        std::size_t first = low + 1;
        while (first > 0 && samples[first - 1].first >= t0_ - slope_window_s) --first;
        m0_ = slope(samples, first, low + 1).value_or(chord);
        std::size_t last = high;
        const double t1 = t0_ + length_;
        while (last < samples.size() && samples[last].first <= t1 + slope_window_s) ++last;
        m1_ = slope(samples, high, last).value_or(chord);
    }
    bool exists() const { return exists_; }
    bool damaged_edge() const { return damaged_edge_; }
    T at(double t) const {
        const double s = (t - t0_) / length_;
        const double s2 = s * s, s3 = s2 * s;
        const double h00 = 2 * s3 - 3 * s2 + 1, h10 = s3 - 2 * s2 + s;
        const double h01 = -2 * s3 + 3 * s2, h11 = s3 - s2;
        Vec v{};
        for (int k = 0; k < 3; ++k)
            v[k] = h00 * p0_[k] + h10 * length_ * m0_[k] + h01 * p1_[k] + h11 * length_ * m1_[k];
        T sample = like_;
        set_value(sample, v);
        return sample;
    }

  private:
    bool exists_ = false;
    bool damaged_edge_ = false;
    double t0_ = 0.0, length_ = 1.0;
    Vec p0_{}, p1_{}, m0_{}, m1_{};
    T like_;
};

// A time stamp inside the gap: the one before it moved on by the time since, across a week's
// end where it lies beyond; its flags those of the stamps around it when they agree, else none.
template <class Stamp>
class StampLine {
  public:
    StampLine(const std::vector<std::pair<double, Stamp>>& samples, std::size_t before)
        : t0_(samples[before].first), a_(samples[before].second), b_(samples[before + 1].second) {}
    bool exists() const { return true; }
    bool damaged_edge() const { return false; }
    Stamp at(double t) const {
        Stamp s = a_;
        s.tow = a_.tow + (t - t0_);
        if (s.tow >= seconds_per_week) {
            s.tow -= seconds_per_week;
            ++s.week_number;
        }
        s.valid_flags = a_.valid_flags == b_.valid_flags ? a_.valid_flags : 0;
        return s;
    }

  private:
    double t0_;
    Stamp a_, b_;
};

template <class T>
struct Bridge {
    using type = EdgeCurve<T>;
};
template <>
struct Bridge<zeb::data_shared::GpsTimestamp> {
    using type = StampLine<zeb::data_shared::GpsTimestamp>;
};
template <>
struct Bridge<zeb::data_sensor::GpsTimestamp> {
    using type = StampLine<zeb::data_sensor::GpsTimestamp>;
};

// What a gap's edges held in the IMU series: a damaged sample, a series left unfilled.
struct EdgeFacts {
    bool damaged = false;
    bool unfilled = false;
};

// The samples `times` across one gap of a series, from its samples at the gap's edges, put
// behind `added` (the series itself is left as it is: one merge takes them all in). A series
// without a sample on each side of the gap is left as it is.
template <class T>
EdgeFacts fill(const Timeseries<T>& series, const SensorGap& gap, const std::vector<double>& times,
               std::vector<std::pair<double, T>>& added) {
    const auto& samples = series.samples;
    const auto after = std::lower_bound(samples.begin(), samples.end(), gap.to_s,
                                        [](const auto& s, double t) { return s.first < t; });
    if (after == samples.begin() || after == samples.end()) return {};
    const auto before = static_cast<std::size_t>(after - samples.begin()) - 1;
    if (samples[before].first > gap.from_s) return {};
    const typename Bridge<T>::type bridge(samples, before);
    if (!bridge.exists()) return {true, true};
    const double from_time = samples[before].first;
    const double to_time = samples[before + 1].first;
    for (double t : times) {
        if (t <= from_time || t >= to_time) continue;
        added.emplace_back(t, bridge.at(t));
    }
    return {bridge.damaged_edge(), false};
}

// Takes the added samples (in time order) into the series in one pass from its end, in place;
// of two equal times the recorded sample stays. The times taken in go to `filled`.
template <class T>
void merge_into(Timeseries<T>& series, std::vector<std::pair<double, T>>& added,
                std::vector<double>& filled) {
    auto& samples = series.samples;
    std::size_t i = 0;
    std::size_t kept = 0;
    for (const auto& sample : added) {
        while (i < samples.size() && samples[i].first < sample.first) ++i;
        const bool recorded = i < samples.size() && samples[i].first == sample.first;
        if (!recorded && (kept == 0 || added[kept - 1].first < sample.first))
            added[kept++] = sample;
    }
    added.resize(kept);
    if (added.empty()) return;
    for (const auto& sample : added) filled.push_back(sample.first);
    std::size_t from = samples.size();
    samples.resize(samples.size() + added.size(), samples.back());
    std::size_t to = samples.size();
    std::size_t next = added.size();
    while (next > 0) {
        if (from > 0 && samples[from - 1].first > added[next - 1].first)
            samples[--to] = samples[--from];
        else
            samples[--to] = added[--next];
    }
    series.read_index = 0;
    series.insert_hint = 0;
}

// One series bridged across every gap.
template <class T>
void bridge_series(Timeseries<T>& series, const std::vector<SensorGap>& gaps,
                   const std::vector<std::vector<double>>& times, std::vector<double>& filled,
                   std::vector<EdgeFacts>& facts) {
    std::vector<std::pair<double, T>> added;
    for (std::size_t g = 0; g < gaps.size(); ++g) {
        const EdgeFacts f = fill(series, gaps[g], times[g], added);
        facts[g].damaged = facts[g].damaged || f.damaged;
        facts[g].unfilled = facts[g].unfilled || f.unfilled;
    }
    merge_into(series, added, filled);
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

double imu_sample_period(const ZEB_Data& in) { return most_common_spacing(imu_times(in)); }

std::vector<SensorGap> imu_gaps(const ZEB_Data& in, double from_s, double to_s) {
    const double period = imu_sample_period(in);
    std::vector<SensorGap> gaps;
    if (period <= 0.0) return gaps;
    const std::vector<double> times = imu_times(in);
    // Only stamps further apart than a period can have lost a sample between them; the grid
    // is read only where there are such.
    std::optional<ImuGrid> grid;
    for (std::size_t i = 1; i < times.size(); ++i) {
        // A gap the span cannot cross (the settled span ends at it, or starts after it) is no
        // gap of the run: bridging it would fill days of samples after a stray packet. One that
        // ends where the span starts lies before its first step: a run started there has a
        // filter started afresh.
        if (times[i] <= from_s || times[i - 1] >= to_s) continue;
        const double length_s = times[i] - times[i - 1];
        if (length_s <= 1.01 * period || length_s >= shortest_unbridged_gap_s) continue;
        if (!grid) grid.emplace(times, period);
        const long lost = grid->lost_before(i);
        if (lost > 0) gaps.push_back({times[i - 1], times[i], period, lost});
    }
    return gaps;
}

std::optional<SensorGap> imu_gap_around(const ZEB_Data& in, double t_s) {
    const std::vector<double> times = imu_times(in);
    const auto after = std::upper_bound(times.begin(), times.end(), t_s);
    if (after == times.begin() || after == times.end() || *std::prev(after) == t_s) return {};
    const double period_s = imu_sample_period(in);
    SensorGap gap{*std::prev(after), *after, period_s, 0};
    gap.lost_samples = period_s > 0.0 ? std::lround(gap.length_s() / period_s) - 1 : 0;
    if (gap.length_s() <= longest_gap_with_valid_outputs_s ||
        gap.length_s() >= shortest_unbridged_gap_s)
        return {};
    return gap;
}

namespace {

std::string invalid_outputs_clause(const std::vector<SensorGap>& gaps,
                                   std::int64_t recording_start_ns) {
    const auto long_gap = std::find_if(gaps.begin(), gaps.end(), [](const SensorGap& g) {
        return g.length_s() > longest_gap_with_valid_outputs_s;
    });
    if (long_gap == gaps.end()) return "";
    return "; the navigation outputs after " +
           place_in_recording(seconds_to_ns(long_gap->from_s), recording_start_ns) +
           " are flagged invalid until the receivers show the filter back (said after the run): "
           "after a gap over " +
           gap_seconds(longest_gap_with_valid_outputs_s) +
           " s no filter is back within its own uncertainty for tens of seconds (\"Start Time\" "
           "after the gap runs a filter started afresh there)";
}

}  // namespace

namespace {

// What the edges of the gaps held, where a damaged sample lay at one: the filled samples come
// from the nearest usable ones, or there are none.
std::string damaged_edges_clause(const BridgedSamples& bridged, std::size_t gaps) {
    std::string text;
    const auto count = [gaps](std::size_t n) {
        return gaps == 1 ? std::string("it") : std::to_string(n) + " of them";
    };
    const std::size_t damaged = bridged.gaps_beside_damaged_samples - bridged.gaps_left_unfilled;
    if (damaged > 0) {
        text += "; " + count(damaged) + (damaged == 1 ? " lies" : " lie") +
                " beside an IMU sample that is not finite or beyond any sensor's range: bridged "
                "from the nearest usable samples instead";
    }
    if (bridged.gaps_left_unfilled > 0) {
        text += "; beside " + count(bridged.gaps_left_unfilled) +
                " no usable IMU sample lies within " + gap_seconds(slope_window_s) +
                " s: not filled, every build steps on the last sample before " +
                (gaps == 1 ? "it" : "them");
    }
    return text;
}

}  // namespace

std::string bridged_gaps_warning(const std::vector<SensorGap>& gaps,
                                 std::int64_t recording_start_ns, const BridgedSamples& bridged) {
    const auto longest = std::max_element(
        gaps.begin(), gaps.end(),
        [](const SensorGap& a, const SensorGap& b) { return a.length_s() < b.length_s(); });
    double total = 0.0;
    for (const SensorGap& g : gaps) total += g.length_s();
    const std::string count = gaps.size() == 1 ? "a gap" : std::to_string(gaps.size()) + " gaps";
    return count + " in the IMU data of the run (" + (gaps.size() == 1 ? "" : "the longest ") +
           gap_seconds(longest->length_s()) + " s between samples, from " +
           place_in_recording(seconds_to_ns(longest->from_s), recording_start_ns) +
           (gaps.size() == 1 ? "" : "; " + gap_seconds(total) + " s in all") + "): bridged over " +
           (gaps.size() == 1 ? "its" : "their") +
           " real length with IMU samples interpolated between the samples at " +
           (gaps.size() == 1 ? "its" : "each one's") + " edges" +
           damaged_edges_clause(bridged, gaps.size()) +
           invalid_outputs_clause(gaps, recording_start_ns);
}

std::optional<double> outputs_invalid_from(const std::vector<SensorGap>& gaps) {
    for (const SensorGap& g : gaps)
        if (g.length_s() > longest_gap_with_valid_outputs_s)
            return g.from_s + 1.5 * g.sample_period_s;
    return std::nullopt;
}

void flag_outputs_invalid_from(ZEB_Data& out, double from_s) {
    flag_outputs_invalid_between(out, from_s, std::numeric_limits<double>::infinity());
}

void flag_outputs_invalid_between(ZEB_Data& out, double from_s, double to_s) {
    const auto invalid_from = [from_s, to_s](auto& series) {
        for (auto& [time, value] : series.samples)
            if (time > from_s && time < to_s) value.valid_flags = 0;
    };
    invalid_from(out.filter_position_llh);
    invalid_from(out.filter_velocity_ned);
    invalid_from(out.filter_attitude_quaternion);
    invalid_from(out.filter_attitude_dcm);
    invalid_from(out.filter_euler_angles);
    invalid_from(out.filter_position_llh_uncertainty);
    invalid_from(out.filter_velocity_ned_uncertainty);
    invalid_from(out.filter_euler_angles_uncertainty);
    invalid_from(out.filter_quaternion_attitude_uncertainty);
    invalid_from(out.filter_gyro_bias);
    invalid_from(out.filter_accel_bias);
    invalid_from(out.filter_gyro_bias_uncertainty);
    invalid_from(out.filter_accel_bias_uncertainty);
    invalid_from(out.filter_ecef_pos);
    invalid_from(out.filter_ecef_vel);
    invalid_from(out.filter_ecef_pos_uncertainty);
    invalid_from(out.filter_rel_pos_ned);
}

BridgedSamples bridge_imu_gaps(ZEB_Data& in, const std::vector<SensorGap>& gaps) {
    // On the grid of the sample before the gap, so that the steps meet a sample where the
    // recording would have held one; as many as the grid lost there.
    std::vector<std::vector<double>> times(gaps.size());
    for (std::size_t g = 0; g < gaps.size(); ++g) {
        for (long k = 1; k <= gaps[g].lost_samples; ++k)
            times[g].push_back(gaps[g].from_s + static_cast<double>(k) * gaps[g].sample_period_s);
    }
    BridgedSamples filled;
    std::vector<EdgeFacts> facts(gaps.size());
    bridge_series(in.delta_theta, gaps, times, filled.delta_theta, facts);
    bridge_series(in.delta_velocity, gaps, times, filled.delta_velocity, facts);
    bridge_series(in.scaled_gyro, gaps, times, filled.scaled_gyro, facts);
    bridge_series(in.scaled_accel, gaps, times, filled.scaled_accel, facts);
    std::vector<EdgeFacts> stamp_facts(gaps.size());
    bridge_series(in.gps_timestamp, gaps, times, filled.gps_timestamp, stamp_facts);
    bridge_series(in.sensor_gps_timestamp, gaps, times, filled.sensor_gps_timestamp, stamp_facts);
    for (const EdgeFacts& f : facts) {
        filled.gaps_beside_damaged_samples += f.damaged ? 1 : 0;
        filled.gaps_left_unfilled += f.unfilled ? 1 : 0;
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
