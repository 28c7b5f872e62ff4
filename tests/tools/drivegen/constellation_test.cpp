// Given the synthetic constellation, when its satellites are propagated, then the orbits obey
// the two-body laws that the broadcast model reduces to without its corrections, and a receiver
// anywhere sees enough satellites of each constellation.

#include "tools/drivegen/constellation.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tools/drivegen/earth_model.h"

namespace drivegen {
namespace {

using zeb::data_gnss::GnssConstellationId;

const GpsTime reference{2350, 259200.0};

BroadcastOrbit two_body(BroadcastOrbit o) {
  o.c_uc = o.c_us = o.c_rc = o.c_rs = o.c_ic = o.c_is = 0.0;
  o.semi_major_axis_rate_m_s = 0.0;
  o.mean_motion_correction_rad_s = o.mean_motion_correction_rate_rad_s2 = 0.0;
  o.inclination_rate_rad_s = o.node_rate_rad_s = 0.0;
  o.af0_s = o.af1 = o.af2_per_s = 0.0;
  return o;
}

// Inertial position and velocity from the Earth-fixed ones at a time since the week's start.
struct Inertial {
  Vec3 r, v;
};
Inertial inertial(const SatelliteTruth& t, double since_week_start) {
  const Vec3 omega{0.0, 0.0, orbit_earth_rate_rad_s};
  const Vec3 v = t.velocity_ecef_m_s + cross(omega, t.position_ecef_m);
  const Mat3 turn = rotation_about_z(orbit_earth_rate_rad_s * since_week_start);
  return {turn * t.position_ecef_m, turn * v};
}

// Energy, angular momentum, the period and the inverse-square acceleration of every satellite's
// uncorrected orbit.
TEST(Constellation, UncorrectedOrbitsAreTwoBodyOrbits) {
  for (const BroadcastOrbit& full : gps_and_galileo_constellation(reference)) {
    const BroadcastOrbit o = two_body(full);
    SCOPED_TRACE(::testing::Message() << int(o.constellation) << "/" << int(o.satellite_id));
    const double a = o.semi_major_axis_m;
    const double period = 2.0 * pi * std::sqrt(a * a * a / orbit_mu_m3_s2);
    const GpsTime t0 = offset_by(reference, 1234.0);
    const GpsTime t1 = offset_by(t0, 0.37 * period);
    const GpsTime t2 = offset_by(t0, period);
    const Inertial s0 = inertial(satellite_truth(o, t0), seconds_between({2350, 0.0}, t0));
    const Inertial s1 = inertial(satellite_truth(o, t1), seconds_between({2350, 0.0}, t1));
    const Inertial s2 = inertial(satellite_truth(o, t2), seconds_between({2350, 0.0}, t2));

    const double energy0 = 0.5 * dot(s0.v, s0.v) - orbit_mu_m3_s2 / norm(s0.r);
    const double energy1 = 0.5 * dot(s1.v, s1.v) - orbit_mu_m3_s2 / norm(s1.r);
    EXPECT_NEAR(energy0, -orbit_mu_m3_s2 / (2.0 * a), 1e-6 * std::fabs(energy0));
    EXPECT_NEAR(energy1, energy0, 1e-6 * std::fabs(energy0));
    const Vec3 h0 = cross(s0.r, s0.v), h1 = cross(s1.r, s1.v);
    EXPECT_LT(norm(h1 - h0), 1e-6 * norm(h0));
    EXPECT_NEAR(dot(h0, h0) / orbit_mu_m3_s2, a * (1.0 - o.eccentricity * o.eccentricity),
                1e-6 * a);
    EXPECT_LT(norm(s2.r - s0.r), 1e-3);

    // Earth-fixed acceleration = gravitation − Coriolis − centrifugal.
    const SatelliteTruth t = satellite_truth(o, t0);
    const Vec3 omega{0.0, 0.0, orbit_earth_rate_rad_s};
    const double r = norm(t.position_ecef_m);
    const Vec3 expected = t.position_ecef_m * (-orbit_mu_m3_s2 / (r * r * r)) -
                          2.0 * cross(omega, t.velocity_ecef_m_s) -
                          cross(omega, cross(omega, t.position_ecef_m));
    EXPECT_LT(norm(t.acceleration_ecef_m_s2 - expected), 1e-6);
  }
}

// The clock is the polynomial in the satellite's time plus the eccentricity term, and the orbit
// is evaluated at the time the polynomial corrects to.
TEST(Constellation, ClockPolynomialShiftsTheOrbitTime) {
  BroadcastOrbit o = gps_and_galileo_constellation(reference).front();
  const GpsTime t = offset_by(reference, 3000.0);
  const SatelliteTruth shifted = satellite_truth(o, t);
  EXPECT_NEAR(shifted.clock_polynomial_s, o.af0_s + o.af1 * 3000.0 + o.af2_per_s * 9e6, 1e-18);
  const double correction = shifted.clock_polynomial_s;
  o.af0_s = o.af1 = o.af2_per_s = 0.0;
  const SatelliteTruth plain = satellite_truth(o, offset_by(t, -correction));
  EXPECT_LT(norm(shifted.position_ecef_m - plain.position_ecef_m), 1e-6);
}

// Galileo's navigation messages (I/NAV, F/NAV) broadcast no rate of the mean motion or of the
// semi-major axis; GPS CNAV does, and the generated GPS sets carry them.
TEST(Constellation, GalileoSetsCarryNoRatesOfTheirElements) {
  int gps_with_rates = 0;
  for (const BroadcastOrbit& o : gps_and_galileo_constellation(reference)) {
    if (o.constellation == GnssConstellationId::GALILEO) {
      EXPECT_EQ(o.mean_motion_correction_rate_rad_s2, 0.0) << int(o.satellite_id);
      EXPECT_EQ(o.semi_major_axis_rate_m_s, 0.0) << int(o.satellite_id);
    } else {
      gps_with_rates += o.mean_motion_correction_rate_rad_s2 != 0.0;
    }
  }
  EXPECT_GT(gps_with_rates, 0);
}

TEST(Constellation, TimeArithmeticAcrossWeeks) {
  struct Case {
    GpsTime from;
    double seconds;
    GpsTime expected;
  };
  const Case cases[] = {{{2350, 604799.5}, 1.0, {2351, 0.5}},
                        {{2351, 0.25}, -0.5, {2350, 604799.75}},
                        {{2350, 100.0}, 2.0 * 604800.0, {2352, 100.0}},
                        {{2350, 100.0}, 0.0, {2350, 100.0}}};
  for (const Case& c : cases) {
    const GpsTime r = offset_by(c.from, c.seconds);
    EXPECT_EQ(r.week, c.expected.week);
    EXPECT_NEAR(r.seconds_of_week, c.expected.seconds_of_week, 1e-9);
    EXPECT_NEAR(seconds_between(c.from, r), c.seconds, 1e-9);
  }
}

// A light time that settles gives range = c·(light time) and a satellite on its orbit at the
// transmission; the Earth's turn during the flight moves the satellite by tens of metres.
TEST(Constellation, SignalGeometry) {
  const Vec3 receiver = ecef_from_geodetic({-33.9 * deg_to_rad, 18.4 * deg_to_rad, 20.0});
  const BroadcastOrbit o = gps_and_galileo_constellation(reference)[7];
  const GpsTime received = offset_by(reference, 600.0);
  const SignalGeometry still = signal_geometry(o, receiver, received, false);
  EXPECT_NEAR(still.range_m, light_speed_m_s * still.light_time_s, 1e-6);
  EXPECT_NEAR(still.range_m, norm(still.satellite_position_ecef_m - receiver), 1e-6);
  const GpsTime transmitted = offset_by(received, -still.light_time_s);
  const double clock = satellite_truth(o, transmitted).clock_polynomial_s;
  EXPECT_LT(norm(satellite_truth(o, offset_by(transmitted, clock)).position_ecef_m -
                 still.satellite_position_ecef_m),
            1e-3);
  const SignalGeometry turning = signal_geometry(o, receiver, received, true);
  const double moved = norm(turning.satellite_position_ecef_m - still.satellite_position_ecef_m);
  EXPECT_GT(moved, 10.0);
  EXPECT_LT(moved, orbit_earth_rate_rad_s * 0.09 * 2.7e7);
}

// Every place on Earth sees at least four satellites of each constellation above 10°.
TEST(Constellation, EnoughSatellitesInView) {
  const auto orbits = gps_and_galileo_constellation(reference);
  for (double latitude = -80.0; latitude <= 80.0; latitude += 20.0) {
    for (double longitude = -180.0; longitude < 180.0; longitude += 30.0) {
      const Geodetic place{latitude * deg_to_rad, longitude * deg_to_rad, 0.0};
      const Vec3 receiver = ecef_from_geodetic(place);
      const Mat3 to_ned = transpose(ned_to_ecef(place));
      for (const double hours : {0.0, 1.5}) {
        int gps = 0, galileo = 0;
        for (const BroadcastOrbit& o : orbits) {
          const Vec3 p = satellite_truth(o, offset_by(reference, hours * 3600.0)).position_ecef_m;
          const Vec3 down = to_ned * ((p - receiver) / norm(p - receiver));
          if (-std::asin(down.z) <= 10.0 * deg_to_rad) continue;
          (o.constellation == GnssConstellationId::GPS ? gps : galileo)++;
        }
        EXPECT_GE(gps, 4) << latitude << " " << longitude << " " << hours;
        EXPECT_GE(galileo, 4) << latitude << " " << longitude << " " << hours;
      }
    }
  }
}

}  // namespace
}  // namespace drivegen
