// Given broadcast ephemerides of a synthetic GPS and Galileo constellation, when the satellite
// states are computed from them, then positions, velocities and clocks agree with the drive
// generator's own propagation of the same elements, across the week boundary too, and records
// the device must not use give no state.

#include "sim/brantel_gnss_ins/satellites/satellite_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/case_name.h"
#include "tests/sim/brantel_gnss_ins/satellites/satellite_test_support.h"

namespace brantel_gnss_ins {
namespace {

using case_name::PrintTo;

using drivegen::GpsTime;
using testing::ConstellationRecords;
using testing::distance;
using testing::gps_timestamp;
using zeb::data_gnss::GnssConstellationId;

using testing::speed_of_light;

KinematicState state_of(const ConstellationRecords& records, const drivegen::BroadcastOrbit& orbit,
                        const Timestamp& t) {
    if (orbit.constellation == GnssConstellationId::GPS) {
        return kepler_satellite_state(records.gps.at(orbit.satellite_id - 1u), t);
    }
    return kepler_satellite_state(records.galileo.at(orbit.satellite_id - 1u), t);
}

struct Epoch {
    const char* name;
    GpsTime reference;  // t_oe
    GpsTime at;         // evaluation time on the satellite clock
};

class AgreesWithGenerator : public ::testing::TestWithParam<Epoch> {};

TEST_P(AgreesWithGenerator, EverySatellite) {
    const Epoch& epoch = GetParam();
    const ConstellationRecords records(epoch.reference, epoch.reference);
    const Timestamp t = gps_timestamp(epoch.at);
    for (const drivegen::BroadcastOrbit& orbit : records.orbits) {
        SCOPED_TRACE(::testing::Message() << "constellation " << int(orbit.constellation)
                                          << " satellite " << int(orbit.satellite_id));
        const KinematicState state = state_of(records, orbit, t);
        const drivegen::SatelliteTruth truth = drivegen::satellite_truth(orbit, epoch.at);
        ASSERT_TRUE(state.valid);
        EXPECT_EQ(state.gnss_id, static_cast<std::uint8_t>(orbit.constellation));
        EXPECT_EQ(state.id, orbit.satellite_id);
        EXPECT_EQ(state.reference_time.ns, t.ns);
        EXPECT_LT(distance(state.position.value, truth.position_ecef_m), 1e-3);
        // The device's velocity takes half the mean-motion rate (see below).
        const double t_k = drivegen::seconds_between(orbit.reference, epoch.at);
        // |∂position/∂M| is largest at perigee: a·√((1 + e)/(1 − e)).
        const double e = orbit.eccentricity;
        const double mean_motion_rate_error =
            0.5 * std::fabs(orbit.mean_motion_correction_rate_rad_s2 * t_k) *
            orbit.semi_major_axis_m * std::sqrt((1.0 + e) / (1.0 - e));
        EXPECT_LT(distance(state.velocity.value, truth.velocity_ecef_m_s),
                  1e-4 + 1.01 * mean_motion_rate_error);
        // The device's acceleration is a J2 gravity model, the generator's the curvature of the
        // broadcast orbit; they agree to what matters over the second that a state serves.
        EXPECT_LT(distance(state.acceleration.value, truth.acceleration_ecef_m_s2), 2e-4);
        ASSERT_TRUE(state.clock.valid);
        EXPECT_LT(std::fabs(state.clock.offset - truth.clock_offset_s()) * speed_of_light, 1e-3);
        EXPECT_EQ(state.clock.drift, 0.0);
        EXPECT_TRUE(state.position.valid && state.velocity.valid && state.acceleration.valid);
    }
}

INSTANTIATE_TEST_SUITE_P(
    BroadcastOrbits, AgreesWithGenerator,
    ::testing::Values(Epoch{"at_reference", {2350, 259200.0}, {2350, 259200.0}},
                      Epoch{"two_hours_before", {2350, 259200.0}, {2350, 252000.0}},
                      Epoch{"ninety_minutes_after", {2350, 259200.0}, {2350, 264600.25}},
                      // The reference lies late in one week and the time early in the next.
                      Epoch{"into_next_week", {2350, 604000.0}, {2351, 100.0}},
                      Epoch{"back_into_previous_week", {2351, 1800.0}, {2350, 603000.0}}),
    case_name::ByName());

// A state extrapolated over the second a cached state serves stays on the orbit.
TEST(SatelliteState, ExtrapolatesAlongTheOrbitForASecond) {
    const GpsTime reference{2350, 259200.0};
    const ConstellationRecords records(reference, reference);
    const GpsTime at{2350, 260000.0};
    for (const drivegen::BroadcastOrbit& orbit : records.orbits) {
        const KinematicState state = state_of(records, orbit, gps_timestamp(at));
        for (const double dt : {-1.2, -0.07, 0.5, 1.2}) {
            const GpsTime later = drivegen::offset_by(at, dt);
            const Vector3 carried = state.position_at(gps_timestamp(later)).value;
            EXPECT_LT(distance(carried, drivegen::satellite_truth(orbit, later).position_ecef_m),
                      1e-3)
                << "satellite " << int(orbit.satellite_id) << " dt " << dt;
        }
    }
}

// The velocity differentiates the eccentric anomaly with the mean motion n₀ + Δn + ½·Δṅ·t_k of
// the position, where the exact rate of the mean anomaly has the whole Δṅ·t_k. On a circular
// orbit the velocity is then off along the track by ½·Δṅ·t_k·a, which the device keeps.
TEST(SatelliteState, VelocityTakesHalfTheMeanMotionRate) {
    const GpsTime reference{2350, 259200.0};
    drivegen::BroadcastOrbit orbit =
        ConstellationRecords(reference, reference).orbit(GnssConstellationId::GPS, 1);
    orbit.eccentricity = 0.0;
    orbit.c_uc = orbit.c_us = orbit.c_rc = orbit.c_rs = orbit.c_ic = orbit.c_is = 0.0;
    orbit.semi_major_axis_rate_m_s = 0.0;
    orbit.inclination_rate_rad_s = 0.0;
    orbit.mean_motion_correction_rate_rad_s2 = 1e-13;
    const auto record = drivegen::gps_ephemeris_record(orbit, reference);
    for (const double t_k : {-7200.0, 3600.0, 7200.0}) {
        const GpsTime at = drivegen::offset_by(reference, t_k);
        const KinematicState state = kepler_satellite_state(record, gps_timestamp(at));
        const drivegen::SatelliteTruth truth = drivegen::satellite_truth(orbit, at);
        const double expected = 0.5 * 1e-13 * std::fabs(t_k) * orbit.semi_major_axis_m;
        EXPECT_NEAR(distance(state.velocity.value, truth.velocity_ecef_m_s), expected,
                    1e-3 * expected)
            << t_k;
        EXPECT_LT(distance(state.position.value, truth.position_ecef_m), 1e-3);
    }
}

// The clock's eccentricity term is −2·(r·v)/c²: checked on a purely Keplerian orbit, where that
// identity holds exactly, with the generator's numerically differentiated velocity.
TEST(SatelliteState, RelativisticClockTermIsMinusTwoRDotVOverCSquared) {
    const GpsTime reference{2350, 259200.0};
    drivegen::BroadcastOrbit orbit =
        ConstellationRecords(reference, reference).orbit(GnssConstellationId::GALILEO, 14);
    orbit.c_uc = orbit.c_us = orbit.c_rc = orbit.c_rs = orbit.c_ic = orbit.c_is = 0.0;
    orbit.semi_major_axis_rate_m_s = 0.0;
    orbit.mean_motion_correction_rad_s = orbit.mean_motion_correction_rate_rad_s2 = 0.0;
    orbit.inclination_rate_rad_s = 0.0;
    orbit.node_rate_rad_s = 0.0;
    orbit.af0_s = orbit.af1 = orbit.af2_per_s = 0.0;
    const auto record = drivegen::galileo_ephemeris_record(orbit, reference);

    for (const double dt : {-5000.0, -1700.0, 0.0, 900.0, 4000.0}) {
        const GpsTime at = drivegen::offset_by(reference, dt);
        const KinematicState state = kepler_satellite_state(record, gps_timestamp(at));
        const drivegen::SatelliteTruth truth = drivegen::satellite_truth(orbit, at);
        // r·v is the same in the rotating and the inertial frame: ω×r is normal to r.
        const double r_dot_v = drivegen::dot(truth.position_ecef_m, truth.velocity_ecef_m_s);
        const double expected = -2.0 * r_dot_v / (speed_of_light * speed_of_light);
        EXPECT_NEAR(state.clock.offset, expected, 1e-13) << "dt " << dt;
        // An eccentricity of 0.16 makes the term tens of metres.
        if (dt != 0.0) {
            EXPECT_GT(std::fabs(expected) * speed_of_light, 10.0);
        }
    }
}

// Galileo records are evaluated with the GPS constants: the same elements give the same orbit.
TEST(SatelliteState, GalileoUsesTheGpsOrbitConstants) {
    const GpsTime reference{2350, 259200.0};
    const ConstellationRecords records(reference, reference);
    const auto& galileo = records.galileo.at(4);
    zeb::data_gnss::GpsEphemeris as_gps;
    as_gps.time_of_week = galileo.time_of_week;
    as_gps.week_number = galileo.week_number;
    as_gps.satellite_id = galileo.satellite_id;
    as_gps.t_oc = galileo.t_oc;
    as_gps.af0 = galileo.af0;
    as_gps.af1 = galileo.af1;
    as_gps.af2 = galileo.af2;
    as_gps.t_oe = galileo.t_oe;
    as_gps.a = galileo.a;
    as_gps.a_dot = galileo.a_dot;
    as_gps.mean_anomaly = galileo.mean_anomaly;
    as_gps.delta_mean_motion = galileo.delta_mean_motion;
    as_gps.delta_mean_motion_dot = galileo.delta_mean_motion_dot;
    as_gps.eccentricity = galileo.eccentricity;
    as_gps.argument_of_perigee = galileo.argument_of_perigee;
    as_gps.omega = galileo.omega;
    as_gps.omega_dot = galileo.omega_dot;
    as_gps.inclination = galileo.inclination;
    as_gps.inclination_dot = galileo.inclination_dot;
    as_gps.c_ic = galileo.c_ic;
    as_gps.c_is = galileo.c_is;
    as_gps.c_uc = galileo.c_uc;
    as_gps.c_us = galileo.c_us;
    as_gps.c_rc = galileo.c_rc;
    as_gps.c_rs = galileo.c_rs;
    as_gps.valid_flags = galileo.valid_flags;

    const Timestamp t = gps_timestamp({2350, 265000.0});
    const KinematicState from_galileo = kepler_satellite_state(galileo, t);
    const KinematicState from_gps = kepler_satellite_state(as_gps, t);
    ASSERT_TRUE(from_galileo.valid && from_gps.valid);
    EXPECT_EQ(from_galileo.position.value, from_gps.position.value);
    EXPECT_EQ(from_galileo.clock.offset, from_gps.clock.offset);
    EXPECT_EQ(from_galileo.gnss_id, 3);
    EXPECT_EQ(from_gps.gnss_id, 1);
}

// The eccentric anomaly takes exactly four Newton steps from E = M. On a strongly eccentric
// orbit near perigee that leaves a visible error, which the device keeps.
TEST(SatelliteState, EccentricAnomalyTakesFourNewtonSteps) {
    const GpsTime reference{2350, 259200.0};
    zeb::data_gnss::GpsEphemeris record;
    record.time_of_week = reference.seconds_of_week;
    record.week_number = 2350;
    record.satellite_id = 7;
    record.t_oc = record.t_oe = reference.seconds_of_week;
    record.a = 26559700.0;
    record.eccentricity = 0.95;
    record.mean_anomaly = 0.05;
    record.inclination = 0.96;
    record.valid_flags = zeb::data_gnss::GpsEphemeris::ValidFlags::ephemeris;
    const KinematicState state = kepler_satellite_state(record, gps_timestamp(reference));
    ASSERT_TRUE(state.valid);

    const double e = record.eccentricity, M = record.mean_anomaly;
    double four_steps = M;
    for (int k = 0; k < 4; ++k)
        four_steps +=
            (M - (four_steps - e * std::sin(four_steps))) / (1.0 - e * std::cos(four_steps));
    double converged = M;
    for (int k = 0; k < 100; ++k)
        converged += (M - (converged - e * std::sin(converged))) / (1.0 - e * std::cos(converged));
    const double radius = norm(state.position.value);
    EXPECT_NEAR(radius, record.a * (1.0 - e * std::cos(four_steps)), 1e-6);
    EXPECT_GT(std::fabs(radius - record.a * (1.0 - e * std::cos(converged))), 1.0);
}

struct AcceptanceCase {
    const char* name;
    GnssConstellationId constellation;
    std::uint8_t health;
    std::uint16_t valid_flags;
    double issued_offset_s;  // issue time of the record relative to the requested time
    bool accepted;
};

class Acceptance : public ::testing::TestWithParam<AcceptanceCase> {};

TEST_P(Acceptance, RecordIsUsedOrRefused) {
    const AcceptanceCase& c = GetParam();
    const GpsTime at{2350, 259200.0};
    const GpsTime issued = drivegen::offset_by(at, c.issued_offset_s);
    const ConstellationRecords records(at, issued);
    const drivegen::BroadcastOrbit& orbit = records.orbit(c.constellation, 3);
    KinematicState state;
    if (c.constellation == GnssConstellationId::GPS) {
        auto record = drivegen::gps_ephemeris_record(orbit, issued);
        record.health = c.health;
        record.valid_flags = c.valid_flags;
        state = kepler_satellite_state(record, gps_timestamp(at));
    } else {
        auto record = drivegen::galileo_ephemeris_record(orbit, issued);
        record.health = c.health;
        record.valid_flags = c.valid_flags;
        state = kepler_satellite_state(record, gps_timestamp(at));
    }
    EXPECT_EQ(bool(state.valid), c.accepted);
    EXPECT_EQ(state.clock.valid, c.accepted);
    if (!c.accepted) {
        EXPECT_EQ(state.gnss_id, 0);
        EXPECT_EQ(state.position.value, Vector3(0));
    }
}

constexpr GnssConstellationId GPS = GnssConstellationId::GPS;
constexpr GnssConstellationId GAL = GnssConstellationId::GALILEO;
constexpr std::uint16_t EPH = 0x1;
constexpr std::uint16_t MODERN = 0x2;

INSTANTIATE_TEST_SUITE_P(
    Ephemerides, Acceptance,
    ::testing::Values(AcceptanceCase{"gps_healthy", GPS, 0, EPH, 0.0, true},
                      AcceptanceCase{"gps_without_parameters", GPS, 0, MODERN, 0.0, false},
                      AcceptanceCase{"gps_health_1_modern", GPS, 1, EPH | MODERN, 0.0, true},
                      AcceptanceCase{"gps_health_1_legacy", GPS, 1, EPH, 0.0, false},
                      AcceptanceCase{"gps_health_2", GPS, 2, EPH | MODERN, 0.0, false},
                      AcceptanceCase{"galileo_healthy", GAL, 0, EPH, 0.0, true},
                      AcceptanceCase{"galileo_health_1", GAL, 1, EPH | MODERN, 0.0, false},
                      AcceptanceCase{"issued_7200_s_before", GPS, 0, EPH, -7200.0, true},
                      AcceptanceCase{"issued_7200_5_s_before", GPS, 0, EPH, -7200.5, false},
                      AcceptanceCase{"issued_7200_s_after", GAL, 0, EPH, 7200.0, true},
                      AcceptanceCase{"issued_7200_5_s_after", GAL, 0, EPH, 7200.5, false}),
    case_name::ByName());

// Corrupt numbers give no state rather than a NaN orbit marked valid.
TEST(SatelliteState, CorruptRecordsGiveNoState) {
    const GpsTime at{2350, 259200.0};
    const ConstellationRecords records(at, at);
    const Timestamp t = gps_timestamp(at);
    struct Damage {
        const char* name;
        void (*apply)(zeb::data_gnss::GpsEphemeris&);
    };
    const Damage damages[] = {
        {"zero axis", [](zeb::data_gnss::GpsEphemeris& r) { r.a = 0.0; }},
        {"negative axis", [](zeb::data_gnss::GpsEphemeris& r) { r.a = -26559700.0; }},
        {"eccentricity 1", [](zeb::data_gnss::GpsEphemeris& r) { r.eccentricity = 1.0; }},
        {"NaN correction",
         [](zeb::data_gnss::GpsEphemeris& r) {
             r.c_rs = std::numeric_limits<double>::quiet_NaN();
         }},
        {"infinite clock",
         [](zeb::data_gnss::GpsEphemeris& r) { r.af1 = std::numeric_limits<double>::infinity(); }},
        {"NaN issue time",
         [](zeb::data_gnss::GpsEphemeris& r) {
             r.time_of_week = std::numeric_limits<double>::quiet_NaN();
         }},
        {"week beyond any time", [](zeb::data_gnss::GpsEphemeris& r) { r.week_number = 65535; }},
    };
    for (const Damage& damage : damages) {
        zeb::data_gnss::GpsEphemeris record = records.gps.at(0);
        damage.apply(record);
        const KinematicState state = kepler_satellite_state(record, t);
        EXPECT_FALSE(state.valid) << damage.name;
        EXPECT_FALSE(state.clock.valid) << damage.name;
    }
    EXPECT_FALSE(kepler_satellite_state(records.gps.at(0), Timestamp{t.ns, 0, false}).valid);
}

TEST(SatelliteState, GpsTimeOfWeekAndWeek) {
    EXPECT_EQ(gps_time_ns(2350, 259200.25), 2350 * nanoseconds_per_gps_week + 259200250000000);
    EXPECT_EQ(gps_time_ns(0, 0.0), 0);
    // 15250 weeks still fit in int64 nanoseconds; 15251 do not.
    EXPECT_TRUE(gps_time_ns(15250, 0.0).has_value());
    EXPECT_FALSE(gps_time_ns(15251, 0.0).has_value());
    EXPECT_FALSE(gps_time_ns(2350, std::numeric_limits<double>::quiet_NaN()).has_value());
    EXPECT_FALSE(gps_time_ns(2350, std::numeric_limits<double>::infinity()).has_value());
}

}  // namespace
}  // namespace brantel_gnss_ins
