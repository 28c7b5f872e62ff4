/*
 * Loads a comma-separated table of reference field values into memory and picks rows out of it by
 * date. A stream that does not open or a row with too few cells raises an exception, so a caller
 * never gets a partly read table.
 */
#include "sim/brantel_gnss_ins/geomagnetic/published_geomagnetic_values.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

std::vector<PublishedGeomagneticValue> read_published_geomagnetic_values(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error(path + ": cannot open the published values");
    std::vector<PublishedGeomagneticValue> values;
    std::string line;
    std::getline(in, line);  // header
    int line_number = 1;
    while (std::getline(in, line)) {
        ++line_number;
        if (line.empty() || line == "\r") continue;
        std::istringstream fields(line);
        PublishedGeomagneticValue v{};
        // The order here is the column order of the file; cells after the eleventh are ignored.
        double* targets[] = {&v.decimal_year,    &v.height_km,      &v.latitude_deg,
                             &v.longitude_deg,   &v.north_nT,       &v.east_nT,
                             &v.down_nT,         &v.horizontal_nT,  &v.total_nT,
                             &v.inclination_deg, &v.declination_deg};
        for (double* target : targets) {
            std::string cell;
            if (!std::getline(fields, cell, ',')) {
                throw std::runtime_error(path + ":" + std::to_string(line_number) +
                                         ": too few columns");
            }
            std::size_t used = 0;
            *target = std::stod(cell, &used);
            if (used == 0) {
                throw std::runtime_error(path + ":" + std::to_string(line_number) +
                                         ": not a number: " + cell);
            }
        }
        values.push_back(v);
    }
    return values;
}

std::vector<PublishedGeomagneticValue> values_dated(
    const std::vector<PublishedGeomagneticValue>& values, double from_year, double to_year) {
    std::vector<PublishedGeomagneticValue> selected;
    for (const auto& v : values) {
        // The upper bound is excluded, so adjoining ranges such as 2020 to 2025 and 2025 to 2030
        // share no row.
        if (v.decimal_year >= from_year && v.decimal_year < to_year) selected.push_back(v);
    }
    return selected;
}
