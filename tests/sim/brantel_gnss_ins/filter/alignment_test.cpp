#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "sim/brantel_gnss_ins/support/filter_harness.h"

namespace brantel_gnss_ins {
namespace {

using Navigation::Vector3;
using Navigation::VectorEstimate;

VectorEstimate<double, 3> estimate(const Vector3& value, const Vector3& sigma) {
    VectorEstimate<double, 3> v;
    v.value = value;
    v.sigma = sigma;
    v.valid = true;
    return v;
}

template <typename Ring, typename T>
void queue(Ring& ring, const T& value, std::uint8_t source = 0) {
    Navigation::Sampled<T> sample;
    sample.source_id = source;
    sample.time = Navigation::Timestamp{1000, 0, true};
    sample.value = value;
    NavFilterOrvaneGnssIns::push_vector_sample(ring, 1000, sample);
}

// A filter whose state is levelled (identity attitudes, valid) but has no heading yet.
class Alignment : public ::testing::Test {
  protected:
    Alignment() : filter(testing::make_filter(clock)) {
        NavState& s = filter->solution.state;
        s.time = Navigation::Timestamp{1000, 0, true};
        s.attitude = identity_attitude();
        s.frame_attitude = identity_attitude();
    }
    NavState& state() { return filter->solution.state; }
    double heading() const {
        return NavFilterOrvaneGnssIns::heading_from_attitude(filter->solution.state).heading;
    }

    testing::FixedOffsetClock clock;
    std::unique_ptr<NavFilterOrvaneGnssIns> filter;
};

TEST_F(Alignment, CourseHeadingNeedsMoreThanTheSpeedThreshold) {
    struct Case {
        Vector3 velocity_ned;
        bool headed;
    };
    const Case cases[] = {
        {{1.9, 0.5, 0.2}, false}, {{3.0, 4.0, 0.0}, true}, {{-2.5, -0.1, 0.0}, true}};
    for (const Case& c : cases) {
        filter = testing::make_filter(clock);
        state().time = Navigation::Timestamp{1000, 0, true};
        state().attitude = identity_attitude();
        state().frame_attitude = identity_attitude();
        filter->settings.heading_alignment_selector = 2;
        queue(filter->input.gnss_ned_velocity, estimate(c.velocity_ned, Vector3(0.1)));
        filter->run_alignment();
        EXPECT_EQ(state().heading_valid, c.headed) << c.velocity_ned[0];
        if (c.headed) {
            EXPECT_NEAR(heading(), std::atan2(c.velocity_ned[1], c.velocity_ned[0]), 1e-12);
        }
    }
}

TEST_F(Alignment, InitialHeadingIsTakenInSinglePrecision) {
    filter->settings.initial_heading_given = 1;
    filter->settings.initial_heading = 90.0F;
    filter->run_alignment();
    EXPECT_TRUE(state().heading_valid);
    EXPECT_EQ(heading(), static_cast<double>(static_cast<float>(std::numbers::pi / 2.0)));
}

TEST_F(Alignment, ExternalHeadingComesBeforeTheCourse) {
    filter->settings.heading_alignment_selector = 8 | 2;
    Navigation::Heading external;
    external.heading = -1.2;
    external.valid = true;
    queue(filter->input.heading_inputs, external);
    queue(filter->input.gnss_ned_velocity, estimate({3.0, 4.0, 0.0}, Vector3(0.1)));
    filter->run_alignment();
    EXPECT_NEAR(heading(), -1.2, 1e-12);
}

TEST_F(Alignment, GnssPositionAndVelocityPassTheirAccuracyGates) {
    struct Case {
        const char* name;
        Vector3 ecef_sigma;
        bool llh_available;
        Vector3 velocity_sigma;
        bool position_set;
        bool from_llh;
        bool velocity_set;
    };
    const Case cases[] = {
        {"good ECEF, good velocity", Vector3(5.0), false, Vector3(0.5), true, false, true},
        {"ECEF sigma length 20.8 falls back to LLH", Vector3(12.0), true, Vector3(0.5), true, true,
         true},
        {"ECEF refused, no LLH", Vector3(12.0), false, Vector3(0.5), false, false, false},
        {"velocity variance 1.08 refused", Vector3(5.0), false, Vector3(0.6), true, false, false},
    };
    Navigation::Llh site;
    site.latitude = 0.7;
    site.longitude = 0.3;
    site.height = 100.0;
    site.valid = true;
    const VectorEstimate<double, 3> site_ecef = Navigation::llh_to_ecef(site);
    for (const Case& c : cases) {
        filter = testing::make_filter(clock);
        state().time = Navigation::Timestamp{1000, 0, true};
        state().attitude = identity_attitude();
        state().frame_attitude = identity_attitude();
        filter->settings.initial_heading_given = 1;
        filter->settings.gnss_velocity_enabled = 1;
        Vector3 ecef_value = site_ecef.value;
        if (c.llh_available)
            ecef_value = ecef_value + Vector3{100.0, 0.0, 0.0};  // must not be used
        queue(filter->input.gnss_ecef_position, estimate(ecef_value, c.ecef_sigma), 6);
        if (c.llh_available) {
            Navigation::Llh llh = site;
            llh.sigma = Vector3(2.0);
            queue(filter->input.gnss_llh_position, llh, 6);
        }
        queue(filter->input.gnss_ned_velocity, estimate({1.0, 2.0, 0.5}, c.velocity_sigma), 6);
        filter->run_alignment();
        EXPECT_EQ(state().position.valid, c.position_set) << c.name;
        EXPECT_EQ(state().velocity.valid, c.velocity_set) << c.name;
        if (c.position_set) {
            const VectorEstimate<double, 3> origin =
                NavFilterOrvaneGnssIns::lever_arm_position(state(), state().position);
            EXPECT_LT(Navigation::norm(origin.value - site_ecef.value), c.from_llh ? 1e-6 : 1e-9)
                << c.name;
            // The integration frame is the local NED frame there: body-to-NED is the attitude.
            EXPECT_EQ(state().position.value, Vector3(0.0));
            EXPECT_TRUE(state().frame_attitude.valid);
        }
        if (c.velocity_set) {
            EXPECT_LT(Navigation::norm(state().velocity.value - Vector3{1.0, 2.0, 0.5}), 1e-12)
                << c.name;
            EXPECT_EQ(state().velocity.sigma, Vector3(0.0));
            EXPECT_TRUE(filter->solution.odometer_scale.valid);
        }
    }
}

TEST_F(Alignment, TheAntennaLeverArmIsRemovedFromTheGnssPosition) {
    filter->settings.initial_heading_given = 1;
    filter->settings.initial_heading = 90.0F;  // body x points east
    filter->settings.aiding_frames[5].set_translation(Vector3{2.0, 0.0, -1.0});
    Navigation::Llh site;
    site.latitude = -0.5;
    site.longitude = 2.0;
    site.valid = true;
    const VectorEstimate<double, 3> antenna = Navigation::llh_to_ecef(site);
    queue(filter->input.gnss_ecef_position, estimate(antenna.value, Vector3(1.0)), 6);
    filter->run_alignment();
    ASSERT_TRUE(state().position.valid);
    // The IMU sits 2 m west of and 1 m below the antenna.
    const Navigation::Quaternion ecef_to_ned = Navigation::ecef_to_ned_rotation(antenna).value;
    const Vector3 offset_ned = Navigation::quaternion_rotate(
        ecef_to_ned, NavFilterOrvaneGnssIns::lever_arm_position(state(), state().position).value -
                         antenna.value);
    EXPECT_NEAR(offset_ned[0], 0.0, 1e-6);
    EXPECT_NEAR(offset_ned[1], -2.0, 1e-6);
    EXPECT_NEAR(offset_ned[2], 1.0, 1e-6);
}

TEST(AlignmentLevelling, NeedsMoreThanFifteenHundredthsOfASecondOfRecords) {
    struct Case {
        int records;
        int extra_steps;
        bool levelled;
    };
    // Records of five 10-ms steps; the current delta adds the steps since the last one.
    const Case cases[] = {{1, 3, false}, {3, 1, true}};
    const Vector3 tilted_force = Navigation::quaternion_rotate(
        Navigation::euler_to_quaternion(0.1, -0.05, 0.0).conjugate(), Vector3{0.0, 0.0, -9.81});
    for (const Case& c : cases) {
        testing::FixedOffsetClock clock;
        auto filter = testing::make_filter(clock);
        filter->settings.levelling_enabled = 0;  // collect records without levelling
        const int steps = 1 + c.records * 5 + c.extra_steps;
        for (int k = 1; k <= steps; ++k) {
            testing::run_step(
                *filter, testing::imu_sample(testing::step_time_ns(k), tilted_force, Vector3(0.0)));
        }
        filter->settings.levelling_enabled = 1;
        filter->run_alignment();
        const NavState& s = filter->solution.state;
        EXPECT_EQ(s.attitude.valid, c.levelled) << c.records;
        if (c.levelled) {
            const Vector3 euler =
                Navigation::quaternion_to_euler(product(s.frame_attitude.value, s.attitude.value));
            EXPECT_NEAR(euler[0], 0.1, 1e-12);
            EXPECT_NEAR(euler[1], -0.05, 1e-12);
            EXPECT_NEAR(euler[2], 0.0, 1e-12);
        }
    }
}

// A levelling inside a turn takes the centripetal acceleration for a tilt (10 m/s at 11.4 deg/s:
// 11.5 deg); it waits while the receivers' speed times the turn rate about the vertical would
// lean it beyond half a degree, or, before any receiver velocity, while the records turn faster
// than 2 deg/s. The speed is the one the receivers last vouched for: between epochs no velocity
// sample waits in the filter, and a 1.4-deg/s turn at 10 m/s (a 5-deg/s turn easing) leans it
// 1.4 deg. A vehicle's roll as it banks into the other turn of a figure of eight turns it about
// an axis along its track, which leans nothing.
TEST(AlignmentLevelling, WaitsWhileATurnWouldLeanIt) {
    constexpr double deg = std::numbers::pi / 180.0;
    struct Case {
        const char* name;
        double turn_deg_s;
        double roll_deg_s;  // about the along-track axis
        double speed_m_s;   // negative: no receiver velocity yet
        bool levelled;
    };
    const Case cases[] = {{"turning_before_any_speed", 11.4, 0.0, -1.0, false},
                          {"turning_at_10_m_s", 11.4, 0.0, 10.0, false},
                          {"turning_at_rest", 11.4, 0.0, 0.0, true},
                          {"straight_at_10_m_s", 0.0, 0.0, 10.0, true},
                          {"gentle_turn_at_10_m_s", 0.2, 0.0, 10.0, true},
                          {"slow_turn_before_any_speed", 1.0, 0.0, -1.0, true},
                          {"turn_easing_at_10_m_s", 1.4, 0.0, 10.0, false},
                          {"banking_at_a_swing_at_10_m_s", 0.2, 2.5, 10.0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::FixedOffsetClock clock;
        auto filter = testing::make_filter(clock);
        filter->settings.levelling_enabled = 0;
        const double rate = c.turn_deg_s * deg;
        const Vector3 force{0.0, std::max(c.speed_m_s, 0.0) * rate, -9.81};
        for (int k = 1; k <= 17; ++k) {  // three records of five steps and one step more
            testing::run_step(*filter, testing::imu_sample(testing::step_time_ns(k), force,
                                                           Vector3{c.roll_deg_s * deg, 0.0, rate}));
        }
        if (c.speed_m_s >= 0) {
            // The speed as the receivers vouched for it, the epoch's samples since emptied.
            filter->input.vouched_receiver_speed_m_s = c.speed_m_s;
            // Three seconds of steady speeds before: the vehicle neither speeds up nor slows down.
            const double now_s = static_cast<double>(filter->solution.state.time.ns) * 1e-9;
            for (double back_s : {3.0, 2.5, 2.0, 1.5, 1.0, 0.5})
                filter->levelling_speeds.add(now_s - back_s, c.speed_m_s);
        }
        filter->settings.levelling_enabled = 1;
        filter->run_alignment();
        EXPECT_EQ(filter->solution.state.attitude.valid, c.levelled);
    }
}

// The receivers' speed falling by 1 m/s every second leans the specific force 5.8 deg along the
// track: the levelling waits. So does a braking's end at 0.3 m/s^2 (1.75 deg), which one
// second's slope would not tell from the receivers' noise: this build levels on the lean of a
// moment and judges three seconds of speeds, and the last second's too, which a peak of the speed
// does not hide from it, nor a vehicle still braking under the rest speed. A vehicle at 10 m/s
// whose receivers have given
// less than that waits for them; one at rest levels at once. The speeds are those the receivers
// vouch for, whether or not the clock model places them in time yet.
TEST(AlignmentLevelling, WaitsWhileTheReceiversSpeedChanges) {
    struct Case {
        const char* name;
        double first_m_s, change_m_s_per_s;
        int speeds;  // every 0.5 s, the last one now
        bool levelled;
        std::vector<double> given_m_s = {};  // these speeds instead, every 0.5 s
    };
    const Case cases[] = {{"braking", 13.0, -1.0, 7, false},
                          {"speeding_up", 7.0, 1.0, 7, false},
                          {"braking_ends", 10.9, -0.3, 7, false},
                          {"steady", 10.0, 0.0, 7, true},
                          {"one_second_of_speeds", 10.0, 0.0, 3, false},
                          {"one_speed", 10.0, 0.0, 1, false},
                          {"at_rest", 0.02, 0.0, 1, true},
                          {"standing_with_noise", 0.03, 0.005, 3, true},
                          // Three seconds whose slope is nil: speeding up to a peak, then braking
                          // at 2 m/s^2 for the last second (11.5 deg along the track).
                          {"braking_after_a_peak", 0.0, 0.0, 7, false,
                           {9.0, 10.0, 11.0, 11.5, 11.0, 10.0, 9.0}},
                          // Under the rest speed, still braking at 0.9 m/s^2; then stopped.
                          {"braking_to_rest", 0.0, 0.0, 7, false,
                           {5.0, 4.0, 3.0, 2.0, 1.2, 0.6, 0.3}},
                          {"stopped_after_braking", 0.0, 0.0, 7, true,
                           {3.0, 2.0, 1.0, 0.3, 0.02, 0.02, 0.02}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::FixedOffsetClock clock;
        auto filter = testing::make_filter(clock);
        filter->receiver_speed_expected = true;
        filter->settings.levelling_enabled = 0;
        for (int k = 1; k <= 17; ++k) {
            testing::run_step(
                *filter, testing::imu_sample(testing::step_time_ns(k), Vector3{-0.98, 0.0, -9.76},
                                             Vector3(0.0)));
        }
        const double now_s = static_cast<double>(filter->solution.state.time.ns) * 1e-9;
        double speed_m_s = c.first_m_s;
        for (int i = 0; i < c.speeds; ++i) {
            speed_m_s = c.given_m_s.empty() ? c.first_m_s + c.change_m_s_per_s * 0.5 * i
                                            : c.given_m_s[static_cast<std::size_t>(i)];
            filter->levelling_speeds.add(now_s - 0.5 * (c.speeds - 1 - i) - 1e-3, speed_m_s);
        }
        filter->input.vouched_receiver_speed_m_s = speed_m_s;
        filter->settings.levelling_enabled = 1;
        filter->run_alignment();
        EXPECT_EQ(filter->solution.state.attitude.valid, c.levelled);
    }
}

// A recording that holds receiver velocities: the levelling waits up to 2 s for their first
// speed (a braking vehicle and one at rest give the IMU the same force), then levels without
// it (a garage). A filter fed the IMU alone levels at once, as the device does.
TEST(AlignmentLevelling, WaitsUpToTwoSecondsForTheReceiversFirstSpeed) {
    struct Case {
        const char* name;
        bool speed_expected;
        int steps;  // 10 ms each
        double speed_m_s;
        bool levelled;
    };
    const Case cases[] = {{"no_receivers_recorded", false, 17, -1.0, true},
                          {"waiting_for_the_first_speed", true, 150, -1.0, false},
                          {"none_within_two_seconds", true, 230, -1.0, true},
                          {"the_first_speed_at_rest", true, 17, 0.0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::FixedOffsetClock clock;
        auto filter = testing::make_filter(clock);
        filter->receiver_speed_expected = c.speed_expected;
        filter->input.vouched_receiver_speed_m_s = c.speed_m_s;
        for (int k = 1; k <= c.steps; ++k) {
            testing::run_step(*filter, testing::imu_sample(testing::step_time_ns(k),
                                                           Vector3{0.0, 0.0, -9.81}, Vector3(0.0)));
        }
        EXPECT_EQ(filter->solution.state.attitude.valid, c.levelled);
    }
}

TEST(AlignmentBiases, BiasesAndClockDriftStartFromWhatIsKnown) {
    testing::FixedOffsetClock clock;
    auto filter = testing::make_filter(clock);
    filter->solution.state.gyro_bias.valid = false;
    filter->solution.state.accel_bias.valid = false;
    ReceiverClockSample clock_sample;
    clock_sample.value.value = Navigation::Matrix<double, 2, 1>{1e-3, 2e-8};
    clock_sample.value.valid = true;
    filter->input.clock_drift_inputs.push_back({0, clock_sample});
    filter->settings.aiding_frames[8].error_tracking = 1;
    filter->run_alignment();
    EXPECT_TRUE(filter->solution.state.gyro_bias.valid);
    EXPECT_TRUE(filter->solution.state.accel_bias.valid);
    EXPECT_EQ(filter->solution.clock_drift.value, 2e-8);
    EXPECT_TRUE(filter->solution.clock_drift.valid);
    EXPECT_TRUE(filter->solution.frame_poses[8].tracked);
    EXPECT_FALSE(filter->solution.frame_poses[9].tracked);
}

}  // namespace
}  // namespace brantel_gnss_ins

namespace brantel_gnss_ins {
namespace {

TEST_F(Alignment, NonFiniteGnssSamplesDoNotAnchorTheFrame) {
    filter->settings.initial_heading_given = 1;
    filter->settings.gnss_velocity_enabled = 1;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    queue(filter->input.gnss_ecef_position, estimate({nan, 1.0, 2.0}, Vector3(1.0)), 6);
    filter->run_alignment();
    EXPECT_FALSE(state().position.valid);
    EXPECT_FALSE(state().frame_to_ecef.valid);

    Navigation::Llh site;
    site.latitude = 0.2;
    site.valid = true;
    queue(filter->input.gnss_ecef_position, Navigation::llh_to_ecef(site), 6);
    queue(filter->input.gnss_ned_velocity, estimate({nan, 0.0, 0.0}, Vector3(0.1)), 6);
    filter->run_alignment();
    EXPECT_TRUE(state().position.valid);
    EXPECT_FALSE(state().velocity.valid);
}

}  // namespace
}  // namespace brantel_gnss_ins

namespace brantel_gnss_ins {
namespace {

TEST_F(Alignment, MagnetometerHeadingFromTheLevelledField) {
    filter->settings.heading_alignment_selector = 4;
    state().attitude.value = Navigation::euler_to_quaternion(0.1, -0.05, 0.0);
    // A field pointing north and down, seen by a body headed 0.7 rad with that roll and pitch.
    const Navigation::Quaternion truth = Navigation::euler_to_quaternion(0.1, -0.05, 0.7);
    const Vector3 field_body = Navigation::rotate_by_conjugate(truth, Vector3{0.2, 0.0, 0.4});
    queue(filter->input.magnetometer_inputs[0], estimate(field_body, Vector3(0.001)));
    filter->run_alignment();
    ASSERT_TRUE(state().heading_valid);
    EXPECT_NEAR(heading(), 0.7, 1e-12);
}

TEST_F(Alignment, AHeadingResetRequestTurnsToTheResetValueOnce) {
    filter->settings.initial_heading_given = 1;
    filter->settings.initial_heading = 10.0F;
    filter->run_alignment();
    filter->settings.heading_reset_value = -1.0;
    filter->heading_reset_requested = true;
    filter->run_alignment();
    EXPECT_NEAR(heading(), -1.0, 1e-12);
    EXPECT_FALSE(filter->heading_reset_requested);
}

TEST_F(Alignment, PressureBiasStartsFromTheBarometricModelAtTheAlignedHeight) {
    filter->settings.initial_heading_given = 1;
    Navigation::Llh site;
    site.latitude = 0.6;
    site.height = 100.0;
    site.valid = true;
    queue(filter->input.gnss_ecef_position, Navigation::llh_to_ecef(site), 6);
    ScalarEstimate pressure;
    pressure.value = 1010.0;
    pressure.valid = true;
    queue(filter->input.pressure_inputs[0], pressure);
    filter->run_alignment();
    const double k = std::exp(-100.0 / 8431.0);
    ASSERT_TRUE(filter->solution.pressure_bias.valid);
    EXPECT_NEAR(filter->solution.pressure_bias.value, (1010.0 - 1013.25 * k) / k, 1e-6);
    EXPECT_EQ(filter->solution.pressure_bias.sigma, 0.1);
    EXPECT_TRUE(filter->solution.pressure_scale_height.valid);
}

}  // namespace
}  // namespace brantel_gnss_ins
