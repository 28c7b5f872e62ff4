#pragma once

#include <cstdint>

#include "sim/brantel_gnss_ins/filter/navigation_types.h"

namespace brantel_gnss_ins {

// The records that the dual-antenna engine queues for the filter. The filter only stores, copies
// and clears them; the engine fills them and the aiding updates read them.

// One carrier-phase difference of one satellite signal.
struct PhaseDifference {
    double value = 0.0;  // cycles
    Vector3 line_of_sight;  // mean unit line of sight to the satellite, north-east-down
    double sigma = 0.0;         // cycles
    double second_sigma = 0.0;  // the other single difference's sigma in a double difference
    double reserved_a = 0.0;
    double reserved_b = 0.0;
    bool valid = false;
    double scale_factor = 0.0;  // cycles per metre
    std::uint32_t satellite_label = 0;  // gnss_id | signal_id << 8 | satellite_id << 16
};

using DeltaRangeRecord = Sampled<PhaseDifference>;

// One epoch of time-differenced carrier phase of the primary receiver (tight coupling).
struct DeltaRangeSet {
    std::int64_t queue_time_ns = 0;
    RingBuffer<DeltaRangeRecord, 32> records;
};

// One set of whitened double differences between the two antennas.
struct DualAntennaSet {
    std::int64_t queue_time_ns = 0;
    RingBuffer<DeltaRangeRecord, 10> records;
};

// Receiver clock: value and sigma hold (bias s, drift s/s) and their accuracies.
using ReceiverClockSample = Sampled<VectorEstimate<double, 2>>;

}  // namespace brantel_gnss_ins
