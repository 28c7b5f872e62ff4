#pragma once
// The time ring beside every sample ring: for each slot the sample's GPS time, the time of the
// slot written before it and the receive time, with the two look-ups the EKF and the phases use.

#include <cstdint>

namespace AntCal {

struct AntCalSampleTime {
    double time_prev = 0.0;      // time of the slot written before this one
    double time = 0.0;           // the sample's GPS time, s
    double time_received = 0.0;  // the sample's receive time, s
};

inline double sample_time_interval(const AntCalSampleTime& entry) {
    return entry.time - entry.time_prev;
}

struct AntCalSampleTimeBuffer {
    AntCalSampleTime* data = nullptr;
    uint64_t capacity = 0;
    uint64_t count = 0;  // samples ever pushed
};

// Entries held: min(count, capacity).
inline uint64_t sample_time_held(const AntCalSampleTimeBuffer& b) {
    return b.count < b.capacity ? b.count : b.capacity;
}
inline uint64_t sample_time_newest_slot(const AntCalSampleTimeBuffer& b) {
    return (b.count + b.capacity - 1) % b.capacity;
}
inline uint64_t sample_time_oldest_slot(const AntCalSampleTimeBuffer& b) {
    return (b.count + b.capacity - sample_time_held(b)) % b.capacity;
}

struct AntCalSampleTimeBufferInterpolateInfo {
    double time = 0.0;
    double fraction = 0.0;  // of the way from the entry's time_prev to its time
    uint64_t index = 0;     // slot of the entry at which the time falls
};

// Finds the entry whose interval (time_prev, time] holds t, searching the held entries, or only
// the last `window` seconds before the newest time when window > 0. False when the ring is empty
// or t lies outside the searched span.
bool AntCalSampleTimeBufferInterpolate(AntCalSampleTimeBufferInterpolateInfo& info,
                                       const AntCalSampleTimeBuffer& buffer, double t,
                                       double window);

// The slot of the newest entry with t0 < time <= t1; false when there is none.
bool AntCalSampleTimeBufferFindEpoch(const AntCalSampleTimeBuffer& buffer, double t0, double t1,
                                     uint64_t& slot);

}  // namespace AntCal
