#pragma once

#include <array>

#include "sim/sarnex/ekf/measurement_model.h"
#include "sim/sarnex/records/gnss_measurement_set.h"
#include "sim/sarnex/records/navigator_feedback.h"

// Measurements without a sensor: what holds for a vehicle in a known state of motion. They have
// no record and no status byte, take the navigation state at the epoch and append nothing when
// their rows do not fit.

namespace sarnex {

// Standing still by the GNSS velocity as the receivers delivered it: receiver 1's when valid,
// else receiver 2's, strictly below the threshold.
bool zero_velocity_test(const GnssVelocityRecord& receiver_1, const GnssVelocityRecord& receiver_2,
                        double threshold_mps);

// Three rows: the velocity is zero.
void zero_velocity_update(ModelContext& context);

// Three rows on the gyro biases when the angular rate is at or below the threshold (rad/s).
void angular_rate_zupt_update(ModelContext& context, double threshold_radps);

// Two rows: no lateral and no vertical velocity at the vehicle reference point (body axes, m).
// misalignment_1/2 are the accumulated totals of states 34 and 35. Nothing below 0.5 m/s.
void wheeled_vehicle_constraint_update(ModelContext& context, double misalignment_1,
                                       double misalignment_2,
                                       const std::array<double, 3>& reference_point);

// Two rows: the horizontal velocity did not change between the previous epoch and this one.
void vertical_gyro_update(ModelContext& context, double previous_epoch_time,
                          const LocalFrameRecord& frame);

}  // namespace sarnex
