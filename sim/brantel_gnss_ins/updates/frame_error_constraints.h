#pragma once

#include "sim/brantel_gnss_ins/filter/nav_filter.h"

namespace brantel_gnss_ins {

// Pseudo-measurements holding the estimated offset (sigma 0.05 m) and rotation (sigma 0.1 rad)
// of every error-tracked aiding frame near zero. Only frame variables that the estimator holds
// for epoch k + 1 get a row; none are created here.
void frame_error_constraints(NavFilterOrvaneGnssIns& filter);

}  // namespace brantel_gnss_ins
