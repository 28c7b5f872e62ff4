/*
 * Running mean and variance that can also forget values, and the sliding window built on them.
 * Trimming reads the intervals it removes from the ring, so it must run before a push overwrites
 * the oldest slot; adding the newest interval comes after the push. Both apply the same test to an
 * interval.
 */
#include "antcal/buffers/statistics.h"

#include <algorithm>

namespace AntCal {

void stat_add(AntCalStat& stat, double x) {
    stat.count += 1;
    const double n = static_cast<double>(stat.count);
    const double delta = x - stat.mean;
    stat.mean += delta / n;
    stat.sum += x;
    // One deviation is from the new mean, one from the old; the clamp stops rounding from making
    // the variance negative.
    stat.m2 = std::max(stat.m2 + (x - stat.mean) * delta, 0.0);
    stat.variance = stat.m2 / n;
}

void stat_remove(AntCalStat& stat, double x) {
    if (stat.count <= 1) {
        stat = AntCalStat{};
        return;
    }
    stat.count -= 1;
    const double n = static_cast<double>(stat.count);
    // Taking 6 from 1, 2, 6 (mean 3, m2 14) gives mean 1.5 and m2 0.5.
    const double mean_new = stat.mean - (x - stat.mean) / n;
    stat.m2 = std::max(stat.m2 - (x - mean_new) * (x - stat.mean), 0.0);
    stat.mean = mean_new;
    stat.sum -= x;
    stat.variance = stat.m2 / n;
}

uint64_t stat_window_trim(AntCalStatWindow& window, const AntCalSampleTimeBuffer& times,
                          AntCalTrimCallback callback, void* context) {
    uint64_t removed = 0;
    if (times.capacity == 0) return 0;
    // Entries the ring has overwritten are gone from the window whatever the span says.
    if (times.count > times.capacity && window.oldest < times.count - times.capacity)
        window.oldest = times.count - times.capacity;
    while (window.oldest < times.count) {
        const uint64_t held = times.count - window.oldest;
        const bool over_length = window.length > 0.0 && window.stat.sum > window.length;
        // A full ring gives up an entry even within the length, to free the slot for the next
        // push.
        if (held < times.capacity && !over_length) break;
        const uint64_t slot = window.oldest % times.capacity;
        window.oldest += 1;
        const double interval = sample_time_interval(times.data[slot]);
        if (!interval_counts(interval)) continue;
        stat_remove(window.stat, interval);
        ++removed;
        if (callback != nullptr) callback(context, slot, interval);
    }
    return removed;
}

void stat_window_add_newest(AntCalStatWindow& window, const AntCalSampleTimeBuffer& times) {
    if (times.count == 0) return;
    const double interval = sample_time_interval(times.data[sample_time_newest_slot(times)]);
    if (interval_counts(interval)) stat_add(window.stat, interval);
}

}  // namespace AntCal
