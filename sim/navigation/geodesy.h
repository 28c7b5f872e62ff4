#pragma once

#include "sim/navigation/value_types.h"

// WGS-84 geodesy and the physics models that depend on position. Latitude and longitude are
// radians here; degrees appear only at the protocol boundary (llh_from_degrees).
namespace Navigation {

inline constexpr double wgs84_semi_major_axis_m = 6378137.0;
inline constexpr double speed_of_light_m_per_s = 299792458.0;
inline constexpr double standard_gravity_m_per_s2 = 9.80665;
inline constexpr double wgs84_earth_rate_rad_per_s = 7.2921151467e-5;
inline constexpr double degrees_to_radians = 0.017453292519943295;

// The device firmware carries e² rounded three different ways (ECEF → geodetic, geodetic →
// ECEF, normal gravity); each conversion keeps its own so recorded outputs reproduce bit-close.
inline constexpr double wgs84_e2_ecef_to_llh = 0.006694379990141;
inline constexpr double wgs84_e2_llh_to_ecef = 0.00669437999014;
inline constexpr double wgs84_e2_normal_gravity = 0.00669438;

// Closed form with one Newton step. An invalid or non-finite input gives zeros, valid false;
// a point too near the Earth's centre (where the solution breaks down) gives latitude 0,
// longitude 0, height −a, valid false.
// The sigma vector is copied unchanged.
Llh ecef_to_llh(const VectorEstimate<double, 3>& ecef_position);

// The NED sigma is rotated into ECEF as a vector, so its components may be negative. Valid as
// the input, unless the result is not finite.
VectorEstimate<double, 3> llh_to_ecef(const Llh& position);

// Rotation mapping ECEF vectors to the local north-east-down frame at the position; the
// identity, invalid, for an invalid or non-finite position.
AttitudeEstimate llh_to_ned_rotation(const Llh& position);
AttitudeEstimate ecef_to_ned_rotation(const VectorEstimate<double, 3>& ecef_position);

// Normal gravity magnitude at the position, m/s²; standard gravity when the position is invalid
// or not finite.
double normal_gravity(const Llh& position);

// Barometric pressure in hPa at height h (m) for a pressure bias b (hPa) and a scale-height
// offset (m): (1013.25 + b)·exp(−h / (8431 + offset)). When the scale height is not positive
// the result is 0 and the derivative outputs are left untouched.
double barometric_pressure(double height_m, double bias_hpa, double scale_height_offset_m,
                           double* d_pressure_d_height = nullptr,
                           double* d_pressure_d_bias = nullptr);

// Valid only when the flag is set and −90 ≤ latitude ≤ 90, −360 ≤ longitude ≤ 360 (a NaN
// fails the range test).
Llh llh_from_degrees(double latitude_deg, double longitude_deg, double height_m,
                     double sigma_north_m, double sigma_east_m, double sigma_down_m, bool valid);

}  // namespace Navigation
