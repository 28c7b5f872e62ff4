// Given a hand-made solution on the equator at longitude 0, with its integration frame aligned
// to north-east-down and the vehicle heading east, when the adapter writes an output, then
// each series carries the numbers worked out by hand from that geometry.
#include "sim/brantel_gnss_ins/adapter/output_translation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>

#include "sim/brantel_gnss_ins/adapter/brantel_simulation.h"
#include "sim/navigation/attitude.h"

namespace {

using Navigation::quaternion_from_coefficients;
using Navigation::quaternion_rotate;
using Navigation::Vector3;

constexpr double half = 0.70710678118654752;
constexpr double equator_radius_m = 6378137.0;
constexpr double t = 2300.0 * 604800.0 + 345600.0;

class OutputOf : public BrantelSimulation {
  public:
    using BrantelSimulation::filter_;
    using BrantelSimulation::sim_time;
    using BrantelSimulation::translate_filter_output_data;
};

void expect_vector(const Vector3& v, double x, double y, double z, double tolerance) {
    EXPECT_NEAR(v[0], x, tolerance);
    EXPECT_NEAR(v[1], y, tolerance);
    EXPECT_NEAR(v[2], z, tolerance);
}

std::unique_ptr<OutputOf> heading_east_on_the_equator(std::uint16_t filter_state) {
    auto sim = std::make_unique<OutputOf>();
    sim->initialize();
    sim->sim_time = t;
    brantel_gnss_ins::NavSolution& s = sim->filter_.solution;
    s.filter_state = filter_state;
    brantel_gnss_ins::NavState& state = s.state;
    // Body to frame: 90° of yaw.
    state.attitude.value = quaternion_from_coefficients(half, 0.0, 0.0, half, false);
    state.attitude.valid = true;
    state.frame_attitude.value = quaternion_from_coefficients(1.0, 0.0, 0.0, 0.0, false);
    state.frame_attitude.sigma = Vector3(0.01, 0.02, 0.03);
    state.frame_attitude.valid = true;
    state.heading_sigma = 0.05;
    state.heading_valid = true;
    // North-east-down to ECEF at latitude 0, longitude 0: −90° about the y axis.
    state.frame_to_ecef.value = quaternion_from_coefficients(half, 0.0, -half, 0.0, false);
    state.frame_to_ecef.valid = true;
    state.frame_origin.value = Vector3(equator_radius_m, 0.0, 0.0);
    state.frame_origin.valid = true;
    state.position = {Vector3(10.0, 20.0, -5.0), Vector3(1.0, 2.0, 3.0), true};
    state.velocity = {Vector3(3.0, 4.0, 0.5), Vector3(0.1, 0.2, 0.3), true};
    s.clock_drift = {0.7, 0.02, true};
    s.antenna_offsets[0] = {0, {0.5F, -0.25F, 0.0F}, 1};
    s.antenna_offsets[1] = {0, {-0.5F, 0.25F, 1.0F}, 0};
    s.antenna_offsets[2] = {0, {0.01F, 0.02F, 0.03F}, 1};
    s.antenna_offsets[3] = {0, {0.04F, 0.05F, 0.06F}, 0};
    // The geometry as the test reads it: body forward points east, north points up the z
    // axis of ECEF and down points to the Earth's centre.
    expect_vector(quaternion_rotate(state.attitude.value, Vector3(1, 0, 0)), 0, 1, 0, 1e-15);
    expect_vector(quaternion_rotate(state.frame_to_ecef.value, Vector3(1, 0, 0)), 0, 0, 1, 1e-15);
    expect_vector(quaternion_rotate(state.frame_to_ecef.value, Vector3(0, 0, 1)), -1, 0, 0, 1e-15);
    return sim;
}

TEST(OutputTranslation, FullNavigationWritesTheHandWorkedValues) {
    auto sim = heading_east_on_the_equator(4);
    ZEB_Data out;
    ASSERT_TRUE(sim->translate_filter_output_data(out));

    // Row-major north-east-down to body: north lies to the vehicle's left (−y), east ahead.
    const auto& dcm = out.filter_attitude_dcm.samples.at(0).second;
    const float expected_dcm[9] = {0, 1, 0, -1, 0, 0, 0, 0, 1};
    for (int k = 0; k < 9; ++k) EXPECT_NEAR(dcm.dcm.m[k], expected_dcm[k], 1e-7) << k;
    EXPECT_EQ(dcm.valid_flags, 1);
    EXPECT_NEAR(out.filter_euler_angles.samples.at(0).second.yaw, std::numbers::pi / 2, 1e-6);

    const auto& sigma = out.filter_euler_angles_uncertainty.samples.at(0).second;
    EXPECT_FLOAT_EQ(sigma.roll, 0.01F);
    EXPECT_FLOAT_EQ(sigma.pitch, 0.02F);
    EXPECT_FLOAT_EQ(sigma.yaw, 0.05F);  // the heading sigma, not the frame's third
    EXPECT_EQ(sigma.valid_flags, 1);

    // Frame velocity (3, 4, 0.5) north-east-down: ECEF (−0.5, 4, 3).
    const auto& ecef_velocity = out.filter_ecef_vel.samples.at(0).second;
    EXPECT_NEAR(ecef_velocity.velocity_ecef.x, -0.5F, 1e-6);
    EXPECT_NEAR(ecef_velocity.velocity_ecef.y, 4.0F, 1e-6);
    EXPECT_NEAR(ecef_velocity.velocity_ecef.z, 3.0F, 1e-6);
    EXPECT_EQ(ecef_velocity.valid_flags, 1);
    const auto& ned_velocity = out.filter_velocity_ned.samples.at(0).second;
    EXPECT_NEAR(ned_velocity.down, 0.5F, 1e-6);

    // Position (10, 20, −5) north-east-down from the origin: 5 m above it, so ECEF x grows.
    const auto& ecef = out.filter_ecef_pos.samples.at(0).second;
    EXPECT_NEAR(ecef.position_ecef.x, equator_radius_m + 5.0, 1e-6);
    EXPECT_NEAR(ecef.position_ecef.y, 20.0, 1e-6);
    EXPECT_NEAR(ecef.position_ecef.z, 10.0, 1e-6);
    const auto& rel = out.filter_rel_pos_ned.samples.at(0).second;
    EXPECT_NEAR(rel.relative_position.x, 10.0, 1e-6);
    EXPECT_NEAR(rel.relative_position.y, 20.0, 1e-6);
    EXPECT_NEAR(rel.relative_position.z, -5.0, 1e-6);
    EXPECT_EQ(rel.valid_flags, 1);

    // One clock, reported twice: receiver 1 in both, the drift flag never set; the
    // uncertainty names no receiver and follows the estimate's flag.
    const auto& clock = out.filter_clock_correction.samples.at(0).second;
    ASSERT_EQ(clock.size(), 2U);
    for (const auto& c : clock) {
        EXPECT_EQ(c.receiver_id, 1);
        EXPECT_EQ(c.bias, 0.0F);
        EXPECT_FLOAT_EQ(c.bias_drift, 0.7F);
        EXPECT_EQ(c.valid_flags, 0);
    }
    const auto& clock_sigma = out.filter_clock_correction_uncertainty.samples.at(0).second;
    ASSERT_EQ(clock_sigma.size(), 2U);
    for (const auto& c : clock_sigma) {
        EXPECT_EQ(c.receiver_id, 0);
        EXPECT_FLOAT_EQ(c.bias_drift_uncertainty, 0.02F);
        EXPECT_EQ(c.valid_flags, 1);
    }

    // Antenna offsets: records 1 and 2, then their sigmas in records 3 and 4, numbered 1 and 2.
    const auto& offsets = out.filter_multi_antenna_offset_correction.samples.at(0).second;
    ASSERT_EQ(offsets.size(), 2U);
    EXPECT_EQ(offsets[0].receiver_id, 1);
    EXPECT_EQ(offsets[0].offset.y, -0.25F);
    EXPECT_EQ(offsets[0].valid_flags, 1);
    EXPECT_EQ(offsets[1].receiver_id, 2);
    EXPECT_EQ(offsets[1].offset.z, 1.0F);
    EXPECT_EQ(offsets[1].valid_flags, 0);
    const auto& offset_sigmas =
        out.filter_multi_antenna_offset_correction_uncertainty.samples.at(0).second;
    ASSERT_EQ(offset_sigmas.size(), 2U);
    EXPECT_EQ(offset_sigmas[0].receiver_id, 1);
    EXPECT_EQ(offset_sigmas[0].offset_uncert.z, 0.03F);
    EXPECT_EQ(offset_sigmas[1].receiver_id, 2);
    EXPECT_EQ(offset_sigmas[1].offset_uncert.x, 0.04F);
}

TEST(OutputTranslation, BeforeFullNavigationPositionAndVelocityAreZeroAndInvalid) {
    for (std::uint16_t mode : {1, 2, 3}) {
        auto sim = heading_east_on_the_equator(mode);
        ZEB_Data out;
        ASSERT_TRUE(sim->translate_filter_output_data(out));
        const auto& llh = out.filter_position_llh.samples.at(0).second;
        EXPECT_EQ(llh.latitude, 0.0);
        EXPECT_EQ(llh.ellipsoid_height, 0.0);
        EXPECT_EQ(llh.valid_flags, 0) << mode;
        EXPECT_EQ(out.filter_position_llh_uncertainty.samples.at(0).second.valid_flags, 0);
        const auto& ned = out.filter_velocity_ned.samples.at(0).second;
        EXPECT_EQ(ned.north, 0.0F);
        EXPECT_EQ(ned.valid_flags, 0);
        EXPECT_EQ(out.filter_velocity_ned_uncertainty.samples.at(0).second.valid_flags, 0);
        const auto& ecef = out.filter_ecef_pos.samples.at(0).second;
        EXPECT_EQ(ecef.position_ecef.x, 0.0);
        EXPECT_EQ(ecef.valid_flags, 0);
        EXPECT_EQ(out.filter_ecef_pos_uncertainty.samples.at(0).second.valid_flags, 0);
        const auto& velocity = out.filter_ecef_vel.samples.at(0).second;
        EXPECT_EQ(velocity.velocity_ecef.z, 0.0F);
        EXPECT_EQ(velocity.valid_flags, 0);
        EXPECT_EQ(out.filter_ecef_vel_uncertainty.samples.at(0).second.valid_flags, 0);
        const auto& rel = out.filter_rel_pos_ned.samples.at(0).second;
        EXPECT_EQ(rel.relative_position.x, 0.0);
        EXPECT_EQ(rel.valid_flags, 0);
        // Attitude keeps its own flags.
        EXPECT_EQ(out.filter_euler_angles.samples.at(0).second.valid_flags, 1);
        EXPECT_EQ(out.filter_attitude_dcm.samples.at(0).second.valid_flags, 1);
    }
}

// Given a monitor that withholds the outputs of a device in full navigation (here the new
// alignment the Earth rate left out calls for), when the adapter writes an output, then it
// writes zeros in the position and velocity, and holds for the judge, to the bit, what it would
// have written without the monitor; an output written as the filter holds it, or one of a device
// not navigating, holds nothing.
TEST(OutputTranslation, AMonitorsWithheldOutputHoldsWhatItWouldHaveCarried) {
    auto sim = heading_east_on_the_equator(4);
    ZEB_Data shown;
    ASSERT_TRUE(sim->translate_filter_output_data(shown));
    SimHeldNavigation held{};
    EXPECT_FALSE(brantel_gnss_ins::held_navigation_output(sim->filter_, t, held));

    sim->filter_.realigning_after_loss = true;
    ZEB_Data withheld;
    ASSERT_TRUE(sim->translate_filter_output_data(withheld));
    EXPECT_EQ(withheld.filter_position_llh.samples.at(0).second.latitude, 0.0);
    EXPECT_EQ(withheld.filter_position_llh.samples.at(0).second.valid_flags, 0);
    ASSERT_TRUE(brantel_gnss_ins::held_navigation_output(sim->filter_, t, held));
    const auto& p = shown.filter_position_llh.samples.at(0).second;
    const auto& ps = shown.filter_position_llh_uncertainty.samples.at(0).second;
    const auto& v = shown.filter_velocity_ned.samples.at(0).second;
    const auto& vs = shown.filter_velocity_ned_uncertainty.samples.at(0).second;
    EXPECT_EQ(held.output_time_s, t);
    EXPECT_EQ(held.latitude_deg, p.latitude);
    EXPECT_EQ(held.longitude_deg, p.longitude);
    EXPECT_EQ(held.height_m, p.ellipsoid_height);
    const float shown_values[9] = {ps.north, ps.east,  ps.down, v.north, v.east,
                                   v.down,   vs.north, vs.east, vs.down};
    const double held_values[9] = {
        held.position_sigma_m[0],   held.position_sigma_m[1],   held.position_sigma_m[2],
        held.velocity_ned_m_s[0],   held.velocity_ned_m_s[1],   held.velocity_ned_m_s[2],
        held.velocity_sigma_m_s[0], held.velocity_sigma_m_s[1], held.velocity_sigma_m_s[2]};
    for (int k = 0; k < 9; ++k) EXPECT_EQ(held_values[k], shown_values[k]) << k;

    sim->filter_.solution.filter_state = 1;
    EXPECT_FALSE(brantel_gnss_ins::held_navigation_output(sim->filter_, t, held));
}

// Given the attitude sigmas as the state holds them before anything has been estimated (0) and
// with no heading source yet (vertical gyro), when the adapter writes the output, then no
// attitude flagged valid carries a sigma of 0: an unknown heading reports half a turn, and a
// heading set by an alignment source, or a tilt not yet updated, the estimator's own prior.
TEST(OutputTranslation, AttitudeSigmasAreNeverZeroAndAnUnknownHeadingIsHalfATurn) {
    struct Case {
        const char* what;
        bool heading_valid;
        double heading_sigma, tilt_sigma;
        float roll, yaw;
    };
    const float prior = 0.017F;  // the estimator's default attitude prior, rad
    const Case cases[] = {
        {"vertical gyro, nothing estimated", false, 0.0, 0.0, prior, float(std::numbers::pi)},
        {"vertical gyro, tilt estimated", false, 0.0, 0.002, 0.002F, float(std::numbers::pi)},
        {"heading just aligned", true, 0.0, 0.002, 0.002F, prior},
        {"heading estimated", true, 0.004, 0.002, 0.002F, 0.004F},
    };
    for (const Case& c : cases) {
        auto sim = heading_east_on_the_equator(c.heading_valid ? 3 : 2);
        brantel_gnss_ins::NavState& state = sim->filter_.solution.state;
        state.heading_valid = c.heading_valid;
        state.heading_sigma = c.heading_sigma;
        state.frame_attitude.sigma = Vector3(c.tilt_sigma, c.tilt_sigma, 0.0);
        ZEB_Data out;
        ASSERT_TRUE(sim->translate_filter_output_data(out));
        const auto& sigma = out.filter_euler_angles_uncertainty.samples.at(0).second;
        EXPECT_FLOAT_EQ(sigma.roll, c.roll) << c.what;
        EXPECT_FLOAT_EQ(sigma.pitch, c.roll) << c.what;
        EXPECT_FLOAT_EQ(sigma.yaw, c.yaw) << c.what;
        EXPECT_EQ(sigma.valid_flags, 1) << c.what;
    }
}

// Given full navigation right after the alignment took a receiver's fix, with position and
// velocity sigmas the estimator has not yet given (0), when the adapter writes the output, then
// those components carry the estimator's priors (10 m, three sigma as the position output is,
// and 1 m/s) and the given ones stay.
TEST(OutputTranslation, PositionAndVelocitySigmasNotYetEstimatedAreThePriors) {
    auto sim = heading_east_on_the_equator(4);
    brantel_gnss_ins::NavState& state = sim->filter_.solution.state;
    state.position.sigma = Vector3(0.0, 2.0, 0.0);
    state.velocity.sigma = Vector3(0.1, 0.0, 0.0);
    ZEB_Data out;
    ASSERT_TRUE(sim->translate_filter_output_data(out));
    const auto& llh = out.filter_position_llh_uncertainty.samples.at(0).second;
    EXPECT_FLOAT_EQ(llh.north, 30.0F);
    EXPECT_FLOAT_EQ(llh.east, 2.0F);
    EXPECT_FLOAT_EQ(llh.down, 30.0F);
    EXPECT_FLOAT_EQ(out.filter_ecef_pos_uncertainty.samples.at(0).second.pos_uncertainty.z, 30.0F);
    const auto& ned = out.filter_velocity_ned_uncertainty.samples.at(0).second;
    EXPECT_FLOAT_EQ(ned.north, 0.1F);
    EXPECT_FLOAT_EQ(ned.east, 1.0F);
    EXPECT_FLOAT_EQ(ned.down, 1.0F);
}

}  // namespace
