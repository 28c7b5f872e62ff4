#pragma once

#include <array>
#include <cstddef>

// Gauss coefficients of a World Magnetic Model release, compiled in from its coefficient file at
// build time (cmake/generate_geomagnetic_table.cmake); the filter never reads a file at run time.

inline constexpr int geomagnetic_degree = 12;
// Rows n = 1..12, m = 0..n, ordered by n and then m.
inline constexpr std::size_t geomagnetic_term_count =
    geomagnetic_degree * (geomagnetic_degree + 3) / 2;

struct GeomagneticTerm {
    double g_nT;
    double h_nT;  // 0 for m = 0
    double g_rate_nT_per_year;
    double h_rate_nT_per_year;
};

struct GeomagneticCoefficients {
    const char* model_name;
    double epoch_year;  // decimal year of the release's epoch, as the file states it
    std::array<GeomagneticTerm, geomagnetic_term_count> terms;
};

// Row of (n, m) in GeomagneticCoefficients::terms.
constexpr std::size_t geomagnetic_term_index(int n, int m) {
    return static_cast<std::size_t>(n * (n + 1) / 2 - 1 + m);
}
