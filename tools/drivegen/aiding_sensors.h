#pragma once
// The device's slower aiding sensors: magnetometer, barometer and odometer.

#include "tools/drivegen/geometry.h"
#include "tools/drivegen/scenario.h"
#include "tools/drivegen/trajectory.h"
#include "tools/drivegen/world_magnetic_field.h"

namespace drivegen {

// Earth's field as a tilted dipole with the 2020 first-degree geomagnetic coefficients: right in
// direction and size to a few degrees and percent.
Vec3 dipole_field_ecef_gauss(const Vec3& r_ecef_m);

// The field the magnetometer senses in body axes, before noise: the Earth's field of the
// scenario's model, the disturbances active at the time, and the vehicle's own (hard-iron) field.
class MagnetometerModel {
  public:
    explicit MagnetometerModel(const MagnetometerSettings& settings) : settings_(settings) {}

    Vec3 body_gauss(const TrajectoryState& s, double gps_seconds);
    Vec3 earth_field_ned_gauss(const TrajectoryState& s, double gps_seconds);

  private:
    const MagnetometerSettings& settings_;
    WorldMagneticField world_;
    // The world model is evaluated once a second of drive: at road speeds the field moves less
    // than a nanotesla in that time, and a full synthesis at every 10-ms step would dominate
    // the generation time of a long drive.
    double world_evaluated_at_s_ = -1e300;
    Vec3 world_ned_gauss_;
};

// Static pressure of the exponential atmosphere the devices' filters assume: 1013.25 hPa at the
// ellipsoid, scale height 8431 m.
double barometric_pressure_hpa(double height_m);

// Mean forward speed over an interval from the speeds at its start, middle and end (Simpson).
double mean_speed_m_s(double start_m_s, double middle_m_s, double end_m_s);

}  // namespace drivegen
