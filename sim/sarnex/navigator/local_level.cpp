/*
 * Builds the rotation from ECEF axes to local north, east and down axes, either from a position or
 * from angles already in degrees. A position is first turned into geodetic latitude and longitude
 * and then goes through the angle version, so both share one formula.
 */
#include "sim/sarnex/navigator/local_level.h"

#include <numbers>

#include "sim/sarnex/kernels/scalar/degree_trig.h"
#include "sim/sarnex/kernels/geometry/geodetic.h"

namespace sarnex {

std::array<double, 9> ecef_to_ned_deg(double lat_deg, double lon_deg) {
    // sind and cosd overwrite their argument, so each result needs its own copy of the angle.
    double sin_lat = lat_deg, cos_lat = lat_deg, sin_lon = lon_deg, cos_lon = lon_deg;
    sind(sin_lat);
    cosd(cos_lat);
    sind(sin_lon);
    cosd(cos_lon);
    // Column-major: column c holds the c-th ECEF component of the north, east and down rows.
    return {-sin_lat * cos_lon,
            -sin_lon,
            -cos_lat * cos_lon,  //
            -sin_lat * sin_lon,
            cos_lon,
            -cos_lat * sin_lon,  //
            cos_lat,
            0.0,
            -sin_lat};
}

std::array<double, 9> ecef_to_ned_at(const std::array<double, 3>& ecef_m) {
    double lat_rad = 0.0, lon_rad = 0.0, height_m = 0.0;
    ecef_to_geodetic(ecef_m, lat_rad, lon_rad, height_m);
    return ecef_to_ned_deg(lat_rad * (180.0 / std::numbers::pi),
                           lon_rad * (180.0 / std::numbers::pi));
}

}  // namespace sarnex
