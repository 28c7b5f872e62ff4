#pragma once

#include <array>

#include "sim/sarnex/records/gnss_measurement_set.h"

class ZEB_Data;

namespace sarnex {

// The receivers' own position and velocity solutions of the recording as the loose GNSS sets of
// an epoch: the newest solution at or before t, when it is younger than one second. A solution
// is handed on as a 3-D fix.
void fill_recorded_gnss_solution(ZEB_Data& in, double t, std::array<GnssMeasurementSet, 2>& sets);

}  // namespace sarnex
