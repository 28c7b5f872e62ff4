#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "sim/monitors/levelling_lean.h"
#include "support/seeded_noise.h"

namespace {

using Navigation::levelling_awaits_first_receiver_speed;
using Navigation::ReceiverAccelerationWatch;
using Navigation::speed_change_would_lean_levelling;

using Noise = test_support::SeededNoise;

// Receivers at 2 Hz fed at the IMU's 100 Hz for `seconds`: each epoch's speed held until the
// next, as the builds see them.
ReceiverAccelerationWatch watched(double seconds, double speed_m_s, double acceleration_m_s2,
                                  double noise_m_s = 0.0, unsigned seed = 1) {
    Noise noise(seed);
    ReceiverAccelerationWatch watch;
    double held_m_s = speed_m_s;
    for (int step = 0; step <= static_cast<int>(seconds * 100); ++step) {
        const double t_s = step * 0.01;
        if (step % 50 == 0) held_m_s = speed_m_s + acceleration_m_s2 * t_s + noise_m_s * noise();
        watch.add(t_s, held_m_s);
    }
    return watch;
}

TEST(LevellingLean, TheSlopeOfSteadyReceiversIsTheirAcceleration) {
    // Epochs at 0, 0.5 and 1 s: the slope of a steady braking is the braking, whatever the speed.
    ReceiverAccelerationWatch braking, steady, early;
    for (double t_s : {0.0, 0.5, 1.0}) {
        braking.add(t_s, 15.0 - t_s);
        steady.add(t_s, 15.0);
    }
    early.add(0.0, 15.0);
    early.add(0.5, 14.5);
    EXPECT_NEAR(braking.along_track_acceleration_m_s2(), 1.0, 1e-12);
    EXPECT_NEAR(steady.along_track_acceleration_m_s2(), 0.0, 1e-12);
    // Less than most of a second of speeds tells nothing yet.
    EXPECT_LT(early.along_track_acceleration_m_s2(), 0.0);
    // Held at the IMU's rate between the epochs, the slope of the steps is most of it.
    EXPECT_NEAR(watched(1.0, 15.0, -1.0).along_track_acceleration_m_s2(), 0.85, 0.01);
}

TEST(LevellingLean, ALevellingWaitsWhileTheVehicleBrakesAndNotAtRestOrAtASteadySpeed) {
    EXPECT_TRUE(speed_change_would_lean_levelling(10.0, watched(2.0, 12.0, -1.0)));
    EXPECT_TRUE(speed_change_would_lean_levelling(10.0, watched(2.0, 8.0, 1.0)));
    // 0.3 m/s^2 leans it 1.75 deg, within what the receivers' noise leaves unseen.
    EXPECT_FALSE(speed_change_would_lean_levelling(10.0, watched(2.0, 10.0, 0.3)));
    // Moving, but no second of speeds yet: it waits for them.
    EXPECT_TRUE(speed_change_would_lean_levelling(10.0, watched(0.3, 10.0, 0.0)));
    // At rest, or before any receiver velocity, it levels at once.
    EXPECT_FALSE(speed_change_would_lean_levelling(0.05, ReceiverAccelerationWatch{}));
    EXPECT_FALSE(speed_change_would_lean_levelling(-1.0, ReceiverAccelerationWatch{}));
}

TEST(LevellingLean, ReceiverNoiseAtASteadySpeedDoesNotKeepItWaiting) {
    // 5 cm/s of speed noise at 2 Hz, as the condition matrix's receivers: over 200 seconds of
    // steady driving the slope never passes the allowance, over one second or three.
    struct Span {
        const char* name;
        double span_s;
    };
    for (const Span& span : {Span{"one second", 1.0}, Span{"three seconds", 3.0}}) {
        SCOPED_TRACE(span.name);
        int waits = 0;
        for (unsigned seed = 1; seed <= 200; ++seed)
            waits += speed_change_would_lean_levelling(
                10.0, watched(span.span_s + 0.5, 10.0, 0.0, 0.05, seed), span.span_s);
        EXPECT_LE(waits, 2);
    }
}

TEST(LevellingLean, OverThreeSecondsTheSlopeTellsALeanThatOneSecondsNoiseHides) {
    // 0.3 m/s^2 at the end of a braking leans a levelling 1.75 deg: within the noise of one
    // second's slope, beyond that of three seconds' (0.044 m/s^2 over the lean limit's 0.086).
    EXPECT_FALSE(speed_change_would_lean_levelling(10.0, watched(3.5, 10.0, -0.3)));
    EXPECT_TRUE(speed_change_would_lean_levelling(10.0, watched(3.5, 10.0, -0.3), 3.0));
    // Three seconds of speeds are needed before it levels a moving vehicle on them.
    EXPECT_TRUE(speed_change_would_lean_levelling(10.0, watched(2.0, 10.0, 0.0), 3.0));
    EXPECT_FALSE(speed_change_would_lean_levelling(10.0, watched(3.5, 10.0, 0.0), 3.0));
}

TEST(LevellingLean, ALevellingWaitsForTheReceiversFirstSpeedForTwoSecondsAtMost) {
    // A recording that starts while braking gives the IMU no sign of it: the receivers' first
    // speed decides. Without one (a garage) the levelling goes ahead after two seconds.
    ReceiverAccelerationWatch silent;
    for (int step = 0; step < 200; ++step) silent.add(step * 0.01, -1.0);
    EXPECT_TRUE(levelling_awaits_first_receiver_speed(-1.0, silent));
    silent.add(2.0, -1.0);
    EXPECT_FALSE(levelling_awaits_first_receiver_speed(-1.0, silent));
    // Once a speed has come it no longer waits for one: the other rules judge it.
    ReceiverAccelerationWatch heard;
    heard.add(0.0, -1.0);
    heard.add(0.3, 0.0);
    EXPECT_FALSE(levelling_awaits_first_receiver_speed(0.0, heard));
}

TEST(LevellingLean, ANewAlignmentOnAMovingVehicleWaitsForASpanOfSpeedsEvenUnderTheRestSpeed) {
    // A new alignment after a loss comes back on a vehicle that may just pull away: its first
    // speed, under the rest speed, tells nothing of the acceleration. A start (not known to
    // move) levels on it as a vehicle at rest; a new alignment waits for a second of speeds,
    // and once they show it standing, levels.
    struct Case {
        const char* name;
        ReceiverAccelerationWatch watch;
        double speed_m_s;
        bool known_moving;
        bool waits;
    };
    ReceiverAccelerationWatch first_speed;
    first_speed.add(0.0, 0.2);
    const Case cases[] = {
        {"start on a first speed at rest", first_speed, 0.2, false, false},
        {"new alignment on a first speed", first_speed, 0.2, true, true},
        {"new alignment pulling away", watched(1.2, 0.0, 0.5), 0.45, true, true},
        {"new alignment standing a second", watched(1.2, 0.1, 0.0), 0.1, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(speed_change_would_lean_levelling(c.speed_m_s, c.watch,
                                                    Navigation::levelling_acceleration_span_s,
                                                    true, c.known_moving),
                  c.waits);
    }
}

TEST(LevellingLean, ANewAlignmentWaitsForATurnThatWouldLeanItPastHalfAStartsLimit) {
    // At 8 m/s a mean turn of 0.58 deg/s (the middle of a figure of eight's swing) leans a
    // levelling atan(8 * 0.0101 / 9.80665) = 0.47 deg: within a start's 0.5 deg, past the new
    // alignment's 0.25 deg; on a straight (0.1 deg/s, 0.08 deg) both level.
    constexpr double deg = 0.017453292519943295;
    EXPECT_FALSE(Navigation::turn_would_lean_levelling(8.0, 0.58 * deg));
    EXPECT_TRUE(Navigation::turn_would_lean_levelling(8.0, 0.58 * deg,
                                                      Navigation::realignment_lean_limit_rad));
    EXPECT_FALSE(Navigation::turn_would_lean_levelling(8.0, 0.1 * deg,
                                                       Navigation::realignment_lean_limit_rad));
}

}  // namespace
