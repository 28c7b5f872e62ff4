#pragma once

#include <cstdint>

#include "sim/brantel_gnss_ins/filter/nav_filter.h"
#include "sim/brantel_gnss_ins/support/truth_drive.h"

namespace brantel_gnss_ins::testing {

// Start point of the GNSS drives: where normal gravity is standard gravity, 300 m up, so the
// filter's start-up gravity is already right and heights are not near zero.
Navigation::Llh gnss_drive_origin();

// Unit line of sight in north-east-down towards a satellite at the given azimuth and elevation.
Navigation::Vector3 line_of_sight(double azimuth_deg, double elevation_deg);

// Queues the receiver's position fix of step k, source 6, as the adapter would: the drive's
// position (solution sigma `drive_sigma_m`) moved to the antenna at `antenna_body`, reported
// with 0.5-m sigma and queued at the filter's current solution time.
void queue_antenna_position(NavFilterOrvaneGnssIns& filter, const TruthDrive& drive, std::int64_t k,
                            double drive_sigma_m, const Navigation::Vector3& antenna_body);

}  // namespace brantel_gnss_ins::testing
