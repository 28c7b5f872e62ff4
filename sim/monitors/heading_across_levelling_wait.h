#pragma once

#include <cmath>

#include "sim/navigation/attitude.h"

// A heading given for the run's first sample ("Initial Heading") belongs to that sample. When
// the levelling waits for a turn to ease (levelling_lean.h), the vehicle has turned by the time
// the attitude exists, and the given heading applied then is off by all of that turn (119 deg
// after 10 s of a figure of eight). The gyros carry it across the wait: the levelled tilt taken
// back to the first sample gives the attitude there with the given heading, and the rotation
// since then brings that attitude, heading included, to the levelling.
namespace Navigation {

// `levelled_now`: body to level frame at the levelling, its heading any; `turned_since_start`:
// the body rotation since the first sample (maps present body vectors into the first sample's
// body axes). Returns the heading (rad) at the levelling.
inline double heading_carried_to_levelling(double heading_at_start_rad,
                                           const Quaternion& levelled_now,
                                           const Quaternion& turned_since_start) {
    Quaternion at_start = levelled_now;
    quaternion_multiply(at_start, turned_since_start.conjugate());
    const Vector3 tilt_at_start = quaternion_to_euler(at_start);
    Quaternion carried =
        euler_to_quaternion(tilt_at_start[0], tilt_at_start[1], heading_at_start_rad);
    quaternion_multiply(carried, turned_since_start);
    return quaternion_to_euler(carried)[2];
}

}  // namespace Navigation
