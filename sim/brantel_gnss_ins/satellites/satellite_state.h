#pragma once

#include <cstdint>
#include <optional>

#include "sim/brantel_gnss_ins/filter/navigation_types.h"
#include "zeb/data_gnss.h"

namespace brantel_gnss_ins {

// Broadcast-orbit constants. Galileo records are evaluated with the GPS values too: the device
// computes both constellations with one set, and the phases it differences only need each
// satellite's position to be consistent within a second or two.
inline constexpr double orbit_gravitational_parameter_m3_per_s2 = 3.986005e14;
inline constexpr double earth_rotation_rate_rad_per_s = 7.2921151467e-5;
inline constexpr double relativistic_clock_constant_s_per_sqrt_m = -4.442807633e-10;
inline constexpr double j2_term = 0.0016239393;  // 1.5·J2
inline constexpr double earth_equatorial_radius_squared_m2 = 40680631590769.0;
// Ephemerides further than this from the requested time are refused, in either direction.
inline constexpr double ephemeris_max_age_s = 7200.0;

struct SatelliteClock {
    double offset = 0.0;  // s; satellite clock minus GPS time, relativistic term included
    double drift = 0.0;   // s/s; broadcast ephemerides leave it zero
    double offset_sigma = 0.0;
    double drift_sigma = 0.0;
    bool valid = false;
};

// One satellite's state from its broadcast ephemeris. The kinematic part is the navigation
// library's (valid, id = satellite number, reference_time, position, velocity, acceleration; all
// ECEF, sigmas zero) so that `position_at` carries it to a signal's transmission time; the
// satellite clock and the constellation follow it.
struct KinematicState : Navigation::KinematicState {
    SatelliteClock clock;
    std::uint8_t gnss_id = 0;  // `GnssConstellationId`; 0 while a cache slot is empty
};

// GPS nanoseconds of a week number and time of week, the time of week truncated to whole
// nanoseconds. Empty for a non-finite time of week or a sum that int64 cannot hold (a corrupt
// week number), so that no caller computes with a wrapped time.
std::optional<std::int64_t> gps_time_ns(std::uint16_t week_number, double time_of_week_s);

// The satellite's state at a GPS time from one ephemeris record. Not valid (and all zero) when
// the record lacks its parameters, its health is refused (GPS: 0, or 1 with `modern_data`;
// Galileo: 0 only), it lies more than `ephemeris_max_age_s` from the time, or its numbers give
// no finite orbit.
KinematicState kepler_satellite_state(const zeb::data_gnss::GpsEphemeris& ephemeris,
                                      const Timestamp& gps_time);
KinematicState kepler_satellite_state(const zeb::data_gnss::GalileoEphemeris& ephemeris,
                                      const Timestamp& gps_time);

}  // namespace brantel_gnss_ins
