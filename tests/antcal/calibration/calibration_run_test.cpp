// The initialisation stages and the driving guidance on hand-made buffer contents.

#include "antcal/calibration/calibration_run.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "antcal/ekf/propagation.h"
#include "antcal/sources/recorded_source.h"
#include "antcal_fixtures.h"

namespace AntCal {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180.0;

class RunFixture : public ::testing::Test {
  protected:
    RunFixture()
        : settings(antcal_test::default_settings()),
          engine(std::make_unique<AntLeverCal_Internal_Post>(&settings)),
          run(*engine) {
        engine->gnss1_used = engine->gnss2_used = true;
        run.ekf.gnss1_requested = run.ekf.gnss2_requested = 1;
    }

    // A time ring whose entries run from `start` to `end` in steps of `step`.
    static void fill_ring(AntCalSampleTimeBuffer& ring, double start, double end, double step) {
        ring.count = 0;
        for (double t = start + step; t <= end + 1e-9; t += step) {
            AntCalSampleTime& e = ring.data[ring.count % ring.capacity];
            e = AntCalSampleTime{t - step, t, t};
            ++ring.count;
        }
    }

    // Minor cycles of `step` seconds from `start` for `span` seconds, each turning by
    // rate x step about the vehicle's z axis.
    void fill_minor(double start, double span, double step, double rate) {
        AntCalSampleTimeBuffer& ring = engine->buffer.minor.times;
        fill_ring(ring, start, start + span, step);
        for (uint64_t k = 0; k < sample_time_held(ring); ++k)
            engine->buffer.minor.samples[k].increments.si_delta_theta[2] = rate * step;
    }

    AntLeverCalSettings settings;
    std::unique_ptr<AntLeverCal_Internal_Post> engine;
    AntCalRun run;
};

TEST_F(RunFixture, LevellingAtRestFindsRollAndPitch) {
    // Given the mean specific force of a vehicle at rest with roll 5 and pitch -3 degrees,
    const double roll = 5.0 * kDeg, pitch = -3.0 * kDeg;
    const double f[3] = {std::sin(pitch), -std::sin(roll) * std::cos(pitch),
                         -std::cos(roll) * std::cos(pitch)};
    for (int i = 0; i < 3; ++i)
        for (int n = 0; n < 10; ++n)
            stat_add(engine->buffer.imu_stats[imu_delta_velocity_rate_x + i], f[i]);
    double p = 0.0, r = 0.0, ps = 0.0, rs = 0.0;
    // when levelled at rest, then roll and pitch come back with the 2-degree floor on the sigmas.
    ASSERT_TRUE(run.filter_init_attitude_pitch_roll(p, r, ps, rs, 0.0));
    EXPECT_NEAR(r, 5.0, 1e-9);
    EXPECT_NEAR(p, -3.0, 1e-9);
    EXPECT_EQ(rs, 2.0);
    EXPECT_EQ(ps, 2.0);
    EXPECT_EQ(engine->init_progress_target, 1.0f);

    // Moving at 1 m/s is too much motion: target 0.5.
    EXPECT_FALSE(run.filter_init_attitude_pitch_roll(p, r, ps, rs, 1.0));
    EXPECT_EQ(engine->guidance, "Too much motion, remain stationary.");
    EXPECT_FLOAT_EQ(engine->init_progress_target, 0.5f);
}

TEST_F(RunFixture, TheHeadingSpeedOfOneReceiverIsItsGroundSpeedAndOfTwoTheirSpeeds) {
    // Given receivers at latitude and longitude 0 driving north-east at 5 m/s over the ground
    // while climbing at 1 m/s (ECEF x is up there), the one with a 3-D speed of sqrt(26) m/s,
    const auto sample = [&](int receiver, double speed) {
        AntCalSampleRing<AntCalSampleGNSS>& ring = engine->buffer.gnss(receiver);
        ring.times.count = 1;
        AntCalSampleGNSS& g = ring.samples[0];
        g = AntCalSampleGNSS{};
        g.vel_ecef[0] = 1.0;
        g.vel_ecef[1] = 3.0;
        g.vel_ecef[2] = 4.0;
        g.vel_ned[0] = 4.0;
        g.vel_ned[1] = 3.0;
        g.vel_ned[2] = -1.0;
        g.ground_speed = 5.0;
        g.speed = speed;
    };
    sample(0, std::sqrt(26.0));
    sample(1, 6.0);
    // when the attitude stage sums them up, then one receiver gives its horizontal speed with
    // its ground speed, and two the mean of their horizontal speeds with their speeds.
    engine->gnss2_used = false;
    AntCalGnssVelocitySummary one = run.gnss_velocity_summary();
    EXPECT_DOUBLE_EQ(one.speed, 5.0);
    EXPECT_DOUBLE_EQ(one.north, 4.0);
    EXPECT_DOUBLE_EQ(one.east, 3.0);
    engine->gnss2_used = true;
    AntCalGnssVelocitySummary two = run.gnss_velocity_summary();
    EXPECT_DOUBLE_EQ(two.speed, (5.0 + (std::sqrt(26.0) + 6.0) / 2.0) / 2.0);
}

struct HeadingCase {
    double speed, accuracy, north, east;
    bool done;
    double yaw_deg;
    float target;
    const char* guidance;
};

TEST_F(RunFixture, HeadingFromTheReceiversVelocity) {
    const HeadingCase cases[] = {
        {5.0, 0.1, 1.0, 1.0, true, 45.0, 1.0f, ""},
        {1.5, 0.1, 1.0, 1.0, false, 45.0, 0.75f, "Drive a little faster."},
        {5.0, 1.0, 0.0, -1.0, false, -90.0, 0.5f, "Drive in a straight line."},
    };
    for (const HeadingCase& c : cases) {
        engine->guidance.clear();
        double yaw = 0.0, sigma = 0.0;
        EXPECT_EQ(
            run.filter_init_attitude_heading(yaw, sigma, c.speed, c.accuracy, c.north, c.east),
            c.done);
        EXPECT_NEAR(yaw, c.yaw_deg, 1e-12);
        EXPECT_GE(sigma, 2.0);
        EXPECT_FLOAT_EQ(engine->init_progress_target, c.target);
        EXPECT_EQ(engine->guidance, c.guidance);
    }
}

TEST_F(RunFixture, DeviceAttitudeWaitsForTwoDegrees) {
    // Given the device filter's uncertainties 1, 1 and 3 degrees,
    engine->buffer.filter.times.count = 1;
    AntCalSampleFilter& s = engine->buffer.filter.samples[0];
    s.euler_angles_uncertainty[0] = s.euler_angles_uncertainty[1] = 1.0 * kDeg;
    s.euler_angles_uncertainty[2] = 3.0 * kDeg;
    AntCalInitAttitude a;
    const double user[3] = {0, 0, 0};
    EXPECT_FALSE(run.filter_init_attitude(a, 1, user, user, false));
    EXPECT_EQ(engine->guidance, "Waiting for higher filter certainty.");
    EXPECT_EQ(engine->init_progress_target, 1.0f);  // 6 degrees over 5, clamped
    EXPECT_TRUE(a.roll_pitch_done);
    EXPECT_FALSE(a.yaw_done);
    // At 1.5 degrees for yaw it completes with the angles and the floor of 2 on the sigmas.
    s.euler_angles_uncertainty[2] = 1.5 * kDeg;
    s.euler_angles[2] = 0.5;
    EXPECT_TRUE(run.filter_init_attitude(a, 1, user, user, false));
    EXPECT_NEAR(a.angles_deg[2], 0.5 / kDeg, 1e-9);
    EXPECT_EQ(a.sigma_deg[2], 2.0);
}

TEST_F(RunFixture, UnknownAndRecordOnlyModesNeverComplete) {
    AntCalInitAttitude a;
    const double user[3] = {0, 0, 0};
    EXPECT_FALSE(run.filter_init_attitude(a, 3, user, user, false));
    EXPECT_EQ(engine->status, "Drive safely while recording.");
    EXPECT_FALSE(run.filter_init_attitude(a, 7, user, user, false));
    EXPECT_EQ(engine->guidance, "Unknown initialization mode.");
    EXPECT_EQ(engine->init_progress_target, 0.0f);
}

TEST_F(RunFixture, DevicesGateSensorSpanAndSync) {
    const double t0 = 1000.0;
    AntCalBuffer& b = engine->buffer;
    engine->first_sensor_time = t0;
    // 29.9 s of sensor data, 2 s of overlapping synchronous receiver data.
    fill_ring(b.sensor.times, t0, t0 + 29.9, 0.1);
    fill_ring(b.gnss1.times, t0 + 27.9, t0 + 29.9, 0.25);
    fill_ring(b.gnss2.times, t0 + 27.9, t0 + 29.9, 0.25);
    EXPECT_FALSE(run.filter_init_devices(0));
    EXPECT_EQ(engine->guidance, "Initializing devices.");
    EXPECT_NEAR(engine->init_progress_target, 29.9 / 30.0, 1e-4);

    // 30 s of sensor data, 3 s of overlap, but the receivers 0.6 s behind the sensor.
    fill_ring(b.sensor.times, t0, t0 + 30.0, 0.1);
    fill_ring(b.gnss1.times, t0 + 26.4, t0 + 29.4, 0.375);
    fill_ring(b.gnss2.times, t0 + 26.4, t0 + 29.4, 0.375);
    EXPECT_FALSE(run.filter_init_devices(0));
    EXPECT_EQ(engine->guidance, "GNSS receivers out of sync with sensor.");
    EXPECT_EQ(engine->init_progress_target, 0.0f);

    // In sync: the gate passes.
    fill_ring(b.gnss1.times, t0 + 26.95, t0 + 29.95, 0.375);
    fill_ring(b.gnss2.times, t0 + 26.95, t0 + 29.95, 0.375);
    EXPECT_TRUE(run.filter_init_devices(0));
    EXPECT_EQ(engine->init_progress_target, 1.0f);

    // Both receivers requested and both dropped: the gate passes with the text appended.
    engine->gnss1_used = engine->gnss2_used = false;
    EXPECT_TRUE(run.filter_init_devices(0));
    const std::string tail = "  Disabled GNSS 1 and 2 due to unresponsiveness.";
    ASSERT_GE(engine->guidance.size(), tail.size());
    EXPECT_EQ(engine->guidance.substr(engine->guidance.size() - tail.size()), tail);
}

TEST_F(RunFixture, GuidanceOneRightCircleAsksForLeftTurns) {
    fill_minor(0.0, 1.0, 0.01, 0.0);
    const uint64_t slot = sample_time_newest_slot(engine->buffer.minor.times);
    engine->buffer.minor.samples[slot].increments.si_delta_theta[2] = 0.01;
    run.right_turn_sum = 2.0 * kPi - 0.01;
    EXPECT_TRUE(run.filter_feedback(slot));
    EXPECT_EQ(engine->cal_progress_target, 0.0f);
    EXPECT_EQ(engine->guidance, "Make more left turns.");
}

TEST_F(RunFixture, GuidanceBalancedSteadyTurningIsSilent) {
    fill_minor(0.0, 6.0, 0.01, 5.0 * kDeg);
    run.right_turn_sum = 2.0 * kPi;
    run.left_turn_sum = -2.0 * kPi;
    engine->guidance = "earlier";
    EXPECT_TRUE(run.filter_feedback(sample_time_newest_slot(engine->buffer.minor.times)));
    EXPECT_EQ(engine->cal_progress_target, 1.0f);
    EXPECT_EQ(engine->guidance, "earlier");
}

TEST_F(RunFixture, GuidanceStraightLineAfterBothTurnSums) {
    fill_minor(0.0, 6.0, 0.01, 0.0);
    run.right_turn_sum = 2.0 * kPi;
    run.left_turn_sum = -2.0 * kPi;
    EXPECT_TRUE(run.filter_feedback(sample_time_newest_slot(engine->buffer.minor.times)));
    EXPECT_EQ(engine->cal_progress_target, 0.0f);
    EXPECT_EQ(engine->guidance, "Try not to drive in a straight line or remain stationary.");
    // Fewer than 4 s of cycles: the straight-line check is skipped.
    fill_minor(0.0, 3.0, 0.01, 0.0);
    engine->guidance.clear();
    EXPECT_TRUE(run.filter_feedback(sample_time_newest_slot(engine->buffer.minor.times)));
    EXPECT_EQ(engine->cal_progress_target, 1.0f);
    EXPECT_EQ(engine->guidance, "");
}

TEST_F(RunFixture, LocationBackPropagatedThroughTheLeverArm) {
    // Given a vehicle moving straight at constant velocity without rotation, its minor cycles
    // holding the specific force that cancels gravity, and a receiver sample 0.2 s old,
    const double g[3] = {0.0, 0.0, -9.81};
    const double v[3] = {3.0, -4.0, 0.5};
    double r[9] = {0, 0, 1, 0, 1, 0, -1, 0, 0};  // ECEF into vehicle axes
    double f_b[3];                               // R (-g)
    for (int i = 0; i < 3; ++i)
        f_b[i] = -(r[3 * i] * g[0] + r[3 * i + 1] * g[1] + r[3 * i + 2] * g[2]);
    fill_minor(100.0, 1.0, 0.01, 0.0);
    AntCalSampleTimeBuffer& mt = engine->buffer.minor.times;
    for (uint64_t k = 0; k < sample_time_held(mt); ++k)
        for (int i = 0; i < 3; ++i)
            engine->buffer.minor.samples[k].integral.body.delta_velocity[i] =
                f_b[i] * (mt.data[k].time - 100.0);
    const double arm[3] = {1.2, -0.5, -1.6}, arm_sigma[3] = {0.1, 0.1, 0.1};
    AntCalSampleGNSS sample{};
    const double vehicle_at_g[3] = {6378137.0, 10.0, 20.0};
    for (int i = 0; i < 3; ++i) {
        // antenna = vehicle + R^T a
        sample.pos_ecef[i] =
            vehicle_at_g[i] + r[i] * arm[0] + r[3 + i] * arm[1] + r[6 + i] * arm[2];
        sample.vel_ecef[i] = v[i];
    }
    sample.pos_ecef_accuracy = 0.02;
    sample.vel_ecef_accuracy = 0.05;
    const AntCalSampleTime sample_time{100.4, 100.8, 100.8};
    // when the location is taken through the prior lever arm,
    double p[3], vel[3], ps = 0.0, vs = 0.0;
    ASSERT_TRUE(
        run.filter_init_location_corr(p, vel, ps, vs, sample, sample_time, r, g, arm, arm_sigma));
    // then it is the vehicle's position carried 0.2 s forward, within a millimetre.
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(vel[i], v[i], 1e-6) << i;
        EXPECT_NEAR(p[i], vehicle_at_g[i] + 0.2 * v[i], 1e-3) << i;
    }
    EXPECT_NEAR(ps, std::sqrt(0.03) + 0.02, 1e-12);
    EXPECT_NEAR(vs, 0.05, 1e-12);
    // A sample older than the minor ring cannot be placed.
    const AntCalSampleTime too_old{90.0, 90.2, 90.2};
    EXPECT_FALSE(
        run.filter_init_location_corr(p, vel, ps, vs, sample, too_old, r, g, arm, arm_sigma));
}

TEST(OutputRecords, GpsTimestampOfATime) {
    const zeb::data_shared::GpsTimestamp ts = gps_timestamp_of(1234567890.25);
    EXPECT_EQ(ts.week_number, 2041);
    EXPECT_DOUBLE_EQ(ts.tow, 171090.25);
    EXPECT_EQ(ts.valid_flags, 3);
}

TEST(OutputRecords, LevelVehicleHeadingNorthAtTheOrigin) {
    antcal_test::ScopedWorkingDirectory directory;
    antcal_test::ScopedFixedClock clock{platform::LocalTime{2026, 12, 14, 13, 0, 0}};
    AntLeverCalSettings settings = antcal_test::default_settings();
    settings.record_run_files = 1;
    AntLeverCal_Internal_Post engine(&settings);
    ASSERT_NE(engine.output, nullptr);
    engine.gnss1_used = engine.gnss2_used = true;
    AntCalRun run(engine);
    ASSERT_TRUE(run.ekf.filter_init_structure());
    // At latitude 0, longitude 0, level, heading north at 10 m/s: north is ECEF z, east ECEF y,
    // down -x. R maps ECEF into the vehicle axes (forward north, right east, down).
    AntCalSampleTimeBuffer& mt = engine.buffer.minor.times;
    mt.count = 1;
    mt.data[0] = AntCalSampleTime{99.99, 100.0, 100.0};
    AntCalState& s = engine.buffer.minor.samples[0].state;
    s = AntCalState{};
    s.pos[0] = 6378137.0;
    s.vel[2] = 10.0;
    const double r[9] = {0, 0, 1, 0, 1, 0, -1, 0, 0};
    for (int i = 0; i < 9; ++i) s.att[i] = r[i];
    earth_model_update(run.ekf.earth, AntCalEkfConfig::earth_refresh_dist2, s.pos);
    // Attitude covariance diag (1e-4, 4e-4, 9e-4) in north, east, down, given in ECEF.
    const uint8_t att = run.ekf.state_block_index.att_ecef;
    const uint32_t base = 3u * att;
    const double ned_var[3] = {1e-4, 4e-4, 9e-4};
    const int ecef_axis[3] = {2, 1, 0};  // north, east, down along ECEF z, y, -x
    for (int k = 0; k < 3; ++k)
        ASSERT_TRUE(run.ekf.ekf_err_set_state_covariance_elem_sigma(
            base + static_cast<uint32_t>(ecef_axis[k]), std::sqrt(ned_var[k])));
    run.filter_write_ins(0, true);
    const auto& vel = *run.solution.filter_velocity_ned.value_at_index(0);
    EXPECT_NEAR(vel.north, 10.0, 1e-5);
    EXPECT_NEAR(vel.east, 0.0, 1e-5);
    EXPECT_NEAR(vel.down, 0.0, 1e-5);
    const auto& e = *run.solution.filter_euler_angles.value_at_index(0);
    EXPECT_NEAR(e.yaw, 0.0, 1e-6);
    EXPECT_NEAR(e.roll, 0.0, 1e-6);
    const auto& u = *run.solution.filter_euler_angles_uncertainty.value_at_index(0);
    EXPECT_NEAR(u.roll, 0.01, 1e-6);
    EXPECT_NEAR(u.pitch, 0.02, 1e-6);
    EXPECT_NEAR(u.yaw, 0.03, 1e-6);
    // Nothing goes to the run's recording's filter series: those are the device's own.
    EXPECT_EQ(engine.output->filter_euler_angles.size(), 0u);
}

}  // namespace
}  // namespace AntCal
