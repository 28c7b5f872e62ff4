/*
 * Reads the IMU's sample times off one series and finds the spacing that occurs most often in such
 * times.
 */
#include "runner/imu_times.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace runner {

namespace {

template <class T>
std::vector<double> times_of(const Timeseries<T>& series) {
    std::vector<double> times;
    times.reserve(series.samples.size());
    for (const auto& sample : series.samples) times.push_back(sample.first);
    return times;
}

}  // namespace

std::vector<double> imu_times(const ZEB_Data& in) {
    return in.delta_theta.size() > 0 ? times_of(in.delta_theta) : times_of(in.scaled_gyro);
}

double most_common_spacing(const std::vector<double>& times) {
    std::map<long long, std::size_t> counts;
    for (std::size_t i = 1; i < times.size(); ++i) {
        const double d = times[i] - times[i - 1];
        // Whole microseconds make usable map keys: 0.0100001 s and 0.0099999 s both count as
        // 10000. Repeated stamps, backward steps and gaps over 1 s are left out.
        const long long us = std::llround(d * 1e6);
        if (us > 0 && us <= 1'000'000) ++counts[us];
    }
    if (counts.empty()) return 0.0;
    // The map ascends and max_element keeps the first maximum, so a tie goes to the shorter
    // spacing.
    const auto most =
        std::max_element(counts.begin(), counts.end(),
                         [](const auto& a, const auto& b) { return a.second < b.second; });
    return static_cast<double>(most->first) * 1e-6;
}

}  // namespace runner
