/*
 * Checks how the filter carries its state between epochs: preparing IMU increments, propagating a
 * step, placing the antennas, interpolating within a step, and refreshing the earth model. Some
 * tests feed IMU steps through EkfHarness with epochs switched off, so that propagation alone
 * acts; others call the functions directly on small hand-filled structures. The attitude is a
 * row-major matrix that takes ECEF vectors into the vehicle frame, so its transpose brings body
 * increments and lever arms back to ECEF. Expected values come from closed formulas written here
 * or from short hand calculations.
 */
#include "antcal/ekf/propagation.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>

#include "antcal/ekf/rotation_kernels.h"
#include "ekf_harness.h"

namespace {

using namespace AntCal;
using M3 = Eigen::Matrix<double, 3, 3, Eigen::RowMajor>;
// Radians per degree. Latitudes and longitudes are in degrees in this code, while normal_gravity
// takes radians.
constexpr double deg = std::numbers::pi / 180.0;

// Geodetic to ECEF, the forward direction, written out here as the independent check.
Eigen::Vector3d llh_to_ecef(double lat_deg, double lon_deg, double h) {
    const double phi = lat_deg * deg, lam = lon_deg * deg;
    // The ellipsoid's radius of curvature in the east-west direction: equal to the semi-major axis
    // at the equator and growing towards the poles. The z component scales it by 1 - e2 because
    // the ellipsoid is flattened.
    const double n = wgs84_a_m / std::sqrt(1.0 - wgs84_e2 * std::sin(phi) * std::sin(phi));
    return {(n + h) * std::cos(phi) * std::cos(lam), (n + h) * std::cos(phi) * std::sin(lam),
            (n * (1.0 - wgs84_e2) + h) * std::sin(phi)};
}

// ECEF into north-east-down at (lat, lon): the attitude of a level vehicle heading north.
M3 ecef_to_ned(double lat_deg, double lon_deg) {
    const double sp = std::sin(lat_deg * deg), cp = std::cos(lat_deg * deg);
    const double sl = std::sin(lon_deg * deg), cl = std::cos(lon_deg * deg);
    M3 c;
    // The rows are north, east and down written in ECEF. At latitude 0 and longitude 0 they are
    // (0, 0, 1), (0, 1, 0) and (-1, 0, 0).
    c << -sp * cl, -sp * sl, cp, -sl, cl, 0.0, -cp * cl, -cp * sl, -sp;
    return c;
}

TEST(EkfPropagation, AVehicleAtRestStaysAtRest) {
    // Given a level vehicle at rest with zero biases, whose accelerometers sense the earth
    // model's gravity as specific force,
    antcal_test::EkfHarness harness;
    antcal_test::HarnessStart start;
    const Eigen::Vector3d p = llh_to_ecef(47.4, 8.5, 430.0);
    for (int k = 0; k < 3; ++k) start.nav.position[k] = p[k];
    Eigen::Map<M3>(start.nav.attitude) = ecef_to_ned(47.4, 8.5);
    start.time = 1000.0;
    harness.run_epochs = false;
    // Must come before gravity is read below, since the test takes the earth model of the started
    // filter.
    ASSERT_TRUE(harness.start(start));
    const Eigen::Vector3d g = Eigen::Map<const Eigen::Vector3d>(harness.ekf.earth.gravity);
    // An accelerometer at rest senses the reaction to gravity, hence the minus sign. In this level
    // attitude that is about -9.8 m/s2 on the down axis.
    const Eigen::Vector3d f_body = ecef_to_ned(47.4, 8.5) * (-g);

    // when 2000 IMU steps of 10 ms are propagated,
    for (int step = 1; step <= 2000; ++step) {
        // Velocity increments are passed in g s: 10 ms at rest gives about -0.01 on the down axis.
        const double dv[3] = {f_body.x() * 0.01 / g_to_m_s2, f_body.y() * 0.01 / g_to_m_s2,
                              f_body.z() * 0.01 / g_to_m_s2};
        // Without turning, the attitude stays fixed in ECEF, so the same f_body holds for all 2000
        // steps.
        const double dtheta[3] = {0.0, 0.0, 0.0};
        // The time is computed from the step number rather than accumulated, so rounding does not
        // build up.
        harness.imu(dv, dtheta, 1000.0 + 0.01 * step);
    }
    // then position and velocity have not moved.
    const AntCalState& s = harness.newest().state;
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(s.pos[k], p[k], 1e-6);
        // Over the 20 s, a constant residual acceleration of only 5e-11 m/s2 would use up this
        // bound.
        EXPECT_NEAR(s.vel[k], 0.0, 1e-9);
    }
    // A skipped step would also leave the vehicle at rest, so the count shows that the steps were
    // really propagated.
    EXPECT_EQ(harness.ekf.skipped_minor_cycles, 0u);
}

TEST(EkfPropagation, HundredSmallTurnsMakeOneRadian) {
    AntCalSampleMinorCycle c{};
    c.state.att[0] = c.state.att[4] = c.state.att[8] = 1.0;
    // Set directly in radians, so minor_cycle_prepare is not needed before propagating.
    c.increments.si_delta_theta[2] = 0.01;
    const AntCalSampleTime t{0.0, 0.01, 0.0};
    const AntCalEarthModel earth{};
    // The same cycle is propagated in place, so the turns compound to 100 * 0.01 = 1 rad.
    for (int step = 0; step < 100; ++step) ASSERT_TRUE(minor_cycle_propagate(c, t, earth));
    EXPECT_NEAR(c.state.att[0], std::cos(1.0), 2e-5);
    // The first row becomes (cos, sin, 0), since the matrix turns the axes rather than the vector.
    // The tolerance allows an angle error of about 2e-7 rad a step.
    EXPECT_NEAR(c.state.att[1], std::sin(1.0), 2e-5);
    EXPECT_NEAR(c.state.att[2], 0.0, 1e-15);
    const M3 r = Eigen::Map<const M3>(c.state.att);
    // Held far tighter than the angle: the turn may be slightly off, but the matrix must remain
    // orthonormal.
    EXPECT_LT((r * r.transpose() - M3::Identity()).cwiseAbs().maxCoeff(), 1e-12);
}

TEST(EkfPropagation, PreparedIncrementsAreBiasCompensated) {
    AntCalSampleMinorCycle c{};
    c.increments.delta_velocity[0] = 0.1;  // g s
    c.increments.delta_theta[2] = 0.002;
    c.state.accel_bias[0] = 0.5;
    c.state.gyro_bias[2] = 0.1;
    c.state.vel[1] = 3.0;
    // R = a quarter turn about z: R^T maps vehicle x onto ECEF y.
    const double r[9] = {0, 1, 0, -1, 0, 0, 0, 0, 1};
    for (int k = 0; k < 9; ++k) c.state.att[k] = r[k];
    // The first two times are the step's start and end, so every bias is multiplied by 0.02 s.
    ASSERT_TRUE(minor_cycle_prepare(c, {10.0, 10.02, 0.0}));
    // 0.1 g s is 0.980665 m/s, less the bias 0.5 m/s2 * 0.02 s = 0.01 m/s.
    EXPECT_NEAR(c.increments.si_delta_velocity[0], 0.980665 - 0.01, 1e-12);
    // The bias 0.1 rad/s over 0.02 s equals the measured 0.002 rad, so nothing remains.
    EXPECT_NEAR(c.increments.si_delta_theta[2], 0.0, 1e-15);
    // The compensated increment along vehicle x lands on ECEF y, which also shows that the bias is
    // removed before rotating.
    EXPECT_NEAR(c.increments.rotated_delta_velocity[1], 0.970665, 1e-12);
    EXPECT_NEAR(c.increments.velocity_dt[1], 0.06, 1e-12);
    // This is the attitude times the interval, so element (0, 1) is 1 * 0.02.
    EXPECT_NEAR(c.increments.attitude_dt[1], 0.02, 1e-12);
}

TEST(EkfPropagation, AntennaPositionAndVelocityFollowTheArm) {
    AntCalState s{};
    s.att[0] = s.att[4] = s.att[8] = 1.0;
    s.pos[0] = 100.0;
    s.vel[2] = 1.0;
    s.arm1.arm[0] = 2.0;
    s.arm2.arm[2] = -1.0;
    // The rate is in the vehicle frame, like the arms; with an identity attitude both frames
    // coincide.
    const double omega[3] = {0.0, 0.0, 0.5};
    antenna_state_update(s, omega);
    EXPECT_EQ(s.arm1.antenna_pos[0], 102.0);
    EXPECT_EQ(s.arm1.antenna_vel[1], 1.0);  // 0.5 rad/s x 2 m
    EXPECT_EQ(s.arm2.antenna_pos[2], -1.0);
    // Arm 2 lies along the rotation axis, so the cross product is zero and only the vehicle's own
    // 1 m/s remains.
    EXPECT_EQ(s.arm2.antenna_vel[2], 1.0);
}

TEST(EkfPropagation, InterpolationAtFractionOneReproducesTheSlot) {
    std::mt19937 rng(1);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    AntCalSampleMinorCycle a{}, b{};
    // Viewing the cycle as a flat row of doubles fills every field with a distinct value. This
    // relies on the structure holding nothing but doubles.
    double* fa = reinterpret_cast<double*>(&a);
    double* fb = reinterpret_cast<double*>(&b);
    for (std::size_t k = 0; k < sizeof(a) / sizeof(double); ++k) {
        fa[k] = u(rng);
        fb[k] = u(rng);
    }
    const double rot[9] = {0, 1, 0, -1, 0, 0, 0, 0, 1};
    // The random fill does not give rotations, so both attitudes are overwritten with the same
    // valid one.
    for (int k = 0; k < 9; ++k) a.state.att[k] = b.state.att[k] = rot[k];
    const AntCalSampleTime tb{5.0, 5.01, 5.02};
    AntCalSampleMinorCycle out{};
    AntCalSampleTime t{};
    minor_cycle_interpolate(out, t, a, b, tb, 1.0);
    EXPECT_EQ(t.time, 5.01);
    for (int k = 0; k < 3; ++k) {
        // A blend a + 1 * (b - a) can round in the last bits, so this comparison allows a few
        // units; the increments below must match exactly.
        EXPECT_DOUBLE_EQ(out.state.pos[k], b.state.pos[k]);
        EXPECT_EQ(out.increments.si_delta_theta[k], b.increments.si_delta_theta[k]);
        EXPECT_EQ(out.increments.angular_rate[k], b.increments.angular_rate[k]);
        EXPECT_DOUBLE_EQ(out.integral.body.velocity_dt[k], b.integral.body.velocity_dt[k]);
    }
    for (int k = 0; k < 9; ++k)
        EXPECT_DOUBLE_EQ(out.integral.body.attitude_dt[k], b.integral.body.attitude_dt[k]);

    minor_cycle_interpolate(out, t, a, b, tb, 0.25);
    EXPECT_NEAR(t.time, 5.0025, 1e-12);
    // Increments cover only part of the step, so they are scaled from zero: a's increment has no
    // share. State and integrals are instead blended between a and b.
    EXPECT_DOUBLE_EQ(out.increments.si_delta_velocity[1], 0.25 * b.increments.si_delta_velocity[1]);
    EXPECT_DOUBLE_EQ(out.state.vel[2], a.state.vel[2] + 0.25 * (b.state.vel[2] - a.state.vel[2]));
    EXPECT_DOUBLE_EQ(out.integral.body.delta_theta[0],
                     a.integral.body.delta_theta[0] +
                         0.25 * (b.integral.body.delta_theta[0] - a.integral.body.delta_theta[0]));
}

TEST(EkfPropagation, EarthModelRefreshesAfterAThousandMetres) {
    AntCalEarthModel earth;
    const double p0[3] = {wgs84_a_m, 0.0, 0.0};
    // The first update must fill the model and return true. At this point on the x axis gravity
    // points along -x.
    ASSERT_TRUE(earth_model_update(earth, 1e6, p0));
    EXPECT_NEAR(earth.gravity[0], -normal_gravity(0.0), 1e-12);
    // Along the equator the chord between the points below two positions is 2a sin(dl/2).
    const auto along = [](double chord, double out[3]) {
        const double dl = 2.0 * std::asin(chord / (2.0 * wgs84_a_m));
        out[0] = wgs84_a_m * std::cos(dl);
        out[1] = wgs84_a_m * std::sin(dl);
        out[2] = 0.0;
    };
    double p[3];
    along(999.0, p);
    // A refused refresh must also leave the reference point where it was, which the next step
    // depends on.
    EXPECT_FALSE(earth_model_update(earth, 1e6, p));
    along(1000.01, p);
    // True only if the distance is still measured from p0; from the 999 m point it would be about
    // 1 m.
    EXPECT_TRUE(earth_model_update(earth, 1e6, p));
    EXPECT_NEAR(earth.reference_point[1], 1000.0, 0.1);
}

TEST(EkfPropagation, GeodeticConversionAndNormalGravity) {
    double llh[3];
    const double equator[3] = {6378137.0, 0.0, 0.0};
    ecef_to_llh(equator, llh);
    EXPECT_NEAR(llh[0], 0.0, 1e-12);
    EXPECT_NEAR(llh[1], 0.0, 1e-12);
    EXPECT_NEAR(llh[2], 0.0, 1e-3);
    // One millimetre off the axis keeps the longitude defined and shifts the latitude by about
    // 9e-9 degrees, inside the 1e-8 bound.
    const double pole[3] = {0.001, 0.0, 6356752.3142};
    ecef_to_llh(pole, llh);
    EXPECT_NEAR(llh[0], 90.0, 1e-8);
    EXPECT_NEAR(llh[2], 0.0, 1e-3);
    EXPECT_NEAR(normal_gravity(45.0 * deg), 9.80620, 5e-6);

    std::mt19937 rng(17);
    // Staying short of the poles and of 180 degrees avoids ill-defined longitudes and a jump of
    // 360 degrees in the comparison.
    std::uniform_real_distribution<double> lat(-89.0, 89.0), lon(-179.0, 179.0), h(-100.0, 9000.0);
    for (int trial = 0; trial < 50; ++trial) {
        const double la = lat(rng), lo = lon(rng), he = h(rng);
        const Eigen::Vector3d p = llh_to_ecef(la, lo, he);
        const double pe[3] = {p.x(), p.y(), p.z()};
        ecef_to_llh(pe, llh);
        // 1e-9 degrees of latitude is about 0.1 mm on the ground.
        EXPECT_NEAR(llh[0], la, 1e-9);
        EXPECT_NEAR(llh[1], lo, 1e-9);
        EXPECT_NEAR(llh[2], he, 1e-3);
    }
}

TEST(EkfPropagation, CyclesWithoutAPositiveIntervalAreSkippedAndCounted) {
    // Given a filter in motion, when the IMU hands it steps whose interval is zero, negative or
    // not finite, then those steps leave the state as it was, are counted, and the steps after
    // them propagate normally.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The filter starts at 10 s, so the intervals are 0, about -0.01 and NaN. NaN fails every
    // ordering comparison, so a check for dt <= 0 alone would let it through.
    for (const double bad_time : {10.0, 9.99, nan}) {
        antcal_test::EkfHarness harness;
        antcal_test::HarnessStart start;
        start.nav.position[0] = wgs84_a_m;
        start.nav.velocity[1] = 5.0;
        start.nav.attitude[0] = start.nav.attitude[4] = start.nav.attitude[8] = 1.0;
        start.time = 10.0;
        harness.run_epochs = false;
        ASSERT_TRUE(harness.start(start));
        const double dv[3] = {0.01, 0.0, 0.0};
        const double dtheta[3] = {0.0, 0.0, 0.001};
        // A copy, because the next IMU step may move newest() to another slot.
        const AntCalState before = harness.newest().state;
        harness.imu(dv, dtheta, bad_time);
        EXPECT_EQ(harness.ekf.skipped_minor_cycles, 1u) << bad_time;
        const AntCalState& s = harness.newest().state;
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(s.pos[k], before.pos[k]);
            EXPECT_EQ(s.vel[k], before.vel[k]);
            // A rate is an increment divided by the interval, so a zero or NaN interval must not
            // reach that division.
            EXPECT_TRUE(std::isfinite(harness.newest().increments.angular_rate[k]));
            EXPECT_TRUE(std::isfinite(harness.newest().integral.body.delta_theta[k]));
        }
        harness.times[harness.newest_slot()].time = 10.0;  // a later step measures from 10 s
        harness.imu(dv, dtheta, 10.01);
        EXPECT_EQ(harness.ekf.skipped_minor_cycles, 1u);
        // 5 m/s over the one good step of 0.01 s gives 0.05 m; the skipped step must add nothing.
        EXPECT_NEAR(harness.newest().state.pos[1], 0.05, 1e-9);
        for (double v : harness.newest().state.att) EXPECT_TRUE(std::isfinite(v));
    }
}

}  // namespace
