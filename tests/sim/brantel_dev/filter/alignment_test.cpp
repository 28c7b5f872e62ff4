// Initialisation after a reset: levelling, course heading, the local frame at the first GNSS
// fix, velocity and position.
#include <gtest/gtest.h>

#include <GeographicLib/Geocentric.hpp>
#include <cmath>
#include <numbers>
#include <vector>

#include "sim/brantel_dev/filter/nav_state_operations.h"
#include "sim/navigation/attitude.h"
#include "tests/sim/brantel_dev/filter/filter_test_support.h"

namespace brantel_dev {
namespace {

using test::ResetFilter;

constexpr double deg = std::numbers::pi / 180.0;

// Given a body at rest with known roll and pitch, when its specific force has been seen for
// 0.19 s within one epoch period, then the attitude is levelled to that roll and pitch, at zero
// yaw, with the configured levelling sigma on every axis. The first epoch hand-over after the
// reset restarts the increment, so levelling comes 20 steps after it.
TEST(Alignment, LevellingAtRestFindsTheTrueRollAndPitch) {
    const double roll = 12.0 * deg;
    const double pitch = -7.0 * deg;
    const Quaternion body_to_ned = Navigation::euler_to_quaternion(roll, pitch, 40.0 * deg);
    const Vector3 force = Navigation::rotate_by_conjugate(body_to_ned, Vector3{0.0, 0.0, -9.81});
    ResetFilter f;
    for (int k = 0; k < 39; ++k) f.run_step(force, Vector3(0));
    EXPECT_FALSE(f.filter.current.strapdown.attitude.valid);
    f.run_step(force, Vector3(0));
    const AttitudeEstimate& attitude = f.filter.current.strapdown.attitude;
    ASSERT_TRUE(attitude.valid);
    const Vector3 euler = Navigation::quaternion_to_euler(attitude.value);
    EXPECT_NEAR(euler[0], roll, 1e-9);
    EXPECT_NEAR(euler[1], pitch, 1e-9);
    EXPECT_NEAR(euler[2], 0.0, 1e-9);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(attitude.sigma[i], 0.1);  // levelling sigma default
    EXPECT_FALSE(f.filter.current.strapdown.heading_valid());
}

// Given a level vehicle at a steady speed and turn rate, when the filter levels on its first
// epoch, then the force of a turn that leans the levelling (12.4 deg at 10 m/s and 12 deg/s)
// holds the outputs for the receivers' confirmation, as a course heading does, with or without
// a receiver speed yet; a straight, a stand and a run without velocity updates keep the flags.
TEST(Alignment, ALevellingLeanedByATurnAwaitsTheReceiversConfirmation) {
    struct Case {
        const char* name;
        double speed_m_s, turn_deg_s;
        bool receiver_speed, velocity_updates, awaits;
    };
    const Case cases[] = {
        {"in a turn", 10.0, 12.0, true, true, true},
        {"in a turn, no receiver speed yet", 10.0, 12.0, false, true, true},
        {"in a gentle turn", 10.0, 0.4, true, true, false},
        {"on a straight", 10.0, 0.0, true, true, false},
        {"at rest", 0.0, 0.0, false, true, false},
        {"in a turn, velocity updates off", 10.0, 12.0, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetFilter f;
        f.filter.configured.gnss_velocity_enabled = c.velocity_updates ? 1 : 0;
        f.filter.in_use.gnss_velocity_enabled = f.filter.configured.gnss_velocity_enabled;
        if (c.receiver_speed) {
            QueuedVector sample;
            sample.sample.value = {Vector3{c.speed_m_s, 0.0, 0.0}, Vector3(0.05), true};
            f.filter.live.velocity_inputs.push_back(sample);
        }
        const double turn_rad_s = c.turn_deg_s * deg;
        const Vector3 force{0.0, c.speed_m_s * turn_rad_s, -9.81};
        for (int k = 0; k < 40; ++k) f.run_step(force, Vector3{0.0, 0.0, turn_rad_s});
        ASSERT_TRUE(f.filter.current.strapdown.attitude.valid);
        EXPECT_EQ(f.filter.receiver_agreement.heading_from_course, c.awaits);
        EXPECT_FALSE(f.filter.receiver_agreement.outputs_trusted() && c.awaits);
    }
}

TEST(Alignment, CourseHeadingOnlyAboveSpeedSquaredTwo) {
    struct Case {
        Vector3 velocity;
        bool valid;
        double heading;
    };
    const Case cases[] = {
        {Vector3{1.0, 1.0, 0.0}, false, 0.0},  // exactly 2.0: the test is strict
        {Vector3{1.0, 1.0001, 0.0}, true, std::atan2(1.0001, 1.0)},
        {Vector3{-1.5, -0.1, 9.0}, true, std::atan2(-0.1, -1.5)},  // down speed not counted
        {Vector3{0.0, 1.4, 5.0}, false, 0.0},
    };
    for (const Case& c : cases) {
        const auto heading = heading_from_velocity({c.velocity, Vector3(0), true}, 2.0);
        EXPECT_EQ(heading.valid, c.valid) << c.velocity[1];
        EXPECT_NEAR(heading.heading, c.heading, 1e-15);
        EXPECT_EQ(heading.sigma, c.valid ? 0.05 : 0.0);
    }
    EXPECT_FALSE(heading_from_velocity({Vector3{9, 9, 0}, Vector3(0), false}, 2.0).valid);
}

// The GNSS course sets the heading of a levelled attitude once the speed is high enough.
TEST(Alignment, TheCourseHeadingReachesTheAttitudeThroughTheFilter) {
    ResetFilter f;
    f.filter.configured.heading_from_gnss_velocity = 1;
    f.filter.current.strapdown.attitude = {Quaternion{}, Vector3(0.1), true};
    QueuedVector sample;
    sample.sample.value = {Vector3{1.0, 1.0, 0.0}, Vector3(0.1), true};
    f.filter.live.velocity_inputs.push_back(sample);
    f.filter.run_alignment();
    EXPECT_FALSE(f.filter.current.strapdown.heading_valid());
    sample.sample.value.value = Vector3{0.0, -3.0, 0.0};
    f.filter.live.velocity_inputs.push_back(sample);
    f.filter.run_alignment();
    ASSERT_TRUE(f.filter.current.strapdown.heading_valid());
    EXPECT_NEAR(heading_of(f.filter.current.strapdown.heading), -std::numbers::pi / 2, 1e-12);
    EXPECT_EQ(f.filter.current.strapdown.attitude.sigma[2], 0.05);
}

// A vehicle-frame velocity reaches the local frame through the body-to-local attitude: facing
// east, forward is east.
TEST(Alignment, VehicleFrameVelocityIsRotatedByTheAttitude) {
    ResetFilter f;
    f.filter.configured.vehicle_velocity_enabled = 1;
    f.filter.current.strapdown.attitude = {Navigation::euler_to_quaternion(0, 0, 90.0 * deg),
                                           Vector3(0), true};
    QueuedVector sample;
    sample.sample.value = {Vector3{5.0, 0.0, 0.0}, Vector3{0.1, 0.2, 0.2}, true};
    f.filter.live.vehicle_velocity_inputs.push_back(sample);
    f.filter.initialise_from_heading_and_vehicle_velocity();
    const VectorEstimate3& v = f.filter.current.strapdown.velocity;
    ASSERT_TRUE(v.valid);
    EXPECT_NEAR(v.value[0], 0.0, 1e-12);
    EXPECT_NEAR(v.value[1], 5.0, 1e-12);
    EXPECT_NEAR(v.value[2], 0.0, 1e-12);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(v.sigma[i], 0.3, 1e-15);
}

QueuedLlh gnss_fix(double lat_deg, double lon_deg, double height_m, std::uint8_t source) {
    QueuedLlh fix;
    fix.sample.value =
        Navigation::llh_from_degrees(lat_deg, lon_deg, height_m, 1.0, 1.0, 2.0, true);
    fix.sample.source_id = source;
    return fix;
}

// The local frame takes its origin at the first GNSS fix, checked with independent geodesy:
// its origin is the fix in ECEF and its rotation turns local north and down into the ECEF
// directions of north and down there.
TEST(Alignment, TheLocalFrameStartsAtTheFirstGnssFix) {
    ResetFilter f;
    f.filter.live.position_inputs.push_back(gnss_fix(48.137, 11.575, 519.0, 0));
    f.filter.run_alignment();
    const FramePose& frame = f.filter.current.local_frame;
    ASSERT_TRUE(frame.tracked);
    const GeographicLib::Geocentric& earth = GeographicLib::Geocentric::WGS84();
    double x, y, z;
    std::vector<double> enu_to_ecef(9);
    earth.Forward(48.137, 11.575, 519.0, x, y, z, enu_to_ecef);
    EXPECT_NEAR(frame.translation[0], x, 1e-6);
    EXPECT_NEAR(frame.translation[1], y, 1e-6);
    EXPECT_NEAR(frame.translation[2], z, 1e-6);
    const Vector3 north = rotate(frame.rotation, Vector3{1, 0, 0});
    const Vector3 east = rotate(frame.rotation, Vector3{0, 1, 0});
    const Vector3 down = rotate(frame.rotation, Vector3{0, 0, 1});
    for (int i = 0; i < 3; ++i) {
        // Row-major ENU-to-ECEF matrix: column 0 east, 1 north, 2 up.
        EXPECT_NEAR(east[i], enu_to_ecef[3 * i + 0], 1e-7);
        EXPECT_NEAR(north[i], enu_to_ecef[3 * i + 1], 1e-7);
        EXPECT_NEAR(down[i], -enu_to_ecef[3 * i + 2], 1e-7);
    }
    // A later fix does not move it.
    f.filter.live.position_inputs.push_back(gnss_fix(48.2, 11.6, 500.0, 0));
    f.filter.run_alignment();
    EXPECT_NEAR(f.filter.current.local_frame.translation[0], x, 1e-6);
}

// The position is the antenna's lever arm back from the local origin, and becomes valid only
// when heading, attitude, velocity and the local frame all are.
TEST(Alignment, PositionWaitsForHeadingAndVelocityAndUsesTheAntennaLeverArm) {
    struct Case {
        std::uint8_t source;
        Vector3 expected;
    };
    const Case cases[] = {
        {1, Vector3{-0.5, 0.0, 1.0}},
        {0, Vector3(0)},
        {4, Vector3(0)},
    };
    for (const Case& c : cases) {
        ResetFilter f;
        f.filter.configured.aiding_frames[0].translation[0] = 0.5f;
        f.filter.configured.aiding_frames[0].translation[2] = -1.0f;
        f.filter.current.strapdown.attitude = {Quaternion{}, Vector3(0), true};
        f.filter.live.position_inputs.push_back(gnss_fix(48.137, 11.575, 519.0, c.source));
        f.filter.run_alignment();
        const VectorEstimate3& p = f.filter.current.strapdown.position;
        EXPECT_FALSE(p.valid);  // no heading, no velocity yet
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(p.value[i], c.expected[i], 1e-6);

        set_heading(f.filter.current.strapdown, 0.0, 0.05, true);
        QueuedVector velocity;
        velocity.sample.value = {Vector3{0.5, 0.0, 0.0}, Vector3(0.1), true};
        f.filter.live.velocity_inputs.push_back(velocity);
        f.filter.run_alignment();
        EXPECT_TRUE(f.filter.current.strapdown.velocity.valid);
        EXPECT_TRUE(f.filter.current.strapdown.position.valid);
    }
}

TEST(Alignment, NewestGnssSampleTimesFollowTheSigmas) {
    ResetFilter f;
    QueuedLlh horizontal = gnss_fix(48.0, 11.0, 500.0, 0);
    horizontal.queue_time_ns = 100;
    horizontal.sample.value.sigma[2] = 0.0;
    QueuedLlh full = gnss_fix(48.0, 11.0, 500.0, 0);
    full.queue_time_ns = 50;
    f.filter.live.position_inputs.push_back(full);
    f.filter.live.position_inputs.push_back(horizontal);
    f.filter.run_alignment();
    EXPECT_EQ(f.filter.current.last_horizontal_position_ns, 100);
    EXPECT_EQ(f.filter.current.last_3d_position_ns, 50);
}

// With a pressure source enabled and the height known to better than 2 m, the first pressure
// sample sets the pressure reference and the altitude reference from the solution's height.
// The height sigma is the ECEF z part of the down sigma turned into ECEF: 3 m down at 48°
// north is 2.2 m.
TEST(Alignment, PressureAndAltitudeReferencesFromTheFirstQualifyingSample) {
    struct Case {
        double position_sigma;
        bool enabled;
        bool set;
    };
    const Case cases[] = {{0.5, true, true}, {3.0, true, false}, {0.5, false, false}};
    for (const Case& c : cases) {
        ResetFilter f;
        NavSolution& s = f.filter.current;
        f.filter.configured.pressure1_enabled = c.enabled ? 1 : 0;
        f.filter.configured.sea_level_pressure_hpa = 1013.25;
        f.filter.configured.altitude_offset = 10.0;
        f.filter.configured.pressure_reference_sigma = 10.0;
        f.filter.live.position_inputs.push_back(gnss_fix(48.137, 11.575, 519.0, 0));
        f.filter.run_alignment();  // the local frame at the fix
        reset(s.strapdown, true);
        s.strapdown.position.sigma = Vector3{0.0, 0.0, c.position_sigma};
        QueuedScalar pressure;
        pressure.sample.value = {955.0, 0.1, true};
        f.filter.live.pressure_inputs.push_back(pressure);
        f.filter.initialise_altitude_references();
        EXPECT_EQ(s.pressure_reference.valid, c.set) << c.position_sigma;
        EXPECT_EQ(s.altitude_reference.valid, c.set);
        if (!c.set) continue;
        EXPECT_NEAR(s.pressure_reference.value, 955.0 - 1013.25, 1e-12);
        EXPECT_EQ(s.pressure_reference.sigma, 10.0);
        EXPECT_NEAR(s.altitude_reference.value, 519.0 - 10.0, 1e-6);
        EXPECT_GT(s.altitude_reference.sigma, 0.0);
    }
}

}  // namespace
}  // namespace brantel_dev
