#pragma once
// WGS-84 Earth for the drive generator: ellipsoid conversions, the local north-east-down frame,
// normal gravity and the Earth's rotation.

#include "tools/drivegen/geometry.h"

namespace drivegen {

inline constexpr double wgs84_a_m = 6378137.0;
inline constexpr double wgs84_e2 = 0.00669437999014;
inline constexpr double earth_rate_rad_s = 7.292115e-5;
inline constexpr double standard_gravity_m_s2 = 9.80665;
inline constexpr double deg_to_rad = 0.017453292519943295;
inline constexpr double rad_to_deg = 1.0 / deg_to_rad;
inline constexpr double pi = 3.14159265358979323846;

// Geodetic position: latitude and longitude in radians, height above the ellipsoid in metres.
struct Geodetic {
    double latitude_rad = 0.0;
    double longitude_rad = 0.0;
    double height_m = 0.0;
};

Vec3 ecef_from_geodetic(const Geodetic& p);
// Iterates to well below a micrometre for any point outside the Earth's centre region.
Geodetic geodetic_from_ecef(const Vec3& r_ecef_m);

// Maps NED vectors at the given position into ECEF.
Mat3 ned_to_ecef(const Geodetic& p);

double meridian_radius_m(double latitude_rad);
double prime_vertical_radius_m(double latitude_rad);

// Magnitude of normal gravity (gravitation plus centrifugal), pointing along the local down
// axis; the same closed form the devices' navigation filters use, so generated data and filter
// agree on the gravity they see.
double normal_gravity_m_s2(const Geodetic& p);

Vec3 earth_rate_ned(double latitude_rad);
// Turn rate of the local NED frame relative to the Earth caused by moving over the ellipsoid.
Vec3 transport_rate_ned(const Geodetic& p, const Vec3& velocity_ned_m_s);

// Gravitation (without the centrifugal part) at a position, in ECEF axes.
Vec3 gravitation_ecef(const Geodetic& p);

// Earth-fixed to inertial axes at a time since the inertial frame was pinned to the Earth.
Mat3 ecef_to_inertial(double seconds_since_epoch);

}  // namespace drivegen
