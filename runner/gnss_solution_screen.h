#pragma once

#include <array>
#include <cstdint>

#include "zebdata/zeb_data.h"

namespace runner {

// Bounds that no GNSS receiver on or near the Earth reports: a position farther from the
// Earth's centre than 1e8 m (about twice the geostationary orbit) or nearer than 1e6 m (deep
// inside the Earth), a height beyond ±1e8 m, a latitude beyond ±90° or a longitude beyond ±360°,
// a velocity component beyond 1e5 m/s (ten times the escape velocity).
inline constexpr double largest_position_radius_m = 1e8;
inline constexpr double smallest_position_radius_m = 1e6;
inline constexpr double largest_height_m = 1e8;
inline constexpr double largest_velocity_m_s = 1e5;

// The receiver solutions of a span (positions and velocities, geodetic and ECEF) that claim to
// be valid but hold a value that is not finite, or a finite one beyond the bounds above, per
// receiver. The builds pass over a solution that is not finite, but take a finite one beyond
// the bounds as it is: the run then never reaches full navigation, or reports it with every
// position invalid.
struct GnssSolutionScreen {
    std::array<std::uint64_t, kGnssReceiverCount> solutions{};  // valid-flagged, in the span
    std::array<std::uint64_t, kGnssReceiverCount> not_finite{};
    std::array<std::uint64_t, kGnssReceiverCount> beyond_range{};
};
GnssSolutionScreen screen_gnss_solutions(const ZEB_Data& in, double from_s, double to_s);

}  // namespace runner
