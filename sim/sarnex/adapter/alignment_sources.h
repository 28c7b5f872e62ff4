#pragma once

#include <array>

#include "sim/sarnex/ekf/measurement_cycle.h"
#include "sim/sarnex/navigator/navigation_frame.h"

// What the navigation frame's alignment aid and reference point read from the EKF's input of an
// epoch: the GNSS fixes, the dual-antenna quality and baseline, the magnetometer, and the base
// station of each rover.

namespace sarnex {

// Receiver 1, receiver 2 and the external position and velocity pair, in that order; the
// dual-antenna set's quality and baseline; the magnetometer record.
AlignmentAidSources alignment_aid_sources(const EpochMeasurements& input);

// The base station each rover's set carries, with its indicator flags as the count that says
// whether it is set.
std::array<ReferencePointSource, 2> reference_point_sources(const EpochMeasurements& input);

}  // namespace sarnex
