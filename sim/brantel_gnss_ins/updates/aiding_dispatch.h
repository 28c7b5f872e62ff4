#pragma once

#include "sim/brantel_gnss_ins/filter/nav_filter.h"

namespace brantel_gnss_ins {

// Runs every aiding update of the closed epoch in the device's fixed order over the epoch
// snapshot of the input rings (each ring oldest first). The filter mode of the epoch solution
// decides which run: attitude holding always, external heading and magnetometer from mode 3,
// GNSS, vehicle-frame velocity and pressure in mode 4.
void run_aiding_updates(NavFilterOrvaneGnssIns& filter);

// The wheeled-vehicle constraint sample of an epoch: the vehicle frame (source 9) moves along
// its forward axis at the epoch speed, loosely (10 m/s), and not sideways or vertically
// (0.1 m/s).
Sampled<VectorEstimate<double, 3>> wheeled_vehicle_constraint_sample(
    const NavFilterOrvaneGnssIns& filter);

// The odometer speed as a vector sample along the odometer frame's axes; the cross axes take
// the odometer cross-axis sigma of the epoch settings.
Sampled<VectorEstimate<double, 3>> odometer_vector_sample(const NavFilterOrvaneGnssIns& filter,
                                                          const Sampled<ScalarEstimate>& odometer);

}  // namespace brantel_gnss_ins
