#include "runner/imu_sample_screen.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace runner {

namespace {

bool finite(const zeb::Vector3f& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Appends the times of the span to `all`, and those whose value is not finite to `unusable`.
template <class T, class Value>
void collect(const Timeseries<T>& series, Value value, double from_s, double to_s,
             std::vector<double>& all, std::vector<double>& unusable) {
    const auto& samples = series.samples;
    auto it = std::lower_bound(samples.begin(), samples.end(), from_s,
                               [](const auto& sample, double t) { return sample.first < t; });
    for (; it != samples.end() && it->first <= to_s; ++it) {
        all.push_back(it->first);
        if (!finite(value(it->second))) unusable.push_back(it->first);
    }
}

std::uint64_t distinct(std::vector<double>& times) {
    std::sort(times.begin(), times.end());
    return static_cast<std::uint64_t>(std::unique(times.begin(), times.end()) - times.begin());
}

}  // namespace

ImuSampleScreen screen_imu_samples(const ZEB_Data& in, double from_s, double to_s) {
    std::vector<double> all;
    std::vector<double> unusable;
    collect(
        in.delta_theta, [](const auto& s) { return s.delta_theta; }, from_s, to_s, all, unusable);
    collect(
        in.delta_velocity, [](const auto& s) { return s.delta_velocity; }, from_s, to_s, all,
        unusable);
    collect(
        in.scaled_gyro, [](const auto& s) { return s.scaled_gyro; }, from_s, to_s, all, unusable);
    collect(
        in.scaled_accel, [](const auto& s) { return s.scaled_accel; }, from_s, to_s, all, unusable);
    return {distinct(all), distinct(unusable)};
}

}  // namespace runner
