#pragma once

#include "sim/brantel_gnss_ins/filter/nav_filter.h"

namespace brantel_gnss_ins {

// Tilt seen in the mean specific force of the last epoch interval: the force in the local
// frame should point straight up, so its north and east parts are the residuals.
struct GravityTiltModel {
    Vector3 force_local;              // g = R(q_nl ⊗ q_b)·Δv/Δt
    double residual[2] = {0.0, 0.0};  // (−g_N, −g_E)
    // Rows north, east of the Tilt north and Tilt east columns: the upper 2 × 2 of −[g×].
    double tilt_north[2] = {0.0, 0.0};
    double tilt_east[2] = {0.0, 0.0};
};

// delta: the increment from the epoch state time back over the epoch interval; its duration is
// not zero.
GravityTiltModel gravity_tilt_model(const NavState& state, const DeltaState& delta);

// Start of the increment that the attitude-holding updates look back over: the epoch state
// time plus the (negative) epoch interval, truncated to whole nanoseconds.
Timestamp epoch_interval_start(const NavFilterOrvaneGnssIns& filter);

// Two-row tilt factor, applied when "Vert Gyro Enabled" is on in the epoch settings; it takes
// no sample, writes no summary entry and logs under source 0.
void gravity_tilt_update(NavFilterOrvaneGnssIns& filter);

}  // namespace brantel_gnss_ins
