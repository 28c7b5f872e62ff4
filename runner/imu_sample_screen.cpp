/*
 * Counts the distinct stamps in a closed time span at which the IMU series hold samples,
 * non-finite values and finite values out of bounds. The four series are filed one after another
 * into shared time lists, and each list is sorted and made unique, so a stamp found in several
 * series adds one to a count. The non-finite list must be made unique before it is taken out of
 * the out-of-bounds one.
 */
#include "runner/imu_sample_screen.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace runner {

namespace {

bool finite(const zeb::Vector3f& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// A value equal to the bound passes. NaN fails these comparisons too, so collect asks finite
// first.
bool within(const zeb::Vector3f& v, double bound) {
    return std::fabs(v.x) <= bound && std::fabs(v.y) <= bound && std::fabs(v.z) <= bound;
}

struct Times {
    std::vector<double> all;
    std::vector<double> unusable;
    std::vector<double> absurd;
};

// Files the times of the span by what their value is.
template <class T, class Value>
void collect(const Timeseries<T>& series, Value value, double bound, double from_s, double to_s,
             Times& times) {
    const auto& samples = series.samples;
    // The binary search needs samples ascending in time.
    auto it = std::lower_bound(samples.begin(), samples.end(), from_s,
                               [](const auto& sample, double t) { return sample.first < t; });
    for (; it != samples.end() && it->first <= to_s; ++it) {
        times.all.push_back(it->first);
        const zeb::Vector3f& v = value(it->second);
        if (!finite(v)) {
            times.unusable.push_back(it->first);
        } else if (!within(v, bound)) {
            times.absurd.push_back(it->first);
        }
    }
}

// Reorders its argument without shortening it: only as many leading elements as the returned count
// are meaningful afterwards. Stamps 2, 1, 1 give 2.
std::uint64_t distinct(std::vector<double>& times) {
    std::sort(times.begin(), times.end());
    return static_cast<std::uint64_t>(std::unique(times.begin(), times.end()) - times.begin());
}

}  // namespace

ImuSampleScreen screen_imu_samples(const ZEB_Data& in, double from_s, double to_s) {
    Times times;
    collect(
        in.delta_theta, [](const auto& s) { return s.delta_theta; }, largest_delta_theta_rad,
        from_s, to_s, times);
    collect(
        in.delta_velocity, [](const auto& s) { return s.delta_velocity; },
        largest_delta_velocity_g_s, from_s, to_s, times);
    collect(
        in.scaled_gyro, [](const auto& s) { return s.scaled_gyro; }, largest_angular_rate_rad_s,
        from_s, to_s, times);
    collect(
        in.scaled_accel, [](const auto& s) { return s.scaled_accel; }, largest_acceleration_g,
        from_s, to_s, times);
    const std::uint64_t unusable = distinct(times.unusable);
    // A time whose other series is not finite counts there only.
    std::vector<double> absurd_only;
    std::sort(times.absurd.begin(), times.absurd.end());
    // The subtracted range stops at the unique stamps, because what std::unique leaves behind them
    // is unspecified and could break the order set_difference relies on.
    std::set_difference(times.absurd.begin(), times.absurd.end(), times.unusable.begin(),
                        times.unusable.begin() + static_cast<std::ptrdiff_t>(unusable),
                        std::back_inserter(absurd_only));
    return {distinct(times.all), unusable, distinct(absurd_only)};
}

}  // namespace runner
