/*
 * Look-ups by time in a sample ring's time entries, over just those the ring still holds. Both
 * report a ring slot, not a counter. The interpolation bisects from the oldest entry and so needs
 * times that ascend in ring order; the epoch search walks back from the newest and does not.
 */
#include "antcal/buffers/sample_time_buffer.h"

#include <algorithm>

namespace AntCal {

bool AntCalSampleTimeBufferInterpolate(AntCalSampleTimeBufferInterpolateInfo& info,
                                       const AntCalSampleTimeBuffer& buffer, double t,
                                       double window) {
    if (buffer.count == 0 || buffer.capacity == 0) return false;
    const uint64_t n = sample_time_held(buffer);
    const uint64_t oldest = sample_time_oldest_slot(buffer);
    const double newest_time = buffer.data[sample_time_newest_slot(buffer)].time;
    double lower = buffer.data[oldest].time_prev;
    if (window > 0.0) lower = newest_time - std::min(newest_time - lower, window);
    // Written as negations so that a NaN time is refused too.
    if (!(t <= newest_time) || !(t >= lower)) return false;

    // Entries in ring order from the oldest ascend in time.
    uint64_t first = 0, last = n;
    while (first < last) {
        const uint64_t middle = first + (last - first) / 2;
        if (buffer.data[(oldest + middle) % buffer.capacity].time < t) {
            first = middle + 1;
        } else {
            last = middle;
        }
    }
    if (first == n) return false;
    const uint64_t slot = (oldest + first) % buffer.capacity;
    const AntCalSampleTime& entry = buffer.data[slot];
    info.index = slot;
    info.time = t;
    // With time_prev 10.0, time 10.5 and t 10.2 the fraction is 0.4; an interval that is not
    // positive gives 1 instead of a division by zero.
    info.fraction =
        entry.time > entry.time_prev ? (t - entry.time_prev) / (entry.time - entry.time_prev) : 1.0;
    return true;
}

bool AntCalSampleTimeBufferFindEpoch(const AntCalSampleTimeBuffer& buffer, double t0, double t1,
                                     uint64_t& slot) {
    if (buffer.capacity == 0) return false;
    const uint64_t n = sample_time_held(buffer);
    for (uint64_t k = 0; k < n; ++k) {
        // Capacity is added before subtracting so the unsigned value cannot wrap.
        const uint64_t s = (buffer.count + buffer.capacity - 1 - k) % buffer.capacity;
        const double time = buffer.data[s].time;
        if (t0 < time && time <= t1) {
            slot = s;
            return true;
        }
    }
    return false;
}

}  // namespace AntCal
