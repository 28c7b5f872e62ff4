#pragma once
// Per-satellite corrections of one rover's pseudoranges: UNB3 troposphere, broadcast (Klobuchar)
// ionosphere, SBAS corrections and group delays, plus the elevation weighting of the slot
// uncertainties. Every correction carries the sign with which it is added to a pseudorange.

#include <array>
#include <cstdint>

#include "sim/sarnex/records/ephemeris_tables.h"
#include "sim/sarnex/records/gnss_receiver_input.h"
#include "sim/sarnex/records/ionosphere_parameters.h"

namespace sarnex {

struct AtmosphericCorrections {
    double time_of_week = 0.0;
    std::array<std::uint8_t, kRawSlots> constellation{}, satellite{};
    using Slots = std::array<double, kRawSlots>;
    Slots sbas_ionosphere{}, broadcast_ionosphere{}, troposphere{}, group_delay{},
        sbas_pseudorange_correction{}, sbas_sigma{};  // m
};

// Linear interpolation over seven breakpoints (extrapolating below the first); NaN for a NaN
// breakpoint or x, or x above π/2.
double unb3_interpolate(const std::array<double, 7>& breakpoints,
                        const std::array<double, 7>& column, double x);

// UNB3 zenith delay (m) at a latitude (rad) and ellipsoidal height (m).
double unb3_zenith_delay(double latitude_rad, double height_m);

// Klobuchar delay (m, positive) for a receiver at latitude/longitude (rad), a satellite at
// elevation/azimuth (rad), at a time of week (s).
double klobuchar_delay(const IonosphereParameters& ionosphere, double latitude_rad,
                       double longitude_rad, double elevation_rad, double azimuth_rad,
                       double time_of_week_s);

// UDRE variance (m²) of an SBAS UDREI 0..13; NaN for any other.
double udre_variance(std::uint8_t udrei);

// Fills out (cleared by the caller) for every slot with non-zero valid flags, and edits the work
// block: slots without a satellite-status entry lose their valid flags, the others get their
// sigmas weighted by elevation.
void atmospheric_corrections(RawObservationBlock& work, const std::array<double, 3>& rover_position,
                             const GnssReceiverInput& record,
                             const IonosphereParameters& ionosphere,
                             const BroadcastEphemerisTable& gps,
                             const BroadcastEphemerisTable& galileo, AtmosphericCorrections& out);

}  // namespace sarnex
