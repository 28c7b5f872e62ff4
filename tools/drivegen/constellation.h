#pragma once
// A synthetic GPS and Galileo constellation described by broadcast ephemerides. The generator
// chooses each satellite's orbital elements, hands them out as the ephemeris records a receiver
// reports, and computes the satellites' positions and clocks from those elements with its own
// propagation of the public broadcast-orbit model: the truth that the navigation code's
// satellite states are checked against.

#include <cstdint>
#include <vector>

#include "tools/drivegen/geometry.h"
#include "zeb/data_gnss.h"

namespace drivegen {

// GPS time as week and seconds into it. Differences use whole weeks, so nothing here needs the
// half-week wrap of seconds-of-week arithmetic.
struct GpsTime {
  std::int32_t week = 0;
  double seconds_of_week = 0.0;
};
double seconds_between(const GpsTime& from, const GpsTime& to);
GpsTime offset_by(const GpsTime& t, double seconds);

// One satellite's broadcast elements: a Keplerian orbit at the reference time with secular
// rates and the six second-harmonic corrections, and the clock polynomial.
struct BroadcastOrbit {
  zeb::data_gnss::GnssConstellationId constellation = zeb::data_gnss::GnssConstellationId::GPS;
  std::uint8_t satellite_id = 0;
  GpsTime reference;               // t_oe and its week; the clock reference t_oc is the same
  double semi_major_axis_m = 0.0;  // at the reference time
  double semi_major_axis_rate_m_s = 0.0;
  double eccentricity = 0.0;
  double inclination_rad = 0.0;
  double inclination_rate_rad_s = 0.0;
  double node_at_week_start_rad = 0.0;  // longitude of the ascending node at the week's start
  double node_rate_rad_s = 0.0;         // inertial drift of the node
  double argument_of_perigee_rad = 0.0;
  double mean_anomaly_rad = 0.0;  // at the reference time
  double mean_motion_correction_rad_s = 0.0;
  double mean_motion_correction_rate_rad_s2 = 0.0;
  double c_uc = 0.0, c_us = 0.0;  // rad, argument of latitude
  double c_rc = 0.0, c_rs = 0.0;  // m, radius
  double c_ic = 0.0, c_is = 0.0;  // rad, inclination
  double af0_s = 0.0, af1 = 0.0, af2_per_s = 0.0;
};

// The constellations' orbit constants. Galileo's are the GPS values on purpose: the device
// evaluates Galileo records with the GPS constants, and the synthetic Galileo orbits are defined
// with the same ones so that generated observations and device states describe one orbit.
inline constexpr double orbit_mu_m3_s2 = 3.986005e14;
inline constexpr double orbit_earth_rate_rad_s = 7.2921151467e-5;
inline constexpr double light_speed_m_s = 299792458.0;

// 24 GPS satellites in six planes and 24 Galileo satellites in three, with nominal radii and
// inclinations, small spread eccentricities and correction terms of realistic size, all with
// the given reference time. Deterministic.
std::vector<BroadcastOrbit> gps_and_galileo_constellation(const GpsTime& reference);

// The same orbit and clock described from another reference time, as the next broadcast set
// would describe it: the secular rates carried over the span and the node referred to the new
// reference's week. Evaluated anywhere, it gives the original orbit to rounding.
BroadcastOrbit rereferenced(const BroadcastOrbit& orbit, const GpsTime& reference);

// The ephemeris record that a receiver reports for the orbit, stamped with its issue time.
zeb::data_gnss::GpsEphemeris gps_ephemeris_record(const BroadcastOrbit& orbit,
                                                  const GpsTime& issued);
zeb::data_gnss::GalileoEphemeris galileo_ephemeris_record(const BroadcastOrbit& orbit,
                                                          const GpsTime& issued);

struct SatelliteTruth {
  Vec3 position_ecef_m;
  Vec3 velocity_ecef_m_s;
  Vec3 acceleration_ecef_m_s2;
  double clock_polynomial_s = 0.0;  // af0 + af1·Δt + af2·Δt²
  double relativistic_s = 0.0;      // eccentricity term of the satellite clock
  double clock_offset_s() const { return clock_polynomial_s + relativistic_s; }
};

// Position, velocity and acceleration (Earth-fixed frame) and clock at a time read on the
// satellite's clock, as the broadcast model defines them: the orbit is evaluated at that time
// corrected by the clock polynomial.
SatelliteTruth satellite_truth(const BroadcastOrbit& orbit, const GpsTime& satellite_time);

// Position (Earth-fixed frame of that instant) and clock offset at a GPS system time, the two
// things a signal carries from its transmission; one orbit evaluation, for generators that
// solve the light time themselves epoch after epoch. The clock offset is the one
// `signal_geometry` reports.
struct SatelliteSnapshot {
  Vec3 position_ecef_m;
  double clock_offset_s = 0.0;
};
SatelliteSnapshot satellite_at_system_time(const BroadcastOrbit& orbit, const GpsTime& t);

// Geometric range from the satellite's transmission to a receiver at rest in the Earth-fixed
// frame, for a signal received at the given GPS time; the light time is iterated until it
// settles. With `earth_rotation_in_flight` the satellite position is carried into the
// Earth-fixed frame of the reception time (the Sagnac effect). A receiver measures the range
// minus c times the satellite clock.
struct SignalGeometry {
  double range_m = 0.0;
  double light_time_s = 0.0;
  Vec3 satellite_position_ecef_m;  // at transmission, in the frame of reception
  double satellite_clock_s = 0.0;  // satellite clock minus GPS time at transmission
};
SignalGeometry signal_geometry(const BroadcastOrbit& orbit, const Vec3& receiver_ecef_m,
                               const GpsTime& received, bool earth_rotation_in_flight);

}  // namespace drivegen
