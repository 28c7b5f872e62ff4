// The calibration takes the IMU's axes as the vehicle's: x forward, y right, z down. An IMU
// turned in the vehicle (yawed a quarter turn, say) gives arms in axes the vehicle does not
// have, and the estimate can settle on them with small sigmas. A vehicle rolls along its own x
// axis: while it drives straight, its velocity in the IMU's axes shows how the IMU sits. A
// sustained sideways share of it ends the run without a result.

#include <cmath>
#include <cstdio>

#include "antcal/calibration/calibration_run.h"

namespace AntCal {

void AntCalRun::note_vehicle_motion(std::uint64_t slot) {
    const AntCalSampleTimeBuffer& mt = buffer.minor.times;
    const double dt = sample_time_interval(mt.data[slot]);
    if (!(dt > 0.0)) return;
    const AntCalState& state = buffer.minor.samples[slot].state;
    double v[3];
    for (int i = 0; i < 3; ++i)
        v[i] = state.att[3 * i] * state.vel[0] + state.att[3 * i + 1] * state.vel[1] +
               state.att[3 * i + 2] * state.vel[2];
    const double horizontal_speed = std::hypot(v[0], v[1]);
    const double yaw_rate = std::abs(yaw_increment(slot)) / dt;
    if (horizontal_speed < kMountingMinSpeed || yaw_rate > kMountingStraightRate) return;
    straight_time += dt;
    straight_forward += std::abs(v[0]) * dt;
    straight_sideways += std::abs(v[1]) * dt;
}

bool AntCalRun::imu_axes_not_vehicle() {
    if (straight_time < kMountingMinStraightTime) return false;
    const double moved = straight_forward + straight_sideways;
    const double sideways_share = straight_sideways / moved;
    if (sideways_share <= kMountingSidewaysLimit) return false;
    const double angle_deg = std::atan2(straight_sideways, straight_forward) * 180.0 / M_PI;
    char text[256];
    std::snprintf(text, sizeof text,
                  "CALIBRATION ERROR: IMU turned in the vehicle (straight driving %.0f deg off "
                  "its x axis), no valid result.",
                  angle_deg);
    failure_text = text;
    return true;
}

}  // namespace AntCal
