#pragma once

#include <cstdint>

#include "sim/navigation/ring_buffer.h"

// The straight-line fit between the filter's internal clock and GPS time. The adapter pairs the
// two clocks once per step; the fit places GNSS samples on internal time and stamps outputs
// with GPS time.
namespace brantel_dev {

struct TimePair {
    std::int64_t internal_ns = 0;
    std::int64_t gps_ns = 0;
};

using TimeSyncRing = Navigation::RingBuffer<TimePair, 8>;

// internal − ref_internal = offset + drift · (gps − ref_gps). All zero before the first fit,
// which makes both conversions the identity.
struct ClockFit {
    std::int64_t ref_internal_ns = 0;
    std::int64_t ref_gps_ns = 0;
    std::int64_t offset_ns = 0;
    double drift_minus_one = 0;
    std::int64_t offset_over_drift_ns = 0;
    double inverse_drift_term = 0;  // (1 − drift) / drift
    std::uint8_t valid = 0;
};

// Least-squares line through the ring's pairs, referred to the oldest pair. Leaves `fit` as it
// was with fewer than two pairs, when the pairs do not determine a line (all GPS times equal)
// or when the drift is not positive.
void fit_gps_clock(const TimeSyncRing& pairs, ClockFit& fit);

std::int64_t gps_to_internal_ns(const ClockFit& fit, std::int64_t gps_ns);
std::int64_t internal_to_gps_ns(const ClockFit& fit, std::int64_t internal_ns);

}  // namespace brantel_dev
