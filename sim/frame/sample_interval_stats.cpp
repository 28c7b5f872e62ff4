#include "sim/frame/sample_interval_stats.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr double kSecondsPerWeek = 604800.0;

// A stamp counts only with a week and a time of week that is a finite, non-negative number; an
// infinite one from a damaged recording would turn every statistic into infinity or NaN.
template <class Stamp>
bool usable(const Stamp& stamp) {
    return stamp.week_number != 0 && stamp.tow >= 0.0 && std::isfinite(stamp.tow);
}

template <class Stamp>
bool spacing_of(const Timeseries<Stamp>& stamps, double& mean, double& min, double& max) {
    if (stamps.size() < 2) return false;
    double sum = 0.0;
    uint64_t count = 0;
    for (size_t k = 1; k < stamps.samples.size(); ++k) {
        const Stamp& a = stamps.samples[k - 1].second;
        const Stamp& b = stamps.samples[k].second;
        if (!usable(a) || !usable(b)) continue;
        // Only the time of week enters: a step back is taken as the turn of the week.
        double d = b.tow - a.tow;
        if (d < 0.0) d += kSecondsPerWeek;
        min = std::min(min, d);
        max = std::max(max, d);
        sum += d;
        ++count;
    }
    if (count == 0) return false;
    mean = sum / static_cast<double>(count);
    return true;
}

}  // namespace

bool sample_interval_stats(const ZEB_Data& store, double& mean, double& min, double& max) {
    mean = 0.0;
    min = std::numeric_limits<double>::max();
    max = 0.0;
    if (!store.gps_timestamp.samples.empty())
        return spacing_of(store.gps_timestamp, mean, min, max);
    return spacing_of(store.sensor_gps_timestamp, mean, min, max);
}
