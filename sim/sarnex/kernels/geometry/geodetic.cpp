/*
 * Converts positions between Earth-centred Cartesian and geodetic coordinates on the WGS-84
 * ellipsoid. The inverse direction scales the squared distances by the semi-major axis, solves a
 * quartic for u, and reads latitude and height from u. The forward direction evaluates the
 * ellipsoid formula directly. Angles leave the first in radians but enter the second in degrees,
 * so a round trip needs a conversion in between.
 */
#include "sim/sarnex/kernels/geometry/geodetic.h"

#include <cmath>

#include "sim/sarnex/kernels/scalar/degree_trig.h"
#include "sim/sarnex/kernels/scalar/nan_safe_scalars.h"

namespace sarnex {
namespace {

// The quartic solution carries these rounded values of the WGS-84 constants; the reverse
// conversion uses the full-precision ones, and the two are kept apart on purpose.
constexpr double kInvASquared = 2.458172257647332e-14;
constexpr double kOneMinusE2 = 0.993305620009859;
constexpr double kE2 = 0.006694379990141;
// The square of kE2; this value, its half and its quarter must change together with kE2.
constexpr double kE4 = 4.4814723452400215e-05;
constexpr double kE4Half = 2.2407361726200108e-05;
constexpr double kE4Quarter = 1.1203680863100054e-05;
constexpr double kE2Half = 0.0033471899950705;

constexpr double kSemiMajorAxisM = 6378137.0;
constexpr double kE2Full = 0.0066943799901413165;
constexpr double kOneMinusE2Full = 0.9933056200098587;

}  // namespace

void ecef_to_geodetic(std::span<const double, 3> ecef_m, double& lat_rad, double& lon_rad,
                      double& height_m) {
    const double x = ecef_m[0];
    const double y = ecef_m[1];
    const double z = ecef_m[2];
    const double rho2 = x * x + y * y;
    const double p = rho2 * kInvASquared;
    const double q = kOneMinusE2 * (z * z) * kInvASquared;
    const double r = (p + q - kE4) / 6.0;
    const double s = p * q * kE4 / 4.0;
    const double e = 2.0 * pow_nan_safe(r, 3.0) + s;
    // At the centre p and q are 0 and e is about -8.3e-16, so the cube root below would be taken
    // of a negative number and give NaN.
    if (e < 2e-14) {
        lat_rad = 0.0;
        lon_rad = 0.0;
        height_m = -kSemiMajorAxisM;
        return;
    }
    const double g = std::sqrt(e * s);
    const double h0 = pow_nan_safe((2.0 * g + e + s) / 2.0, 0.3333333333333333);
    const double l = -(p + kE4Half + q) / 2.0;
    const double k = l / 3.0 - h0 - r * r / h0;
    const double m = (kE4Quarter - p - q) * kE4Quarter;
    double u = std::sqrt(std::sqrt(k * k - m) - (k + l) / 2.0);
    const double correction = std::sqrt(std::fabs(k - l) / 2.0);
    // The sign picks the wanted root: added where the polar term q dominates, subtracted where the
    // equatorial term p does.
    u = p <= q ? u + correction : u - correction;
    const double d = (p - q) * kE2;
    // One Newton step: the quartic u⁴ + 2lu² + du + m over its derivative.
    u -= (pow_nan_safe(u, 4.0) + 2.0 * l * u * u + d * u + m) /
         (4.0 * pow_nan_safe(u, 3.0) + 4.0 * l * u + d);
    const double w = std::sqrt(rho2);
    // For a point on the equator at zero height, u is about 0.99665, so big_b is 1, u_prime equals
    // kOneMinusE2 and the height comes out as 0.
    const double big_b = u + kE2Half;
    const double u_prime = u - kE2Half;
    lon_rad = atan2_nan_safe(y, x);
    lat_rad = atan2_nan_safe(big_b * z, u_prime * w);
    const double dz = (1.0 - kOneMinusE2 / u_prime) * z;
    const double dw = (1.0 - 1.0 / big_b) * w;
    height_m = std::sqrt(dz * dz + dw * dw);
    // The square root loses the sign; big_b below 1 marks a point under the ellipsoid.
    if (big_b - 1.0 < 0.0) {
        height_m = -height_m;
    }
}

void geodetic_deg_to_ecef(double lat_deg, double lon_deg, double height_m,
                          std::span<double, 3> ecef_m) {
    // sind and cosd overwrite their argument, so each needs its own copy of the angle.
    double sin_lat = lat_deg;
    double cos_lat = lat_deg;
    double sin_lon = lon_deg;
    double cos_lon = lon_deg;
    sind(sin_lat);
    cosd(cos_lat);
    sind(sin_lon);
    cosd(cos_lon);
    // Radius of curvature in the prime vertical: 6378137 m at the equator, about 6399594 m at the
    // poles.
    const double n = kSemiMajorAxisM / std::sqrt(1.0 - kE2Full * (sin_lat * sin_lat));
    ecef_m[0] = (n + height_m) * cos_lat * cos_lon;
    ecef_m[1] = (n + height_m) * cos_lat * sin_lon;
    ecef_m[2] = (kOneMinusE2Full * n + height_m) * sin_lat;
}

}  // namespace sarnex
