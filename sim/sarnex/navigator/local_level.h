#pragma once

#include <array>

// The ECEF-to-NED matrix at the geodetic latitude and longitude of an ECEF point (WGS-84).

namespace sarnex {

// Column-major; its rows are the north, east and down unit vectors in ECEF. The degree sines and
// cosines make the poles and the meridians exact.
std::array<double, 9> ecef_to_ned_at(const std::array<double, 3>& ecef_m);

// The same matrix from a latitude and longitude in degrees.
std::array<double, 9> ecef_to_ned_deg(double lat_deg, double lon_deg);

}  // namespace sarnex
