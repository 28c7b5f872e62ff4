// Satellite states against the generator's independently written orbit propagation, against
// finite differences of their own positions, against a fixed-step RK4 written here, and the
// per-epoch table rules.

#include "sim/sarnex/gnss/satellite_orbits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>

#include "sim/sarnex/gnss/engine_constants.h"
#include "tests/sim/sarnex/gnss/generated_inputs.h"
#include "tools/drivegen/constellation.h"
#include "tools/drivegen/glonass_constellation.h"

namespace sarnex {
namespace {

const drivegen::GpsTime kReference{2300, 345600.0};

struct KeplerTables {
    BroadcastEphemerisTable gps, galileo;
    std::vector<drivegen::BroadcastOrbit> orbits;
};

KeplerTables kepler_tables() {
    KeplerTables t;
    t.orbits = drivegen::gps_and_galileo_constellation(kReference);
    for (const auto& o : t.orbits) {
        if (o.constellation == zeb::data_gnss::GnssConstellationId::GPS) {
            sarnex::file_kepler(t.gps, drivegen::gps_ephemeris_record(o, kReference));
        } else {
            sarnex::file_kepler(t.galileo, drivegen::galileo_ephemeris_record(o, kReference));
        }
    }
    return t;
}

using Vector = std::array<double, 3>;

TEST(KeplerSatelliteState, MatchesTheGeneratorsOrbitsAndClocks) {
    const KeplerTables t = kepler_tables();
    for (const auto& o : t.orbits) {
        const bool gps = o.constellation == zeb::data_gnss::GnssConstellationId::GPS;
        const BroadcastEphemerisTable& table = gps ? t.gps : t.galileo;
        for (double dt : {-3000.0, 0.0, 1234.5, 7000.0}) {
            const double tow = kReference.seconds_of_week + dt;
            Vector p{}, v{};
            double clock = 0.0;
            kepler_satellite_state(tow, table, o.satellite_id - 1u, p, v, clock);
            const drivegen::SatelliteTruth truth =
                drivegen::satellite_truth(o, {kReference.week, tow});
            EXPECT_NEAR(p[0], truth.position_ecef_m.x, 1e-3) << int(o.satellite_id);
            EXPECT_NEAR(p[1], truth.position_ecef_m.y, 1e-3);
            EXPECT_NEAR(p[2], truth.position_ecef_m.z, 1e-3);
            // The velocity leaves out the growth of the mean motion (pinned below).
            const double velocity_tolerance =
                1e-3 +
                0.55 * std::fabs(o.mean_motion_correction_rate_rad_s2 * dt) * o.semi_major_axis_m;
            EXPECT_NEAR(v[0], truth.velocity_ecef_m_s.x, velocity_tolerance);
            EXPECT_NEAR(v[1], truth.velocity_ecef_m_s.y, velocity_tolerance);
            EXPECT_NEAR(v[2], truth.velocity_ecef_m_s.z, velocity_tolerance);
            EXPECT_NEAR(clock, truth.clock_offset_s(), 1e-15);
        }
    }
}

// The range rates take out the satellite clock's rate: it must be the derivative of the clock
// the generator's satellites keep (polynomial and relativistic term, its swing largest on the
// eccentric Galileo orbit), and at perigee of an E14-like orbit (a = 27977.6 km, e = 0.162) the
// hand value −K·e·√a·n/(1 − e) = −3.806955e-7 s × 1.349128e-4 /s / 0.838 = −6.128963e-11 s/s
// (18.4 mm/s of range rate), plus af1 + 2·af2·Δt = 2.002e-12 at Δt = 1000 s.
TEST(KeplerSatelliteState, ClockDriftIsTheRateOfTheGeneratorsClock) {
    const KeplerTables t = kepler_tables();
    double largest = 0.0;
    for (const auto& o : t.orbits) {
        const bool gps = o.constellation == zeb::data_gnss::GnssConstellationId::GPS;
        const BroadcastEphemerisTable& table = gps ? t.gps : t.galileo;
        for (double dt : {-3000.0, 0.0, 1234.5, 7000.0}) {
            const double tow = kReference.seconds_of_week + dt;
            Vector p{}, v{};
            double clock = 0.0, drift = 0.0;
            kepler_satellite_state(tow, table, o.satellite_id - 1u, p, v, clock, &drift);
            const double h = 1.0;
            const double rate =
                (drivegen::satellite_truth(o, {kReference.week, tow + h}).clock_offset_s() -
                 drivegen::satellite_truth(o, {kReference.week, tow - h}).clock_offset_s()) /
                (2.0 * h);
            EXPECT_NEAR(drift, rate, 1e-15) << int(o.satellite_id) << " at " << dt;
            largest = std::max(largest, std::fabs(drift));
        }
    }
    EXPECT_GT(largest * kLightSpeed_m_s, 0.01);  // the eccentric orbit is in the constellation

    BroadcastEphemerisTable eccentric;
    eccentric.a[0] = 27977600.0;
    eccentric.eccentricity[0] = 0.162;
    Vector p{}, v{};
    double clock = 0.0, drift = 0.0;
    kepler_satellite_state(0.0, eccentric, 0, p, v, clock, &drift);
    EXPECT_NEAR(drift, -6.128963e-11, 1e-16);
    eccentric.eccentricity[0] = 0.0;
    eccentric.af1[0] = 2e-12;
    eccentric.af2[0] = 1e-18;
    kepler_satellite_state(1000.0, eccentric, 0, p, v, clock, &drift);
    EXPECT_NEAR(drift, 2.002e-12, 1e-24);
}

Vector finite_difference_velocity(double tow, const BroadcastEphemerisTable& table, std::size_t k) {
    const double h = 0.01;
    Vector p0{}, p1{}, ignored{};
    double clock = 0.0;
    kepler_satellite_state(tow - h, table, k, p0, ignored, clock);
    kepler_satellite_state(tow + h, table, k, p1, ignored, clock);
    return {(p1[0] - p0[0]) / (2 * h), (p1[1] - p0[1]) / (2 * h), (p1[2] - p0[2]) / (2 * h)};
}

TEST(KeplerSatelliteState, VelocityIsTheDerivativeOfPosition) {
    KeplerTables t = kepler_tables();
    // Without a mean-motion rate the analytic velocity is the exact derivative.
    t.gps.delta_mean_motion_dot.fill(0.0);
    for (std::size_t k = 0; k < 24; ++k) {
        for (double dt : {-5000.0, 2500.0, 7000.0}) {
            const double tow = kReference.seconds_of_week + dt;
            Vector p{}, v{};
            double clock = 0.0;
            kepler_satellite_state(tow, t.gps, k, p, v, clock);
            const Vector fd = finite_difference_velocity(tow, t.gps, k);
            for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(v[i], fd[i], 1e-3) << k << " " << dt;
        }
    }
}

TEST(KeplerSatelliteState, VelocityLeavesOutTheGrowthOfTheMeanMotion) {
    // Kept as the device has it: Ė = n / (1 − e cos E), without the ½ Δṅ t_k that the mean
    // anomaly also gains per second, so the velocity trails the derivative by ½ Δṅ t_k ∂p/∂M,
    // about ½ Δṅ t_k · a for these nearly circular orbits.
    KeplerTables t = kepler_tables();
    const std::size_t k = 3;
    t.gps.delta_mean_motion_dot[k] = 1e-12;
    const double dt = 5000.0;
    const double tow = kReference.seconds_of_week + dt;
    Vector p{}, v{};
    double clock = 0.0;
    kepler_satellite_state(tow, t.gps, k, p, v, clock);
    const Vector fd = finite_difference_velocity(tow, t.gps, k);
    const double gap = std::hypot(v[0] - fd[0], v[1] - fd[1], v[2] - fd[2]);
    const double t_k = tow - clock - t.gps.t_oe[k];
    EXPECT_NEAR(gap / (0.5 * 1e-12 * t_k * t.gps.a[k]), 1.0, 0.05);
}

TEST(KeplerSatelliteState, CircularEquatorialOrbitHasTheRadiusAndNoRelativisticTerm) {
    BroadcastEphemerisTable table;
    table.a[0] = 26560000.0;
    table.t_oe[0] = table.t_oc[0] = 100.0;
    table.mean_anomaly[0] = 0.3;
    for (double tow : {100.0, 5000.0, 40000.0}) {
        Vector p{}, v{};
        double clock = 0.0;
        const double relativistic = kepler_satellite_state(tow, table, 0, p, v, clock);
        EXPECT_NEAR(std::hypot(p[0], p[1], p[2]), 26560000.0, 1e-6);
        EXPECT_EQ(p[2], 0.0);
        EXPECT_EQ(relativistic, 0.0);
        EXPECT_EQ(clock, 0.0);
    }
}

// Galileo's use of the GPS constants is pinned by the first test: the generator defines its
// Galileo orbits with those constants, and the engine's Galileo states match them.
TEST(KeplerSatelliteState, TakesExactlyFourNewtonSteps) {
    // A very eccentric orbit shows that the eccentric anomaly takes exactly four Newton steps:
    // the radius is that of the fourth iterate, not of the converged anomaly.
    BroadcastEphemerisTable odd;
    odd.a[0] = 26560000.0;
    odd.eccentricity[0] = 0.9;
    odd.mean_anomaly[0] = 0.2;
    Vector p{}, v{};
    double clock = 0.0;
    kepler_satellite_state(0.0, odd, 0, p, v, clock);
    double e4 = 0.2;
    for (int i = 0; i < 4; ++i) e4 += (0.2 - (e4 - 0.9 * std::sin(e4))) / (1 - 0.9 * std::cos(e4));
    double converged = e4;
    for (int i = 0; i < 50; ++i)
        converged +=
            (0.2 - (converged - 0.9 * std::sin(converged))) / (1 - 0.9 * std::cos(converged));
    const double radius = std::hypot(p[0], p[1], p[2]);
    EXPECT_NEAR(radius, 26560000.0 * (1 - 0.9 * std::cos(e4)), 1e-6);
    EXPECT_GT(std::fabs(radius - 26560000.0 * (1 - 0.9 * std::cos(converged))), 1.0);
}

// GLONASS -------------------------------------------------------------------------------------

struct GlonassSetup {
    std::vector<drivegen::GlonassOrbit> orbits;
    GlonassEphemerisTable table;
};

GlonassSetup glonass_setup() {
    GlonassSetup s;
    s.orbits = drivegen::glonass_constellation(kReference);
    for (const auto& o : s.orbits)
        sarnex::file_glonass(s.table,
                              drivegen::glonass_ephemeris_record(
                                  o, {kReference.week, kReference.seconds_of_week + 60}, 18),
                              18);
    return s;
}

// A fixed-step RK4 of the inertial equations, written apart from the engine's integrator.
std::array<double, 6> rk4_inertial(std::array<double, 6> y, const std::array<double, 3>& lunisolar,
                                   double span) {
    const auto f = [&](const std::array<double, 6>& s) {
        const double r = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
        const double k = 5 * s[2] * s[2] / (r * r);
        const double mu_r3 = 3.986005e14 / (r * r * r);
        const double j2 = 2.633267514146176e25 / std::pow(r, 5);
        return std::array<double, 6>{s[3],
                                     s[4],
                                     s[5],
                                     -mu_r3 * s[0] - j2 * s[0] * (1 - k) + lunisolar[0],
                                     -mu_r3 * s[1] - j2 * s[1] * (1 - k) + lunisolar[1],
                                     -mu_r3 * s[2] - j2 * s[2] * (3 - k) + lunisolar[2]};
    };
    const int steps = 2000;
    const double h = span / steps;
    for (int n = 0; n < steps; ++n) {
        std::array<double, 6> k1 = f(y), k2{}, k3{}, k4{}, tmp{};
        for (int i = 0; i < 6; ++i) tmp[i] = y[i] + 0.5 * h * k1[i];
        k2 = f(tmp);
        for (int i = 0; i < 6; ++i) tmp[i] = y[i] + 0.5 * h * k2[i];
        k3 = f(tmp);
        for (int i = 0; i < 6; ++i) tmp[i] = y[i] + h * k3[i];
        k4 = f(tmp);
        for (int i = 0; i < 6; ++i) y[i] += h / 6 * (k1[i] + 2 * k2[i] + 2 * k3[i] + k4[i]);
    }
    return y;
}

TEST(GlonassSatelliteState, AgreesWithTheGeneratorsPropagationAndAnIndependentRk4) {
    GlonassSetup s = glonass_setup();
    for (std::size_t k = 0; k < s.orbits.size(); k += 5) {
        drivegen::GlonassPropagator generator(s.orbits[k]);
        const double t_b = s.table.reference_time[k];
        EXPECT_EQ(t_b, kReference.seconds_of_week);
        for (double dt : {0.0, 300.0, 900.0, -600.0}) {
            Vector p{}, v{};
            double clock = 0.0;
            glonass_satellite_state(t_b + dt, s.table, k, p, v, clock);
            const drivegen::GlonassTruth truth = generator.at({kReference.week, t_b + dt});
            EXPECT_NEAR(p[0], truth.position_ecef_m.x, 0.02) << k << " at " << dt;
            EXPECT_NEAR(p[1], truth.position_ecef_m.y, 0.02);
            EXPECT_NEAR(p[2], truth.position_ecef_m.z, 0.02);
            EXPECT_NEAR(v[0], truth.velocity_ecef_m_s.x, 1e-4);
            EXPECT_NEAR(v[1], truth.velocity_ecef_m_s.y, 1e-4);
            EXPECT_NEAR(v[2], truth.velocity_ecef_m_s.z, 1e-4);
            EXPECT_NEAR(clock, truth.clock_offset_s, 1e-15);
            double drift = 0.0;
            glonass_satellite_state(t_b + dt, s.table, k, p, v, clock, &drift);
            EXPECT_NEAR(drift, s.orbits[k].gamma_n, 1e-20);

            // The inertial state carried by a plain RK4 and turned into the Earth-fixed frame.
            const double w = kEarthRate_rad_s;
            const std::array<double, 6> y0 = {s.table.x[k],
                                              s.table.y[k],
                                              s.table.z[k],
                                              s.table.vx[k] - w * s.table.y[k],
                                              s.table.vy[k] + w * s.table.x[k],
                                              s.table.vz[k]};
            const auto y = rk4_inertial(y0, {s.table.ax[k], s.table.ay[k], s.table.az[k]}, dt);
            const double th = w * dt;
            EXPECT_NEAR(p[0], y[0] * std::cos(th) + y[1] * std::sin(th), 0.02);
            EXPECT_NEAR(p[1], y[1] * std::cos(th) - y[0] * std::sin(th), 0.02);
            EXPECT_NEAR(p[2], y[2], 0.02);
        }
    }
}

TEST(GlonassSatelliteState, ForwardAndBackReturnsWithinCentimetres) {
    GlonassSetup s = glonass_setup();
    GlonassEphemerisTable& t = s.table;
    const std::size_t k = 3;
    const double t_b = t.reference_time[k];
    Vector p{}, v{};
    double clock = 0.0;
    glonass_satellite_state(t_b + 900.0, t, k, p, v, clock);
    // The state 900 s later becomes the broadcast one, and is carried back.
    GlonassEphemerisTable back = t;
    back.reference_time[k] = t_b + 900.0;
    back.x[k] = p[0], back.y[k] = p[1], back.z[k] = p[2];
    back.vx[k] = v[0], back.vy[k] = v[1], back.vz[k] = v[2];
    // The lunisolar term is held in the frame of the reference time: turn it with the Earth.
    const double th = kEarthRate_rad_s * 900.0;
    back.ax[k] = t.ax[k] * std::cos(th) + t.ay[k] * std::sin(th);
    back.ay[k] = t.ay[k] * std::cos(th) - t.ax[k] * std::sin(th);
    Vector p0{}, v0{};
    glonass_satellite_state(t_b, back, k, p0, v0, clock);
    EXPECT_NEAR(p0[0], t.x[k], 0.03);
    EXPECT_NEAR(p0[1], t.y[k], 0.03);
    EXPECT_NEAR(p0[2], t.z[k], 0.03);
    EXPECT_NEAR(v0[0], t.vx[k], 1e-4);
    EXPECT_NEAR(v0[1], t.vy[k], 1e-4);
    EXPECT_NEAR(v0[2], t.vz[k], 1e-4);
}

TEST(GlonassSatelliteState, ZeroSpanGivesTheBroadcastStateAndTheVelocityIsTheDerivative) {
    GlonassSetup s = glonass_setup();
    const GlonassEphemerisTable& t = s.table;
    const std::size_t k = 7;
    Vector p{}, v{};
    double clock = 0.0;
    glonass_satellite_state(t.reference_time[k], t, k, p, v, clock);
    EXPECT_EQ(p, (Vector{t.x[k], t.y[k], t.z[k]}));
    EXPECT_NEAR(v[0], t.vx[k], 1e-9);
    EXPECT_NEAR(v[1], t.vy[k], 1e-9);
    EXPECT_EQ(v[2], t.vz[k]);
    EXPECT_EQ(clock, -t.tau_n[k]);

    Vector p0{}, p1{}, ignored{};
    const double at = t.reference_time[k] + 400.0;
    glonass_satellite_state(at, t, k, ignored, v, clock);
    glonass_satellite_state(at - 0.5, t, k, p0, ignored, clock);
    glonass_satellite_state(at + 0.5, t, k, p1, ignored, clock);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(v[i], p1[i] - p0[i], 1e-3);
}

TEST(IntegrateOrbit, KeepsTheDefaultOde45Tolerances) {
    // The default tolerances (relative 1e-3, absolute 1e-6, compared per component) and the
    // step cap of a tenth of the span: 900 s of this orbit take 23 steps, accepted and rejected.
    // The count is golden: another tolerance or step rule changes it.
    GlonassSetup s = glonass_setup();
    const std::size_t k = 0;
    const double w = kEarthRate_rad_s;
    const std::array<double, 6> y0 = {s.table.x[k],
                                      s.table.y[k],
                                      s.table.z[k],
                                      s.table.vx[k] - w * s.table.y[k],
                                      s.table.vy[k] + w * s.table.x[k],
                                      s.table.vz[k]};
    OrbitIntegration run;
    integrate_orbit(std::array<double, 3>{0, 0, 0}, std::array<double, 3>{0.0, 450.0, 900.0}, y0,
                    run);
    EXPECT_EQ(run.count, 3);
    EXPECT_EQ(run.times[2], 900.0);
    EXPECT_EQ(run.steps, 23);
}

TEST(GlonassSatelliteState, CorruptStateVectorEndsTheIntegration) {
    // A zero position gives an infinite acceleration; a NaN time no step at all. Both return
    // (instead of stepping at the minimum step for ever) with what was produced.
    GlonassEphemerisTable t;
    t.reference_time[0] = 1000.0;
    t.usable[0] = 1.0;
    std::array<double, 3> p{}, v{};
    double clock = 0.0;
    glonass_satellite_state(1900.0, t, 0, p, v, clock);
    glonass_satellite_state(std::nan(""), t, 0, p, v, clock);
    OrbitIntegration run;
    integrate_orbit(std::array<double, 3>{0, 0, 0}, std::array<double, 3>{0.0, std::nan(""), 900.0},
                    std::array<double, 6>{2.5e7, 0, 0, 0, 3900, 0}, run);
    EXPECT_EQ(run.count, 1);
    EXPECT_EQ(run.states[0], 2.5e7);
}

// Per-epoch tables ---------------------------------------------------------------------------

struct EpochSetup {
    KeplerTables kepler = kepler_tables();
    GlonassSetup glonass = glonass_setup();
    GnssReceiverInput r1, r2;
};

void observe(GnssReceiverInput& r, std::size_t slot, std::uint8_t constellation,
             std::uint8_t number, double elevation = 0.8) {
    r.raw.constellation[slot] = constellation;
    r.raw.satellite_id[slot] = number;
    r.raw.pseudorange[slot] = 2.2e7;
    r.raw.availability[slot] = 3;
    r.raw.lock_time[slot] = 20.0f;
    r.raw.carrier_frequency[slot] = kL1Frequency_Hz;
    r.status_constellation[slot] = constellation;
    r.status_satellite_id[slot] = number;
    r.status_elevation[slot] = elevation;
}

TEST(ComputeSatelliteStates, EachSatelliteOnceAndTheTableRules) {
    auto e = std::make_unique<EpochSetup>();
    e->r1.raw.raw_epoch_tow = e->r2.raw.raw_epoch_tow = kReference.seconds_of_week + 120.0;
    observe(e->r1, 0, 1, 5);
    observe(e->r1, 1, 2, 3);
    observe(e->r1, 2, 3, 34);        // Galileo numbers above 32 get a state as well
    observe(e->r2, 0, 1, 5);         // seen by both rovers: evaluated once, from rover 1
    observe(e->r2, 1, 1, 6, 0.169);  // below 0.17 rad in the status list: dropped
    observe(e->r2, 2, 1, 7, 0.17);   // at 0.17 rad: kept
    observe(e->r2, 3, 2, 4);
    e->glonass.table.usable[3] = 0.999;  // not exactly 1.0: no state
    e->kepler.galileo.healthy[33] = 1;
    e->kepler.galileo.a[33] = e->kepler.galileo.a[0];
    e->kepler.galileo.t_oe[33] = e->kepler.galileo.t_oe[0];
    const RoverOrbitInput rover1{0.0, &e->r1, &e->r1.raw};
    const RoverOrbitInput rover2{0.0, &e->r2, &e->r2.raw};
    SatelliteStates states;
    const int evaluations = compute_satellite_states(e->kepler.gps, e->glonass.table,
                                                     e->kepler.galileo, rover1, rover2, states);
    EXPECT_EQ(evaluations, 5);  // G5, R3, E34, G6, G7
    EXPECT_EQ(states.gps.computed[4], 1);
    EXPECT_EQ(states.glonass.computed[2], 1);
    EXPECT_EQ(states.galileo.computed[33], 1);
    EXPECT_EQ(states.gps.computed[5], 0);
    EXPECT_EQ(states.gps.computed[6], 1);
    EXPECT_EQ(states.glonass.computed[3], 0);
}

TEST(ComputeSatelliteStates, TransmitTimeBeforeTheWeekStartWrapsIntoTheWeekBefore) {
    auto e = std::make_unique<EpochSetup>();
    // Ephemeris referred to the end of the week, observation just after the rollover.
    BroadcastEphemerisTable& gps = e->kepler.gps;
    gps.t_oe[4] = gps.t_oc[4] = 604700.0;
    e->r1.raw.raw_epoch_tow = 0.05;
    observe(e->r1, 0, 1, 5);
    const RoverOrbitInput rover1{0.0, &e->r1, &e->r1.raw};
    const RoverOrbitInput rover2{0.0, &e->r2, &e->r2.raw};
    SatelliteStates states;
    compute_satellite_states(gps, e->glonass.table, e->kepler.galileo, rover1, rover2, states);
    // Same as evaluating at 604800 + 0.05 − ρ/c and turning by the flight time into the frame
    // of the receiver's epoch.
    Vector p{}, v{};
    double clock = 0.0;
    const double t = 604800.0 + 0.05 - 2.2e7 / kLightSpeed_m_s;
    kepler_satellite_state(t, gps, 4, p, v, clock);
    const double th = 2.2e7 / kLightSpeed_m_s * kEarthRate_rad_s;
    EXPECT_NEAR(states.gps.x[4], p[0] * std::cos(th) + p[1] * std::sin(th), 1e-6);
    EXPECT_NEAR(states.gps.clock[4], clock, 1e-18);
}

}  // namespace
}  // namespace sarnex
