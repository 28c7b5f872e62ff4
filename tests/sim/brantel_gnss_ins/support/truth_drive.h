#pragma once

#include <cmath>
#include <cstdint>

#include "sim/navigation/attitude.h"
#include "sim/navigation/geodesy.h"
#include "sim/navigation/value_types.h"

namespace brantel_gnss_ins::testing {

// The exact state of a generated drive at one time. Position, velocity and attitude are
// expressed in the tangent frame: north-east-down at the drive's start point, fixed to a
// non-rotating Earth, which is the world the filter's strapdown models.
struct TruthState {
    Navigation::Vector3 position;    // m, tangent frame
    Navigation::Vector3 velocity;    // m/s, tangent frame
    Navigation::Quaternion attitude;  // body to tangent frame
    Navigation::Vector3 gravity;     // m/s², tangent frame: normal gravity along the local vertical
};

// A smooth analytic drive: at rest for `static_s` seconds with the given roll, pitch and
// heading, then moving (up to about 16 m/s, with turns, small climbs and body oscillations)
// when `moving` is set. IMU samples are the exact increments of that motion: the rotation over
// each 10-ms interval and the specific force whose start-frame integral is the exact velocity
// change, so a correct strapdown reproduces the drive.
class TruthDrive {
public:
    TruthDrive(const Navigation::Llh& origin, double roll, double pitch, double heading,
               double static_s, bool moving);

    TruthState at(double t_s) const;

    // Sample of step k (k ≥ 1): the interval [(k − 1)·10 ms, k·10 ms], stamped with the
    // adapter's local time of step k.
    Navigation::ImuSample imu(std::int64_t k) const;

    // GNSS solution of an antenna at the IMU: ECEF position and local NED velocity.
    Navigation::VectorEstimate<double, 3> ecef_position(double t_s, double sigma_m) const;
    Navigation::VectorEstimate<double, 3> ned_velocity(double t_s, double sigma_m_per_s) const;

    // Tangent-frame vector into ECEF.
    Navigation::Vector3 tangent_to_ecef(const Navigation::Vector3& v) const;
    const Navigation::VectorEstimate<double, 3>& origin_ecef() const { return origin_ecef_; }

private:
    Navigation::Vector3 euler_at(double t_s) const;

    Navigation::VectorEstimate<double, 3> origin_ecef_;
    Navigation::Quaternion tangent_to_ecef_;
    double roll_;
    double pitch_;
    double heading_;
    double static_s_;
    bool moving_;
};

// Latitude (rad) at which normal gravity at height 0 equals standard gravity, so that the
// filter's start-up gravity is already the right one there.
double latitude_of_standard_gravity();

// The angle of the rotation between two attitudes, rad.
inline double angle_between(const Navigation::Quaternion& a, const Navigation::Quaternion& b) {
    Navigation::Quaternion d = a.conjugate();
    Navigation::quaternion_multiply(d, b);
    return 2.0 * std::atan2(d.vector_norm, std::fabs(d.w));
}

}  // namespace brantel_gnss_ins::testing
