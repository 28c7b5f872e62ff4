#pragma once

#include <array>
#include <cstdint>

#include "sim/navigation/geomagnetic_coefficients.h"

// The SARNEX filter's World Magnetic Model: WMM2015 evaluated on the WGS-84 ellipsoid, with the
// intermediate terms cached across epochs and recomputed only when their inputs change.

namespace sarnex {

inline constexpr int geomagnetic_max_degree = 12;
inline constexpr std::size_t geomagnetic_terms = 91;  // n = 0..12, m = 0..n

struct GeomagneticCache {
    // Keys of the last evaluation: longitude (deg), decimal year, latitude (deg), height (km).
    std::array<double, 4> keys;
    std::array<double, geomagnetic_terms> g;  // time-adjusted, index n(n+1)/2 + m
    std::array<double, geomagnetic_terms> h;
    std::array<double, geomagnetic_max_degree + 1> cos_m_lon;
    std::array<double, geomagnetic_max_degree + 1> sin_m_lon;
    std::array<double, geomagnetic_terms> legendre;                     // Schmidt semi-normalised
    std::array<double, geomagnetic_terms> legendre_derivative;          // d/d(geocentric latitude)
    std::array<double, geomagnetic_max_degree + 1> polar_legendre;      // m = 1, at the poles
    std::array<double, geomagnetic_max_degree + 1> radius_ratio_power;  // (a/r)^(n+2)
    double sin_geocentric_latitude;
    double cos_geocentric_latitude;
    double cos_latitude_difference;  // rotates geocentric north/down to geodetic
    double sin_latitude_difference;
};

// Marks every key as never evaluated (−1000), so the next evaluation fills the whole cache.
void reset_geomagnetic_cache(GeomagneticCache& cache);

struct GeomagneticField {
    double north_nT;
    double east_nT;
    double down_nT;
};

// Field in geodetic north, east and down at a geodetic latitude and longitude (deg) and height
// above the ellipsoid (km), for a decimal year.
GeomagneticField geomagnetic_field(GeomagneticCache& cache, const GeomagneticCoefficients& model,
                                   double lat_deg, double lon_deg, double height_km,
                                   double decimal_year);

// The model the SARNEX filter flies with.
const GeomagneticCoefficients& wmm2015_coefficients();

// The filter evaluates its model at this date whatever the time of the recording: the device
// froze it, and its declinations are reproduced with it.
inline constexpr double sarnex_geomagnetic_year = 2018.0;

}  // namespace sarnex
