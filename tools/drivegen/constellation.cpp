#include "tools/drivegen/constellation.h"

#include <cmath>

#include "tools/drivegen/earth_model.h"

namespace drivegen {
namespace {

using zeb::data_gnss::GnssConstellationId;

constexpr double seconds_per_week = 604800.0;

// Rotations of a vector by an angle about the x or z axis (the vector turns, the axes stay).
Vec3 turned_about_x(const Vec3& v, double angle) {
  const double c = std::cos(angle), s = std::sin(angle);
  return {v.x, c * v.y - s * v.z, s * v.y + c * v.z};
}
Vec3 turned_about_z(const Vec3& v, double angle) {
  const double c = std::cos(angle), s = std::sin(angle);
  return {c * v.x - s * v.y, s * v.x + c * v.y, v.z};
}

// Solves M = E − e·sin E to the last bit rather than for a fixed number of steps.
double eccentric_anomaly(double mean_anomaly, double eccentricity) {
  double E = eccentricity > 0.8 ? pi : mean_anomaly;
  for (int iteration = 0; iteration < 50; ++iteration) {
    const double step =
        (E - eccentricity * std::sin(E) - mean_anomaly) / (1.0 - eccentricity * std::cos(E));
    E -= step;
    if (std::fabs(step) < 1e-15) break;
  }
  return E;
}

struct OrbitPoint {
  Vec3 position_ecef_m;
  double eccentric_anomaly = 0.0;
};

// The broadcast orbit at a GPS system time: the corrected Keplerian orbit placed in a
// non-rotating frame that coincides with the Earth-fixed one at the start of the reference week,
// then turned with the Earth into the Earth-fixed frame.
OrbitPoint orbit_at(const BroadcastOrbit& o, const GpsTime& t) {
  const double since_reference = seconds_between(o.reference, t);
  const double axis = o.semi_major_axis_m + o.semi_major_axis_rate_m_s * since_reference;
  const double mean_motion = std::sqrt(orbit_mu_m3_s2 / std::pow(o.semi_major_axis_m, 3)) +
                             o.mean_motion_correction_rad_s +
                             0.5 * o.mean_motion_correction_rate_rad_s2 * since_reference;
  const double E =
      eccentric_anomaly(o.mean_anomaly_rad + mean_motion * since_reference, o.eccentricity);
  const double e = o.eccentricity;
  const double true_anomaly = std::atan2(std::sqrt(1.0 - e * e) * std::sin(E), std::cos(E) - e);
  const double latitude = true_anomaly + o.argument_of_perigee_rad;
  const double s2 = std::sin(2.0 * latitude), c2 = std::cos(2.0 * latitude);

  const double argument_of_latitude = latitude + o.c_us * s2 + o.c_uc * c2;
  const double radius = axis * (1.0 - e * std::cos(E)) + o.c_rs * s2 + o.c_rc * c2;
  const double inclination =
      o.inclination_rad + o.inclination_rate_rad_s * since_reference + o.c_is * s2 + o.c_ic * c2;

  const Vec3 in_plane{radius * std::cos(argument_of_latitude),
                      radius * std::sin(argument_of_latitude), 0.0};
  const double node_inertial = o.node_at_week_start_rad + o.node_rate_rad_s * since_reference;
  const Vec3 inertial = turned_about_z(turned_about_x(in_plane, inclination), node_inertial);

  const double since_week_start = o.reference.seconds_of_week + since_reference;
  return {turned_about_z(inertial, -orbit_earth_rate_rad_s * since_week_start), E};
}

// −2·(r·v)/c² of the Keplerian orbit, written with the eccentric anomaly.
double relativistic_clock_s(const BroadcastOrbit& o, const OrbitPoint& at) {
  return -2.0 * std::sqrt(orbit_mu_m3_s2 * o.semi_major_axis_m) * o.eccentricity *
         std::sin(at.eccentric_anomaly) / (light_speed_m_s * light_speed_m_s);
}

double clock_polynomial(const BroadcastOrbit& o, const GpsTime& t) {
  const double dt = seconds_between(o.reference, t);
  return o.af0_s + o.af1 * dt + o.af2_per_s * dt * dt;
}

template <typename Record>
Record ephemeris_record(const BroadcastOrbit& o, const GpsTime& issued, std::uint16_t valid) {
  Record r;
  r.time_of_week = issued.seconds_of_week;
  r.week_number = static_cast<std::uint16_t>(issued.week);
  r.satellite_id = o.satellite_id;
  r.health = 0;
  r.iodc = static_cast<std::uint8_t>(static_cast<int>(o.reference.seconds_of_week / 7200.0) & 0xFF);
  r.iode = r.iodc;
  r.t_oc = o.reference.seconds_of_week;
  r.af0 = o.af0_s;
  r.af1 = o.af1;
  r.af2 = o.af2_per_s;
  r.t_oe = o.reference.seconds_of_week;
  r.a = o.semi_major_axis_m;
  r.a_dot = o.semi_major_axis_rate_m_s;
  r.mean_anomaly = o.mean_anomaly_rad;
  r.delta_mean_motion = o.mean_motion_correction_rad_s;
  r.delta_mean_motion_dot = o.mean_motion_correction_rate_rad_s2;
  r.eccentricity = o.eccentricity;
  r.argument_of_perigee = o.argument_of_perigee_rad;
  r.omega = o.node_at_week_start_rad;
  r.omega_dot = o.node_rate_rad_s;
  r.inclination = o.inclination_rad;
  r.inclination_dot = o.inclination_rate_rad_s;
  r.c_ic = o.c_ic;
  r.c_is = o.c_is;
  r.c_uc = o.c_uc;
  r.c_us = o.c_us;
  r.c_rc = o.c_rc;
  r.c_rs = o.c_rs;
  r.valid_flags = valid;
  return r;
}

// Correction terms vary from satellite to satellite in a fixed pattern; the sizes are those
// that broadcast ephemerides typically carry.
void spread_corrections(BroadcastOrbit& o, int k) {
  const double sign = (k % 2 == 0) ? 1.0 : -1.0;
  o.c_uc = sign * (1.0 + 0.7 * (k % 5)) * 1e-6;
  o.c_us = -sign * (2.0 + 0.9 * (k % 4)) * 1e-6;
  o.c_rc = 150.0 + 23.0 * (k % 7);
  o.c_rs = sign * (20.0 + 17.0 * (k % 6));
  o.c_ic = sign * (0.5 + 0.3 * (k % 3)) * 1e-7;
  o.c_is = -sign * (0.4 + 0.2 * (k % 5)) * 1e-7;
  o.semi_major_axis_rate_m_s = sign * 0.002 * (k % 3);
  o.mean_motion_correction_rad_s = (4.0 + 0.3 * (k % 5)) * 1e-9;
  o.mean_motion_correction_rate_rad_s2 = sign * 2e-14 * (k % 4);
  o.inclination_rate_rad_s = -sign * (1.0 + (k % 4)) * 1e-10;
  o.node_rate_rad_s = -(7.9 + 0.1 * (k % 3)) * 1e-9;
  o.af0_s = sign * (1.0 + 9.0 * (k % 11)) * 1e-5;
  o.af1 = -sign * (0.5 + (k % 6)) * 1e-12;
  o.af2_per_s = (k % 3 == 0) ? 1e-19 : 0.0;
}

}  // namespace

double seconds_between(const GpsTime& from, const GpsTime& to) {
  return static_cast<double>(to.week - from.week) * seconds_per_week +
         (to.seconds_of_week - from.seconds_of_week);
}

GpsTime offset_by(const GpsTime& t, double seconds) {
  GpsTime r{t.week, t.seconds_of_week + seconds};
  const double whole_weeks = std::floor(r.seconds_of_week / seconds_per_week);
  r.week += static_cast<std::int32_t>(whole_weeks);
  r.seconds_of_week -= whole_weeks * seconds_per_week;
  return r;
}

std::vector<BroadcastOrbit> gps_and_galileo_constellation(const GpsTime& reference) {
  std::vector<BroadcastOrbit> orbits;
  // GPS: six planes 60° apart, four satellites each.
  for (int k = 0; k < 24; ++k) {
    const int plane = k / 4, slot = k % 4;
    BroadcastOrbit o;
    o.constellation = GnssConstellationId::GPS;
    o.satellite_id = static_cast<std::uint8_t>(k + 1);
    o.reference = reference;
    o.semi_major_axis_m = 26559700.0 + 310.0 * (k % 9) - 1200.0;
    o.eccentricity = 0.002 + 0.0017 * (k % 8);
    o.inclination_rad = (55.0 + 0.4 * (plane - 2.5)) * deg_to_rad;
    o.node_at_week_start_rad = (plane * 60.0 + 12.0) * deg_to_rad;
    o.argument_of_perigee_rad = (37.0 * k - 150.0) * deg_to_rad;
    o.mean_anomaly_rad = (slot * 90.0 + plane * 15.0 - 170.0) * deg_to_rad;
    spread_corrections(o, k);
    orbits.push_back(o);
  }
  // Galileo: three planes 120° apart, eight satellites each; satellites 14 and 18 fly the
  // eccentric orbits of the two early satellites that missed their slots.
  for (int k = 0; k < 24; ++k) {
    const int plane = k / 8, slot = k % 8;
    BroadcastOrbit o;
    o.constellation = GnssConstellationId::GALILEO;
    o.satellite_id = static_cast<std::uint8_t>(k + 1);
    o.reference = reference;
    o.semi_major_axis_m = 29599800.0 + 90.0 * (k % 5);
    o.eccentricity = 0.0002 + 0.00005 * (k % 6);
    o.inclination_rad = 56.0 * deg_to_rad;
    if (o.satellite_id == 14 || o.satellite_id == 18) {
      o.semi_major_axis_m = 27977600.0;
      o.eccentricity = 0.162;
      o.inclination_rad = 49.7 * deg_to_rad;
    }
    o.node_at_week_start_rad = (plane * 120.0 - 80.0) * deg_to_rad;
    o.argument_of_perigee_rad = (53.0 * k + 10.0) * deg_to_rad;
    o.mean_anomaly_rad = (slot * 45.0 + plane * 15.0 - 175.0) * deg_to_rad;
    spread_corrections(o, k + 5);
    // The Galileo navigation messages (I/NAV, F/NAV) broadcast neither a rate of the mean motion
    // nor of the semi-major axis; only GPS CNAV does.
    o.mean_motion_correction_rate_rad_s2 = 0.0;
    o.semi_major_axis_rate_m_s = 0.0;
    orbits.push_back(o);
  }
  return orbits;
}

BroadcastOrbit rereferenced(const BroadcastOrbit& o, const GpsTime& reference) {
  const double span = seconds_between(o.reference, reference);
  BroadcastOrbit r = o;
  r.reference = reference;
  r.semi_major_axis_m = o.semi_major_axis_m + o.semi_major_axis_rate_m_s * span;
  // The mean motion at the new reference, split into the Keplerian part of the new axis and
  // the correction that the broadcast model adds to it.
  const double mean_motion = std::sqrt(orbit_mu_m3_s2 / std::pow(o.semi_major_axis_m, 3)) +
                             o.mean_motion_correction_rad_s +
                             o.mean_motion_correction_rate_rad_s2 * span;
  r.mean_motion_correction_rad_s =
      mean_motion - std::sqrt(orbit_mu_m3_s2 / std::pow(r.semi_major_axis_m, 3));
  const double old_mean_motion = std::sqrt(orbit_mu_m3_s2 / std::pow(o.semi_major_axis_m, 3)) +
                                 o.mean_motion_correction_rad_s;
  r.mean_anomaly_rad = std::remainder(o.mean_anomaly_rad + old_mean_motion * span +
                                          0.5 * o.mean_motion_correction_rate_rad_s2 * span * span,
                                      2.0 * pi);
  r.inclination_rad = o.inclination_rad + o.inclination_rate_rad_s * span;
  // The Earth's turn is counted from the start of the reference's week: a new week takes a
  // week's turn off the node.
  r.node_at_week_start_rad = std::remainder(
      o.node_at_week_start_rad + o.node_rate_rad_s * span -
          orbit_earth_rate_rad_s * (o.reference.seconds_of_week + span - reference.seconds_of_week),
      2.0 * pi);
  r.af0_s = o.af0_s + o.af1 * span + o.af2_per_s * span * span;
  r.af1 = o.af1 + 2.0 * o.af2_per_s * span;
  return r;
}

zeb::data_gnss::GpsEphemeris gps_ephemeris_record(const BroadcastOrbit& orbit,
                                                  const GpsTime& issued) {
  using Flags = zeb::data_gnss::GpsEphemeris::ValidFlags;
  // The rates of the semi-major axis and mean motion come with the modernised message.
  return ephemeris_record<zeb::data_gnss::GpsEphemeris>(orbit, issued,
                                                        Flags::ephemeris | Flags::modern_data);
}

zeb::data_gnss::GalileoEphemeris galileo_ephemeris_record(const BroadcastOrbit& orbit,
                                                          const GpsTime& issued) {
  using Flags = zeb::data_gnss::GalileoEphemeris::ValidFlags;
  return ephemeris_record<zeb::data_gnss::GalileoEphemeris>(orbit, issued, Flags::ephemeris);
}

SatelliteTruth satellite_truth(const BroadcastOrbit& orbit, const GpsTime& satellite_time) {
  SatelliteTruth truth;
  truth.clock_polynomial_s = clock_polynomial(orbit, satellite_time);
  const GpsTime t = offset_by(satellite_time, -truth.clock_polynomial_s);

  const OrbitPoint here = orbit_at(orbit, t);
  truth.position_ecef_m = here.position_ecef_m;
  // Rates by central differences: steps small enough for the truncation error and large enough
  // for the rounding of 26000-km coordinates both to stay below a micrometre per second.
  const double h_velocity = 0.05;
  truth.velocity_ecef_m_s = (orbit_at(orbit, offset_by(t, h_velocity)).position_ecef_m -
                             orbit_at(orbit, offset_by(t, -h_velocity)).position_ecef_m) /
                            (2.0 * h_velocity);
  const double h_acceleration = 1.0;
  truth.acceleration_ecef_m_s2 =
      (orbit_at(orbit, offset_by(t, h_acceleration)).position_ecef_m - 2.0 * here.position_ecef_m +
       orbit_at(orbit, offset_by(t, -h_acceleration)).position_ecef_m) /
      (h_acceleration * h_acceleration);

  truth.relativistic_s = relativistic_clock_s(orbit, here);
  return truth;
}

SatelliteSnapshot satellite_at_system_time(const BroadcastOrbit& orbit, const GpsTime& t) {
  const OrbitPoint here = orbit_at(orbit, t);
  SatelliteSnapshot s;
  s.position_ecef_m = here.position_ecef_m;
  s.clock_offset_s = clock_polynomial(orbit, t) + relativistic_clock_s(orbit, here);
  return s;
}

SignalGeometry signal_geometry(const BroadcastOrbit& orbit, const Vec3& receiver_ecef_m,
                               const GpsTime& received, bool earth_rotation_in_flight) {
  SignalGeometry g;
  for (int iteration = 0; iteration < 10; ++iteration) {
    Vec3 satellite = orbit_at(orbit, offset_by(received, -g.light_time_s)).position_ecef_m;
    if (earth_rotation_in_flight) {
      satellite = turned_about_z(satellite, -orbit_earth_rate_rad_s * g.light_time_s);
    }
    const double range = norm(satellite - receiver_ecef_m);
    const double settled = std::fabs(range / light_speed_m_s - g.light_time_s);
    g.range_m = range;
    g.light_time_s = range / light_speed_m_s;
    g.satellite_position_ecef_m = satellite;
    if (settled < 1e-13) break;
  }
  // The satellite's clock at transmission; read on that clock the time is later by the offset.
  const GpsTime transmitted = offset_by(received, -g.light_time_s);
  const double polynomial = clock_polynomial(orbit, transmitted);
  g.satellite_clock_s = satellite_truth(orbit, offset_by(transmitted, polynomial)).clock_offset_s();
  return g;
}

}  // namespace drivegen
