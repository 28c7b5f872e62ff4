#pragma once

#include "sim/sarnex/ekf/measurement_model.h"
#include "sim/sarnex/records/aiding_records.h"
#include "sim/sarnex/records/navigator_feedback.h"

// Barometric altitude: the pressure turned into a standard-atmosphere altitude and compared with
// the ellipsoidal height plus the estimated pressure-altitude bias.

namespace sarnex {

// Altitude of the standard atmosphere at a pressure (hPa), m.
double standard_atmosphere_altitude_m(double pressure_hPa);

// The altitude sigma that a pressure sigma gives at that pressure, m.
double pressure_altitude_sigma_m(double pressure_hPa, double sigma_hPa);

// One row; writes the residual and the altitude sigma into the record. bias_m is the accumulated
// pressure-altitude bias, bias_state the error state that holds its correction.
void pressure_altitude_update(ModelContext& context, PressureRecord& record,
                              const LocalFrameRecord& frame, double bias_m, int bias_state);

}  // namespace sarnex
