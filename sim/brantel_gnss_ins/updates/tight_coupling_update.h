#pragma once

#include "sim/brantel_gnss_ins/filter/measurement_records.h"
#include "sim/brantel_gnss_ins/filter/nav_filter.h"

namespace brantel_gnss_ins {

// The primary receiver's carrier phase differenced over an interval, one single-row factor per
// satellite on velocity, clock drift, attitude, accelerometer bias and (when tracked) the
// antenna's lever-arm offset. The interval and the antenna displacement come from the set's
// first record. Applied when both "GNSS Velocity Measurements Enabled" and "Enable Tight
// Coupling" are on, monitored otherwise; each satellite's residual record is kept under its
// satellite label.
void tight_coupling_update(NavFilterOrvaneGnssIns& filter,
                           const RingBuffer<DeltaRangeRecord, 32>& records);

// The receiver's reported clock drift against the filter's estimate. Monitored while tight
// coupling is active or GNSS velocity measurements are off.
void clock_drift_update(NavFilterOrvaneGnssIns& filter, const ReceiverClockSample& sample);

}  // namespace brantel_gnss_ins
