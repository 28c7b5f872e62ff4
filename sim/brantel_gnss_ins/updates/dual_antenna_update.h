#pragma once

#include "sim/brantel_gnss_ins/filter/measurement_records.h"
#include "sim/brantel_gnss_ins/filter/nav_filter.h"

namespace brantel_gnss_ins {

// r = R(q)·x, with the derivative of r with respect to a small rotation θ of the target frame
// (R(q) replaced by (I + [θ×])·R(q)), which is −[r×], and R(q) itself; either output may be null.
Vector3 rotate_with_jacobians(const Quaternion& q, const Vector3& x, Matrix3* attitude_jacobian,
                              Matrix3* rotation);

// One factor from one set of whitened between-antenna double differences: rows at unit weight
// on the heading (the tilt columns stay zero, as the device has them) and, when their error
// tracking is on, the two antennas' lever-arm offsets. Every row uses the attitude at the time of
// the set's first record. Records marked not valid (the adapter clears them during a GNSS
// outage) are left out; a set without a valid record is skipped like an empty one. Monitor only
// when "Dual Antenna Measurements Enabled" is off.
void dual_antenna_update(NavFilterOrvaneGnssIns& filter, const DualAntennaSet& set);

}  // namespace brantel_gnss_ins
