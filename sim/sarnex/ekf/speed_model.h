#pragma once

#include <array>

#include "sim/sarnex/ekf/measurement_model.h"
#include "sim/sarnex/records/aiding_records.h"

// Odometer speed: the forward velocity of the odometer's wheel, scaled by the estimated speed
// scale-factor error.

namespace sarnex {

// One row; the residual replaces the speed of the record. misalignment_1/2 and scale_error are
// the accumulated totals of states 34, 35 and 37; odometer_lever_arm in body axes, m.
void speed_update(ModelContext& context, SpeedRecord& record, double misalignment_1,
                  double misalignment_2, double scale_error,
                  const std::array<double, 3>& odometer_lever_arm);

}  // namespace sarnex
