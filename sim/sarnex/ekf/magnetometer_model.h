#pragma once

#include <array>

#include "sim/sarnex/ekf/measurement_model.h"
#include "sim/sarnex/records/aiding_records.h"

// The magnetometer as a heading sensor: the measured field, turned into ECEF with the attitude,
// has no component along magnetic east.

namespace sarnex {

inline constexpr double kMagnetometerGate = 3.0;

// One row on the attitude states while the navigator at the measurement time is past its coarse
// alignment (mode above 1). The record's field becomes (residual, 0, 0).
void magnetometer_update(ModelContext& context, MagnetometerRecord& record,
                         const std::array<double, 9>& ecef_to_ned, double declination_deg);

}  // namespace sarnex
