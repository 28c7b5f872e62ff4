#pragma once
// Running statistics of the calibration's sample rings: the mean and variance of a multiset of
// values to which values are added and from which earlier values are removed, each in constant
// time, and the window that keeps them over a sliding span of a time ring.

#include <cstdint>

#include "antcal/buffers/sample_time_buffer.h"

namespace AntCal {

struct AntCalStat {
    uint64_t count = 0;
    double sum = 0.0;
    double m2 = 0.0;  // sum of squared deviations from the mean
    double mean = 0.0;
    double variance = 0.0;  // m2 / count
};

void stat_add(AntCalStat& stat, double x);
// `x` must be a value added before; removing the only value zeroes every field.
void stat_remove(AntCalStat& stat, double x);

// Statistics of the sample intervals over a sliding span of one time ring: the ring entries from
// counter `oldest` up to the newest are inside. Only positive intervals enter the statistics; the
// same rule decides what leaves them, so a zero or negative interval never counts.
struct AntCalStatWindow {
    double length = 0.0;  // s; 0 means no time limit
    AntCalStat stat;
    uint64_t oldest = 0;
};

inline bool interval_counts(double interval) { return interval > 0.0; }

// Called for each entry taken out of a window with its slot and interval.
using AntCalTrimCallback = void (*)(void* context, uint64_t slot, double interval);

// Brings the window back within its span before a push: entries leave from the oldest while the
// window holds as many entries as the ring has slots, or its length is positive and the sum of
// its intervals exceeds it. Ends when the window is empty at the latest. Returns the number of
// entries that left the statistics.
uint64_t stat_window_trim(AntCalStatWindow& window, const AntCalSampleTimeBuffer& times,
                          AntCalTrimCallback callback = nullptr, void* context = nullptr);

// Adds the interval of the newest entry of `times` to the window (when it counts).
void stat_window_add_newest(AntCalStatWindow& window, const AntCalSampleTimeBuffer& times);

}  // namespace AntCal
