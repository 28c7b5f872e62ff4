#pragma once

#include <cstdint>

#include "sim/brantel_gnss_ins/filter/residual_log.h"

namespace brantel_gnss_ins {

// Outlier thresholds of one aiding update for the robust add: above a normalised post-fit
// residual a the weight is divided by (t − a + 1), above b once more by (t − b + 1). power is
// the exponent with which the update's listed variables are de-weighted for the epoch.
struct AdaptiveLevels {
    double a = 1e9;
    double b = 1e9;
    double power = 0.0;
};

// Levels of an update kind for the "Adaptive Filter Level" byte (1, 2 or 3; any other value is
// off) and the "Adaptive Filter Lockup Threshold" in seconds. The power is a multiple of
// 1/threshold (0 for a threshold that is not positive) and 0 when the levels are off or the
// kind lists no variables.
AdaptiveLevels adaptive_levels(MeasurementType type, std::uint8_t level, double lockup_threshold_s);

}  // namespace brantel_gnss_ins
