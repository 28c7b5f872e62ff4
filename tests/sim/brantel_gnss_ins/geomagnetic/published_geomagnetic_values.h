#pragma once

#include <string>
#include <vector>

// One published reference value of a World Magnetic Model release (the releases' test-value
// tables): decimal year, height above the ellipsoid, geodetic position, field components in
// nT and angles in degrees.
struct PublishedGeomagneticValue {
    double decimal_year;
    double height_km;
    double latitude_deg;
    double longitude_deg;
    double north_nT;
    double east_nT;
    double down_nT;
    double horizontal_nT;
    double total_nT;
    double inclination_deg;
    double declination_deg;
};

// Reads a CSV of published values (header line, then one value per line). Throws
// std::runtime_error naming the file and line when it cannot be read.
std::vector<PublishedGeomagneticValue> read_published_geomagnetic_values(const std::string& path);

// The rows dated within [from_year, to_year).
std::vector<PublishedGeomagneticValue> values_dated(
    const std::vector<PublishedGeomagneticValue>& values, double from_year, double to_year);
