#pragma once
// The device's slower aiding sensors: magnetometer, barometer and odometer.

#include "tools/drivegen/geometry.h"
#include "tools/drivegen/scenario.h"
#include "tools/drivegen/trajectory.h"

namespace drivegen {

// Earth's field as a tilted dipole with the 2020 first-degree geomagnetic coefficients: right in
// direction and size to a few degrees and percent, which is what a magnetometer test needs.
Vec3 dipole_field_ecef_gauss(const Vec3& r_ecef_m);

// The field the magnetometer senses in body axes, before noise.
Vec3 magnetometer_body_gauss(const MagnetometerSettings& settings, const TrajectoryState& s);

// Static pressure of the exponential atmosphere the devices' filters assume: 1013.25 hPa at the
// ellipsoid, scale height 8431 m.
double barometric_pressure_hpa(double height_m);

// Mean forward speed over an interval from the speeds at its start, middle and end (Simpson).
double mean_speed_m_s(double start_m_s, double middle_m_s, double end_m_s);

}  // namespace drivegen
