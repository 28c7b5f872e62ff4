#pragma once

// The recorded sample nearest to a time, and whether the recording holds one there at all: a
// value held across a stretch the recording lacks (a pause of the device, the time before its
// first or after its last sample) is no sample of that time. The series' own spacing next to the
// time is its period there, so a device output of any rate is judged by its own.
//
// A time between two neighbouring samples lies in a stretch without samples when their spacing
// is at least one and a half times the smaller spacing of the samples on either side (at least
// one sample missing; stamps that wander stay within it). Within such a stretch, and before the
// first or after the last sample, only a sample within half a period counts, as it would were
// the series whole. A series of one sample holds its own time only.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "zebdata/timeseries.h"

namespace sim_frame {

namespace detail {

inline constexpr double stretch_without_samples_periods = 1.5;

// GPS seconds as doubles near 1.4e9 s resolve about a quarter of a microsecond: a time half a
// period from a sample must not fall either way by the rounding of the two.
inline constexpr double time_resolution_s = 1e-6;

inline bool within_half_a_period(double distance_s, double period_s) {
    return distance_s <= 0.5 * period_s + time_resolution_s;
}

template <class T>
double spacing(const std::vector<std::pair<double, T>>& samples, std::size_t later) {
    return samples[later].first - samples[later - 1].first;
}

// `later` is the index of the first sample after t (the size when there is none). The index of
// the nearest sample (the earlier one at an equal distance) when it counts as a sample of t.
template <class T>
std::optional<std::size_t> nearest_index_near(const std::vector<std::pair<double, T>>& samples,
                                              std::size_t later, double t) {
    const std::size_t n = samples.size();
    if (n == 0) return std::nullopt;
    if (n == 1) {
        const bool at_it = std::fabs(t - samples[0].first) <= time_resolution_s;
        return at_it ? std::optional<std::size_t>(0) : std::nullopt;
    }
    if (later == 0) {
        const bool near = within_half_a_period(samples[0].first - t, spacing(samples, 1));
        return near ? std::optional<std::size_t>(0) : std::nullopt;
    }
    if (later == n) {
        const bool near = within_half_a_period(t - samples[n - 1].first, spacing(samples, n - 1));
        return near ? std::optional<std::size_t>(n - 1) : std::nullopt;
    }
    const double before = t - samples[later - 1].first;
    const double after = samples[later].first - t;
    const std::size_t nearest = after < before ? later : later - 1;
    double period = std::numeric_limits<double>::infinity();
    if (later >= 2) period = spacing(samples, later - 1);
    if (later + 1 < n) period = std::min(period, spacing(samples, later + 1));
    const double gap = spacing(samples, later);
    if (gap < stretch_without_samples_periods * period) return nearest;
    return within_half_a_period(std::min(before, after), period)
               ? std::optional<std::size_t>(nearest)
               : std::nullopt;
}

}  // namespace detail

// The sample of `series` nearest to t when the series holds one there (see above), else null.
// The search starts at the series' read index and leaves it at the sample found, so that calls
// in ascending time cost little.
template <class T>
const T* recorded_sample_near(Timeseries<T>& series, double t) {
    const auto& samples = series.samples;
    if (samples.empty()) return nullptr;
    std::size_t i = series.read_index < samples.size() ? static_cast<std::size_t>(series.read_index)
                                                       : samples.size() - 1;
    while (i > 0 && t < samples[i].first) --i;
    while (i < samples.size() && samples[i].first <= t) ++i;
    const std::optional<std::size_t> nearest = detail::nearest_index_near(samples, i, t);
    if (!nearest) return nullptr;
    series.read_index = *nearest;
    return &samples[*nearest].second;
}

// The same for a series that is only read: searched from scratch, the read index left as it is.
template <class T>
const T* recorded_sample_near(const Timeseries<T>& series, double t) {
    const auto& samples = series.samples;
    const auto later = std::upper_bound(
        samples.begin(), samples.end(), t,
        [](double time, const std::pair<double, T>& sample) { return time < sample.first; });
    const std::optional<std::size_t> nearest =
        detail::nearest_index_near(samples, static_cast<std::size_t>(later - samples.begin()), t);
    return nearest ? &samples[*nearest].second : nullptr;
}

}  // namespace sim_frame
