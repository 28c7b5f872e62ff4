/*
 * Computes the geomagnetic field in nanotesla at a geodetic point by summing spherical harmonics
 * up to degree 12. The work is split by input into three steps: the year sets the coefficients,
 * the longitude the cosines and sines, and latitude with height the Legendre functions and radius
 * powers. Each step writes its results to the caller's cache and reruns only when its key changes,
 * so a moving vehicle at a fixed date never readjusts the coefficients. The final sum is made in
 * geocentric axes on every call and then rotated into the geodetic frame. The cache must be reset
 * before its first use.
 */
#include "sim/sarnex/navigator/geomagnetic_declination.h"

#include <cmath>
#include <numbers>

namespace sarnex {
namespace {

constexpr double ellipsoid_a_km = 6378.137;
// The semi-minor axis squared (6356.752 km squared), kept in this form because the formulas below
// need only the square.
constexpr double ellipsoid_b2_km2 = 40408299.98408706;
constexpr double reference_radius_km = 6371.2;

// Row n of the triangle starts after the n(n+1)/2 entries of the rows before it: term(2, 1) is 3 +
// 1 = 4, and term(12, 12) is 90, the last of the 91 entries. Needs 0 <= m <= n.
constexpr std::size_t term(int n, int m) { return static_cast<std::size_t>(n * (n + 1) / 2 + m); }

// Carries each coefficient linearly from the model's epoch: three years after it, a rate of 10 nT
// a year adds 30 nT. A date before the epoch gives negative years and runs the same line
// backwards.
void adjust_coefficients(GeomagneticCache& cache, const GeomagneticCoefficients& model,
                         double decimal_year) {
    const double years = decimal_year - model.epoch_year;
    cache.g[0] = 0.0;
    cache.h[0] = 0.0;
    for (int n = 1; n <= geomagnetic_max_degree; ++n) {
        for (int m = 0; m <= n; ++m) {
            const GeomagneticTerm& t = model.terms[geomagnetic_term_index(n, m)];
            cache.g[term(n, m)] = t.g_nT + years * t.g_rate_nT_per_year;
            cache.h[term(n, m)] = t.h_nT + years * t.h_rate_nT_per_year;
        }
    }
}

void longitude_harmonics(GeomagneticCache& cache, double lon_deg) {
    const double lon = lon_deg * (std::numbers::pi / 180.0);
    for (int m = 0; m <= geomagnetic_max_degree; ++m) {
        cache.cos_m_lon[m] = std::cos(m * lon);
        cache.sin_m_lon[m] = std::sin(m * lon);
    }
}

// Geocentric position on the WGS-84 ellipsoid, then the Schmidt semi-normalised associated
// Legendre functions of sin(geocentric latitude) and their latitude derivatives.
void latitude_terms(GeomagneticCache& cache, double lat_deg, double height_km) {
    const double a2 = ellipsoid_a_km * ellipsoid_a_km;
    const double b2 = ellipsoid_b2_km2;
    const double c2 = a2 - b2;
    const double a4 = a2 * a2;
    const double c4 = a4 - b2 * b2;
    const double lat = lat_deg * (std::numbers::pi / 180.0);
    const double sin_lat = std::sin(lat);
    const double cos_lat = std::cos(lat);
    const double sin2 = sin_lat * sin_lat;
    const double cos2 = cos_lat * cos_lat;
    const double q = std::sqrt(a2 - c2 * sin2);
    const double q1 = height_km * q;
    const double q2 = ((q1 + a2) / (q1 + b2)) * ((q1 + a2) / (q1 + b2));
    const double x = sin_lat / std::sqrt(q2 * cos2 + sin2);  // sin of the geocentric latitude
    // At a pole x rounds to exactly 1, so z is exactly 0; geomagnetic_field tests for that value
    // before it divides by z.
    const double z = std::sqrt(1.0 - x * x);                 // its cosine
    // At the equator q is a and this reduces to a + height; at a pole q is b and it reduces to b +
    // height.
    const double r = std::sqrt(height_km * height_km + 2.0 * q1 + (a4 - c4 * sin2) / (q * q));
    const double d = std::sqrt(a2 * cos2 + b2 * sin2);
    cache.sin_geocentric_latitude = x;
    cache.cos_geocentric_latitude = z;
    cache.cos_latitude_difference = (height_km + d) / r;
    cache.sin_latitude_difference = c2 * cos_lat * sin_lat / (r * d);

    const double ratio = reference_radius_km / r;
    double power = ratio * ratio;
    for (int n = 0; n <= geomagnetic_max_degree; ++n) {
        cache.radius_ratio_power[n] = power;  // (a/r)^(n+2)
        power *= ratio;
    }

    // Gauss-normalised recursion in the colatitude, converted to Schmidt semi-normalisation.
    std::array<double, geomagnetic_terms>& p = cache.legendre;
    std::array<double, geomagnetic_terms>& dp = cache.legendre_derivative;
    p[0] = 1.0;
    dp[0] = 0.0;
    for (int n = 1; n <= geomagnetic_max_degree; ++n) {
        for (int m = 0; m <= n; ++m) {
            const std::size_t i = term(n, m);
            // Here x is the cosine and z the sine of the colatitude, so each dp line is the
            // product rule on the p line above it. The loop order matters: row n reads rows n - 1
            // and n - 2.
            if (n == m) {
                const std::size_t j = term(n - 1, m - 1);
                p[i] = z * p[j];
                dp[i] = z * dp[j] + x * p[j];
            } else if (n == 1 || m > n - 2) {
                // For m = n - 1 row n - 2 has no entry of order m, and its factor k would be zero
                // anyway.
                const std::size_t j = term(n - 1, m);
                p[i] = x * p[j];
                dp[i] = x * dp[j] - z * p[j];
            } else {
                const std::size_t j1 = term(n - 2, m);
                const std::size_t j2 = term(n - 1, m);
                // For n = 2, m = 0 this is 1/3, giving p = x*x - 1/3; the factor 1.5 from norm
                // then makes it the usual (3x*x - 1)/2.
                const double k = static_cast<double>((n - 1) * (n - 1) - m * m) /
                                 static_cast<double>((2 * n - 1) * (2 * n - 3));
                p[i] = x * p[j2] - k * p[j1];
                dp[i] = x * dp[j2] - z * p[j2] - k * dp[j1];
            }
        }
    }
    std::array<double, geomagnetic_terms> norm{};
    norm[0] = 1.0;
    for (int n = 1; n <= geomagnetic_max_degree; ++n) {
        norm[term(n, 0)] = norm[term(n - 1, 0)] * (2 * n - 1) / static_cast<double>(n);
        for (int m = 1; m <= n; ++m) {
            // The doubling enters at m = 1 only and is carried to higher orders by the product:
            // norm for (2, 1) is 1.5 * sqrt(4/3), the square root of 3.
            norm[term(n, m)] = norm[term(n, m - 1)] *
                               std::sqrt(static_cast<double>((n - m + 1) * (m == 1 ? 2 : 1)) /
                                         static_cast<double>(n + m));
        }
    }
    // Scaling has to wait until the recursion is complete, since its factors k hold only for the
    // unscaled values.
    for (std::size_t i = 0; i < geomagnetic_terms; ++i) {
        p[i] *= norm[i];
        dp[i] *= -norm[i];  // from d/d(colatitude) to d/d(latitude)
    }

    // At a pole the east component's 1/cos(latitude) is replaced by the m = 1 recursion.
    cache.polar_legendre[0] = 1.0;
    // These are the order 1 functions with one factor z divided out, still unscaled;
    // geomagnetic_field applies the scale where it reads them.
    for (int n = 1; n <= geomagnetic_max_degree; ++n) {
        if (n == 1) {
            cache.polar_legendre[n] = cache.polar_legendre[n - 1];
        } else {
            const double k = static_cast<double>((n - 1) * (n - 1) - 1) /
                             static_cast<double>((2 * n - 1) * (2 * n - 3));
            cache.polar_legendre[n] =
                x * cache.polar_legendre[n - 1] - k * cache.polar_legendre[n - 2];
        }
    }
}

}  // namespace

// Only the keys change; the old terms stay in place until the next evaluation overwrites them.
void reset_geomagnetic_cache(GeomagneticCache& cache) { cache.keys = {-1000, -1000, -1000, -1000}; }

GeomagneticField geomagnetic_field(GeomagneticCache& cache, const GeomagneticCoefficients& model,
                                   double lat_deg, double lon_deg, double height_km,
                                   double decimal_year) {
    // A NaN key never compares equal, so NaN input recomputes every time.
    if (!(cache.keys[1] == decimal_year)) {
        // The coefficients are keyed by year alone, so between resets a cache belongs to one
        // model.
        adjust_coefficients(cache, model, decimal_year);
        cache.keys[1] = decimal_year;
    }
    if (!(cache.keys[0] == lon_deg)) {
        longitude_harmonics(cache, lon_deg);
        cache.keys[0] = lon_deg;
    }
    // Height and latitude share one step because the geocentric latitude and the radius each
    // depend on both.
    if (!(cache.keys[2] == lat_deg) || !(cache.keys[3] == height_km)) {
        latitude_terms(cache, lat_deg, height_km);
        cache.keys[2] = lat_deg;
        cache.keys[3] = height_km;
    }

    double north = 0.0, east = 0.0, down = 0.0;
    for (int n = 1; n <= geomagnetic_max_degree; ++n) {
        const double power = cache.radius_ratio_power[n];
        for (int m = 0; m <= n; ++m) {
            const std::size_t i = term(n, m);
            const double cos_part =
                cache.g[i] * cache.cos_m_lon[m] + cache.h[i] * cache.sin_m_lon[m];
            const double sin_part =
                cache.g[i] * cache.sin_m_lon[m] - cache.h[i] * cache.cos_m_lon[m];
            down -= power * cos_part * (n + 1) * cache.legendre[i];
            east += power * sin_part * m * cache.legendre[i];
            north -= power * cos_part * cache.legendre_derivative[i];
        }
    }
    // Every order m carries a factor z to the power m, so after division by z only m = 1 survives
    // at a pole. The loop rebuilds its scale: norm2 is the (n, 0) factor and norm3 the (n, 1)
    // factor.
    if (cache.cos_geocentric_latitude == 0.0) {
        east = 0.0;
        double norm1 = 1.0;
        for (int n = 1; n <= geomagnetic_max_degree; ++n) {
            const double norm2 = norm1 * (2 * n - 1) / static_cast<double>(n);
            const double norm3 = norm2 * std::sqrt(2.0 * n / static_cast<double>(n + 1));
            norm1 = norm2;
            const std::size_t i = term(n, 1);
            east += cache.radius_ratio_power[n] *
                    (cache.g[i] * cache.sin_m_lon[1] - cache.h[i] * cache.cos_m_lon[1]) *
                    cache.polar_legendre[n] * norm3;
        }
    } else {
        east /= cache.cos_geocentric_latitude;
    }
    // Geocentric north and down rotated into the geodetic frame.
    const double ca = cache.cos_latitude_difference;
    const double sa = cache.sin_latitude_difference;
    // East needs no rotation, as the two frames differ only by a turn within the meridian plane.
    return {north * ca + down * sa, east, -north * sa + down * ca};
}

}  // namespace sarnex
