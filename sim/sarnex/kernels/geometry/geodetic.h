#pragma once

#include <span>

// WGS-84 conversions between ECEF and geodetic coordinates.

namespace sarnex {

// Closed-form solution of the quartic in the reduced latitude, refined by one Newton step. A point
// at or near the Earth's centre gives latitude 0, longitude 0 and height -6378137 m. The navigation
// models and the GNSS engine both call this one routine.
void ecef_to_geodetic(std::span<const double, 3> ecef_m, double& lat_rad, double& lon_rad,
                      double& height_m);

// ECEF point of a latitude and longitude in degrees; exact at the poles and on the meridians
// because the degree trigonometry is exact at multiples of 90 degrees.
void geodetic_deg_to_ecef(double lat_deg, double lon_deg, double height_m,
                          std::span<double, 3> ecef_m);

}  // namespace sarnex
