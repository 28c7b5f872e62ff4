#pragma once

#include "sim/brantel_gnss_ins/filter/nav_filter.h"

namespace brantel_gnss_ins {

// Attitude change over the last epoch interval as a local-frame rotation vector: the rotation
// vector of q₁ ⊗ q_e*, with q_e the epoch attitude and q₁ = q_e ⊗ Δq the attitude at the
// interval's start.
Vector3 angular_zero_rate_residual(const NavState& state, const DeltaState& delta);

// Holds the attitude over the last epoch interval while the mean angular rate stays below
// "Angular ZUPT Threshold": three identity rows on Tilt and Yaw at nominal weight 10, applied
// when "Angular ZUPT Enable" is on. No summary entry; logs under source 0.
void angular_zupt_update(NavFilterOrvaneGnssIns& filter);

}  // namespace brantel_gnss_ins
