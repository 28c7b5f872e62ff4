/*
 * Computes a geomagnetic field from a table of spherical harmonic coefficients by differentiating
 * the scalar potential numerically. A geodetic position is turned into ECEF, the potential is
 * sampled on both sides of that point along each axis, and the resulting vector is turned into
 * north, east and down. The yearly change comes from running this whole path at two dates.
 */
#include "sim/brantel_gnss_ins/geomagnetic/reference_geomagnetic_field.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr double wgs84_a = 6378137.0;
constexpr double wgs84_e2 = 0.0066943799901413165;
constexpr int degree = geomagnetic_degree;

double radians(double deg) { return deg * std::numbers::pi / 180.0; }

// Schmidt semi-normalised P̃ₙᵐ(cos θ), classic recursion in n from the sectoral terms.
void schmidt_functions(double cos_theta, double p[degree + 1][degree + 1]) {
    // Rounding can bring the cosine slightly past ±1; the clamp keeps the square root from
    // returning NaN.
    const double sin_theta = std::sqrt(std::max(0.0, 1.0 - cos_theta * cos_theta));
    p[0][0] = 1.0;
    for (int m = 0; m <= degree; ++m) {
        // The first sectoral term is set apart because the general factor below would give
        // sqrt(1/2) at m = 1, where this normalisation has 1.
        if (m == 1) p[1][1] = sin_theta;
        if (m >= 2) p[m][m] = std::sqrt((2.0 * m - 1.0) / (2.0 * m)) * sin_theta * p[m - 1][m - 1];
        if (m + 1 <= degree) p[m + 1][m] = std::sqrt(2.0 * m + 1.0) * cos_theta * p[m][m];
        // Each step needs the two degrees below it in the same order, which is why the terms at n
        // = m and n = m + 1 are filled first.
        for (int n = m + 2; n <= degree; ++n) {
            p[n][m] = ((2.0 * n - 1.0) * cos_theta * p[n - 1][m] -
                       std::sqrt(double((n - 1) * (n - 1) - m * m)) * p[n - 2][m]) /
                      std::sqrt(double(n * n - m * m));
        }
    }
}

}  // namespace

// The years count from the epoch of the table, where the rates add nothing. The point must not be
// the Earth's centre, since r divides. On the polar axis the longitude is arbitrary, but all terms
// with m ≥ 1 vanish there with sin θ.
double ReferenceGeomagneticField::potential(double years, double x, double y, double z) const {
    const double r = std::sqrt(x * x + y * y + z * z);
    const double longitude = std::atan2(y, x);
    double p[degree + 1][degree + 1] = {};
    schmidt_functions(z / r, p);
    const double ratio = reference_radius_m / r;
    double v = 0.0;
    for (int n = 1; n <= degree; ++n) {
        const double radial = std::pow(ratio, n + 1);
        for (int m = 0; m <= n; ++m) {
            const GeomagneticTerm& c = table.terms[geomagnetic_term_index(n, m)];
            const double g = c.g_nT + c.g_rate_nT_per_year * years;
            const double h = c.h_nT + c.h_rate_nT_per_year * years;
            v += radial * (g * std::cos(m * longitude) + h * std::sin(m * longitude)) * p[n][m];
        }
    }
    return reference_radius_m * v;
}

ReferenceGeomagneticField::Vector ReferenceGeomagneticField::geodetic_to_ecef(double latitude_deg,
                                                                              double longitude_deg,
                                                                              double height_m) {
    const double lat = radians(latitude_deg);
    const double lon = radians(longitude_deg);
    // Radius of curvature in the prime vertical, from the ellipsoid normal's foot on the polar
    // axis to the surface.
    const double n = wgs84_a / std::sqrt(1.0 - wgs84_e2 * std::sin(lat) * std::sin(lat));
    return {(n + height_m) * std::cos(lat) * std::cos(lon),
            (n + height_m) * std::cos(lat) * std::sin(lon),
            (n * (1.0 - wgs84_e2) + height_m) * std::sin(lat)};
}

// The rows are the north, east and down unit vectors in ECEF. At latitude 0 and longitude 0 the
// vector (1, 2, 3) becomes (3, 2, -1).
ReferenceGeomagneticField::Vector ReferenceGeomagneticField::ecef_to_ned(double latitude_deg,
                                                                         double longitude_deg,
                                                                         const Vector& v) {
    const double lat = radians(latitude_deg);
    const double lon = radians(longitude_deg);
    const double sl = std::sin(lat), cl = std::cos(lat), so = std::sin(lon), co = std::cos(lon);
    return {-sl * co * v[0] - sl * so * v[1] + cl * v[2],  //
            -so * v[0] + co * v[1],                        //
            -cl * co * v[0] - cl * so * v[1] - sl * v[2]};
}

ReferenceGeomagneticField::Vector ReferenceGeomagneticField::ecef_nT(double years,
                                                                     const Vector& ecef) const {
    // 10 m steps: rounding of V (~1e11 nT·m) stays near 1e-5 nT, truncation far below that.
    constexpr double step_m = 10.0;
    Vector field{};
    for (int axis = 0; axis < 3; ++axis) {
        Vector plus = ecef;
        Vector minus = ecef;
        plus[axis] += step_m;
        minus[axis] -= step_m;
        // The field is the negative gradient, taken as a central difference over 20 m; nT·m
        // divided by m leaves nT. Working in Cartesian axes avoids the division by sin θ that
        // spherical components need at the poles.
        field[axis] = -(potential(years, plus[0], plus[1], plus[2]) -
                        potential(years, minus[0], minus[1], minus[2])) /
                      (2.0 * step_m);
    }
    return field;
}

ReferenceGeomagneticField::Vector ReferenceGeomagneticField::ned_nT(double years,
                                                                    double latitude_deg,
                                                                    double longitude_deg,
                                                                    double height_m) const {
    const Vector ecef = geodetic_to_ecef(latitude_deg, longitude_deg, height_m);
    // The rotation uses the geodetic latitude, so down follows the ellipsoid normal and not the
    // direction to the Earth's centre.
    return ecef_to_ned(latitude_deg, longitude_deg, ecef_nT(years, ecef));
}

ReferenceGeomagneticField::Vector ReferenceGeomagneticField::ned_rate_nT_per_year(
    double latitude_deg, double longitude_deg, double height_m) const {
    // The coefficients are linear in time, so a one-year difference is the rate itself up to
    // rounding, whichever year it starts from.
    const auto now = ned_nT(0.0, latitude_deg, longitude_deg, height_m);
    const auto later = ned_nT(1.0, latitude_deg, longitude_deg, height_m);
    return {later[0] - now[0], later[1] - now[1], later[2] - now[2]};
}
