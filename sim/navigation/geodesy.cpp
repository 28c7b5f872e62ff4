/*
 * Converts positions between ECEF and geodetic form and derives from a position its
 * north-east-down rotation, normal gravity and air pressure. The functions share no state and
 * report trouble through the valid flag of what they return, or through a fallback number where
 * the result is a plain double. ecef_to_ned_rotation chains ecef_to_llh into llh_to_ned_rotation,
 * and llh_to_ecef uses that same rotation to turn its sigma, so a change to the rotation reaches
 * both.
 */
#include "sim/navigation/geodesy.h"

#include <cmath>

#include "sim/navigation/attitude.h"

namespace Navigation {
namespace {

// Constants of the closed-form ECEF → geodetic solution, as the firmware has them.
constexpr double e2 = wgs84_e2_ecef_to_llh;
// These three follow from e2 and the semi-major axis (1 − e², e² squared, 1/a²), so they must
// change together with them.
constexpr double one_minus_e2 = 0.993305620009859;
constexpr double e4 = 4.4814723452400215e-05;
constexpr double inverse_a2 = 2.458172257647332e-14;

bool finite(const Llh& p) {
    return std::isfinite(p.latitude) && std::isfinite(p.longitude) && std::isfinite(p.height);
}

}  // namespace

Llh ecef_to_llh(const VectorEstimate<double, 3>& ecef_position) {
    Llh result;
    if (!ecef_position.valid || !all_finite(ecef_position.value)) return result;
    const double x = ecef_position.value[0];
    const double y = ecef_position.value[1];
    const double z = ecef_position.value[2];

    // Positions are scaled by the semi-major axis from here on, so the intermediate terms are
    // dimensionless and near 1 at the surface.
    const double p = std::sqrt(x * x + y * y);
    const double big_p = p * p * inverse_a2;
    const double q = one_minus_e2 * z * z * inverse_a2;
    const double r = (big_p + q - e4) / 6;
    const double s = e4 * big_p * q / 4;
    const double g = 2 * r * r * r + s;
    // Near the Earth's centre the quartic has no usable root.
    Llh degenerate;
    degenerate.height = -wgs84_semi_major_axis_m;
    // Past this test g is positive, and s is a product of squares, so the root of g·s is real and
    // c is nonzero when l divides by it.
    if (g < 2e-14) return degenerate;
    const double c = std::cbrt((g + s + 2 * std::sqrt(g * s)) / 2);
    const double o = -(big_p + q + e4 / 2) / 2;
    const double l = o / 3 - c - r * r / c;
    const double m = (e4 / 4 - big_p - q) * e4 / 4;
    // t is a root of t⁴ + 2o·t² + k·t + m. On the equator at height 0, big_p = 1 and q = 0 give a
    // first term of 1 and d = e2/2, hence t = 1 − e2/2.
    double t = std::sqrt(std::sqrt(l * l - m) - (l + o) / 2);
    const double d = std::sqrt(std::abs(l - o) / 2);
    t = q >= big_p ? t + d : t - d;
    const double k = e2 * (big_p - q);
    // One Newton step on that quartic, value over derivative, removes rounding error left by the
    // nested roots.
    t -= (t * t * t * t + 2 * o * t * t + k * t + m) / (4 * t * t * t + 4 * o * t + k);

    result.longitude = std::atan2(y, x);
    result.latitude = std::atan2(z * (t + e2 / 2), p * (t - e2 / 2));
    // t + e2/2 equals 1 + h/N, with N the prime vertical radius. dz and dp are therefore the
    // vertical and radial parts of the height vector, whose length has no sign; a sum below 1
    // means below the ellipsoid.
    const double dz = (1 - one_minus_e2 / (t - e2 / 2)) * z;
    const double dp = (1 - 1 / (t + e2 / 2)) * p;
    const double height = std::sqrt(dz * dz + dp * dp);
    result.height = t + e2 / 2 < 1 ? -height : height;
    result.sigma = ecef_position.sigma;
    result.valid = true;
    // Rounding just outside that region can still leave a negative radicand behind.
    return finite(result) ? result : degenerate;
}

VectorEstimate<double, 3> llh_to_ecef(const Llh& position) {
    constexpr double e2_llh = wgs84_e2_llh_to_ecef;
    constexpr double one_minus_e2_llh = 0.99330562000986;
    const double sin_lat = std::sin(position.latitude);
    const double cos_lat = std::cos(position.latitude);
    // Prime vertical radius: 6378137 m at the equator, about 6399594 m at the poles.
    const double n = wgs84_semi_major_axis_m / std::sqrt(1 - e2_llh * sin_lat * sin_lat);
    VectorEstimate<double, 3> result;
    result.value = Vector3{cos_lat * (n + position.height) * std::cos(position.longitude),
                           cos_lat * (n + position.height) * std::sin(position.longitude),
                           sin_lat * (n * one_minus_e2_llh + position.height)};
    // For an invalid position the rotation is the identity, so sigma keeps its NED components
    // while the result is flagged invalid.
    result.sigma = rotate_by_conjugate(llh_to_ned_rotation(position).value, position.sigma);
    result.valid = position.valid && all_finite(result.value);
    return result;
}

AttitudeEstimate llh_to_ned_rotation(const Llh& position) {
    if (!position.valid || !finite(position)) return {Quaternion{}, Vector3(0), false};
    const double sin_lat = std::sin(position.latitude);
    const double cos_lat = std::cos(position.latitude);
    const double sin_lon = std::sin(position.longitude);
    const double cos_lon = std::cos(position.longitude);
    // Rows: north, east and down axes expressed in ECEF.
    Matrix3 ecef_to_ned;
    // At latitude 0 and longitude 0 the rows are north (0, 0, 1), east (0, 1, 0) and down (−1, 0,
    // 0).
    ecef_to_ned(0, 0) = -sin_lat * cos_lon;
    ecef_to_ned(0, 1) = -sin_lat * sin_lon;
    ecef_to_ned(0, 2) = cos_lat;
    ecef_to_ned(1, 0) = -sin_lon;
    ecef_to_ned(1, 1) = cos_lon;
    ecef_to_ned(1, 2) = 0;
    ecef_to_ned(2, 0) = -cos_lat * cos_lon;
    ecef_to_ned(2, 1) = -cos_lat * sin_lon;
    ecef_to_ned(2, 2) = -sin_lat;
    return attitude_from_dcm(ecef_to_ned);
}

AttitudeEstimate ecef_to_ned_rotation(const VectorEstimate<double, 3>& ecef_position) {
    return llh_to_ned_rotation(ecef_to_llh(ecef_position));
}

double normal_gravity(const Llh& position) {
    // Callers get a usable magnitude but no sign that the fallback was taken.
    if (!position.valid || !finite(position)) return standard_gravity_m_per_s2;
    const double s2 = std::sin(position.latitude) * std::sin(position.latitude);
    const double h = position.height;
    // Somigliana's formula with the free-air height correction to second order.
    return 9.7803253359 * (1 + 0.0019318526 * s2) / std::sqrt(1 - wgs84_e2_normal_gravity * s2) *
           (1 - (3.15704e-7 - 2.10269e-9 * s2) * h + 7.37452e-14 * h * h);
}

double barometric_pressure(double height_m, double bias_hpa, double scale_height_offset_m,
                           double* d_pressure_d_height, double* d_pressure_d_bias) {
    const double scale_height = 8431.0 + scale_height_offset_m;
    // Written as a negated comparison so that a NaN scale height also returns here, before the
    // division.
    if (!(scale_height > 0)) return 0.0;
    const double decay = std::exp(-height_m / scale_height);
    const double sea_level = 1013.25 + bias_hpa;
    // At height 0 with no bias or offset this is −1013.25 / 8431, about −0.12 hPa per metre.
    if (d_pressure_d_height != nullptr) *d_pressure_d_height = -sea_level / scale_height * decay;
    if (d_pressure_d_bias != nullptr) *d_pressure_d_bias = decay;
    return sea_level * decay;
}

Llh llh_from_degrees(double latitude_deg, double longitude_deg, double height_m,
                     double sigma_north_m, double sigma_east_m, double sigma_down_m, bool valid) {
    Llh result;
    result.latitude = latitude_deg * degrees_to_radians;
    result.longitude = longitude_deg * degrees_to_radians;
    result.height = height_m;
    result.sigma = Vector3{sigma_north_m, sigma_east_m, sigma_down_m};
    // The fields are filled even when the range test fails, and longitude is not wrapped: 270
    // degrees stays 270.
    result.valid = valid && latitude_deg >= -90.0 && latitude_deg <= 90.0 &&
                   longitude_deg >= -360.0 && longitude_deg <= 360.0;
    return result;
}

}  // namespace Navigation
