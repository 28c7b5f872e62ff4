#include "sim/navigation/heading_check.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

using namespace Navigation;

constexpr double kDeg = 0.017453292519943295;

// A drive in the level frame: 10 s driving off north at 1 m/s^2, 20 s of a turn at 18 deg/s at
// 10 m/s, then 20 s straight at a steady speed. Velocity and acceleration (north, east) at t.
struct Drive {
    static constexpr double turn_rad_s = 18.0 * kDeg;
    static void at(double t, double v[2], double a[2]) {
        if (t < 10.0) {
            v[0] = t, v[1] = 0, a[0] = 1.0, a[1] = 0;
        } else if (t < 30.0) {
            const double psi = turn_rad_s * (t - 10.0);
            v[0] = 10.0 * std::cos(psi), v[1] = 10.0 * std::sin(psi);
            a[0] = -turn_rad_s * v[1], a[1] = turn_rad_s * v[0];
        } else {
            const double psi = turn_rad_s * 20.0;
            v[0] = 10.0 * std::cos(psi), v[1] = 10.0 * std::sin(psi);
            a[0] = 0, a[1] = 0;
        }
    }
};

struct Seen {
    bool confirmed = false;
    bool contradicted = false;
    bool confirmed_at_end = false;
};

// Feeds the drive from `from_s` to `to_s`: the IMU's force at 100 Hz in a level frame turned
// by the filter's heading error `error_deg` (true minus filter), the receivers' velocity at 2 Hz
// with 5 cm/s of noise claimed as such.
Seen feed(HeadingCheck& check, double from_s, double to_s, double error_deg, std::mt19937& random) {
    std::normal_distribution<double> noise(0.0, 0.05);
    const double c = std::cos(-error_deg * kDeg), s = std::sin(-error_deg * kDeg);
    Seen seen;
    for (int k = static_cast<int>(std::lround(from_s * 100)); k < std::lround(to_s * 100); ++k) {
        const double t = (k + 1) * 0.01;
        double v[2], a[2];
        Drive::at(t - 0.005, v, a);
        check.add_imu(t, Vector3(0.01 * (c * a[0] - s * a[1]), 0.01 * (s * a[0] + c * a[1]), 0));
        if ((k + 1) % 50 != 0) continue;
        Drive::at(t, v, a);
        check.add_velocity(1, t, Vector3(v[0] + noise(random), v[1] + noise(random), 0), 0.05);
        seen.confirmed = seen.confirmed || check.confirmed();
        seen.contradicted = seen.contradicted || check.contradicted();
    }
    seen.confirmed_at_end = check.confirmed();
    return seen;
}

struct TurnCase {
    double error_deg;
    bool confirmed;
};

TEST(HeadingCheck, ConfirmsAHeadingThatTheAccelerationsShowAndNoneFarOff) {
    // An IMU facing backwards or sideways under a heading from the course, a start inside a
    // turn a few degrees off, and a right heading.
    const TurnCase cases[] = {{180.0, false}, {90.0, false}, {-90.0, false}, {8.0, false},
                              {4.0, false},   {0.0, true},   {0.5, true}};
    for (const TurnCase& c : cases) {
        std::mt19937 random(7);
        HeadingCheck check;
        const Seen seen = feed(check, 0.0, 50.0, c.error_deg, random);
        EXPECT_EQ(seen.confirmed, c.confirmed) << c.error_deg << " deg off";
        EXPECT_EQ(seen.contradicted, !c.confirmed) << c.error_deg << " deg off";
        if (c.confirmed) {
            EXPECT_TRUE(seen.confirmed_at_end) << "a straight keeps a confirmation";
        } else {
            EXPECT_GT(std::fabs(check.heading_error_rad() / kDeg), 2.0) << c.error_deg;
        }
    }
}

TEST(HeadingCheck, AStraightAtASteadySpeedNeitherConfirmsNorContradicts) {
    std::mt19937 random(8);
    HeadingCheck check;
    const Seen seen = feed(check, 30.0, 50.0, 90.0, random);
    EXPECT_FALSE(seen.confirmed);
    EXPECT_FALSE(seen.contradicted);
    EXPECT_TRUE(check.stands());
}

TEST(HeadingCheck, AHeadingOnceContradictedIsConfirmedOnlyWhileTheMotionJudgesIt) {
    std::mt19937 random(9);
    HeadingCheck check;
    // A start in motion a few degrees off: contradicted while driving off.
    feed(check, 0.0, 5.0, 0.0, random);
    EXPECT_TRUE(feed(check, 5.0, 15.0, 6.0, random).contradicted);
    EXPECT_FALSE(check.stands());
    // The filter has found the heading by the turn: confirmed there, not through the straight.
    const Seen turn = feed(check, 15.0, 30.0, 0.0, random);
    EXPECT_TRUE(turn.confirmed);
    EXPECT_FALSE(feed(check, 30.0, 50.0, 0.0, random).confirmed_at_end);
    EXPECT_FALSE(check.stands());
    // A new heading starts afresh.
    check.restart();
    EXPECT_FALSE(check.confirmed());
    EXPECT_FALSE(check.contradicted());
    EXPECT_TRUE(check.stands());
}

TEST(HeadingCheck, AHeadingContradictedFarOffNeverStandsAgainUntilANewHeading) {
    std::mt19937 random(10);
    HeadingCheck check;
    EXPECT_TRUE(feed(check, 0.0, 10.0, 90.0, random).contradicted);
    // The filter has found the heading by the turn and the judgements agree again, but what it
    // made of a heading 90 deg off is no measure of its sigmas.
    const Seen turn = feed(check, 10.0, 30.0, 0.0, random);
    EXPECT_FALSE(turn.confirmed);
    EXPECT_FALSE(check.contradicted());
    EXPECT_FALSE(check.stands());
    check.restart();
    EXPECT_TRUE(check.stands());
}

}  // namespace
