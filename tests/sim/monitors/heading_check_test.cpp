#include "sim/monitors/heading_check.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// Hours of gentle driving at 14 m/s: 15 s straight, 10 s turning right at 6 deg/s, 15 s
// straight, 10 s turning back. The turns hold the check's sigma near 1.2 deg, the straights far
// beyond it.
struct GentleDrive {
    static constexpr double speed_m_s = 14.0;
    static constexpr double turn_rad_s = 6.0 * kDeg;
    static void at(double t, double v[2], double a[2]) {
        const double s = std::fmod(t, 50.0);
        double psi = 0, rate = 0;
        if (s < 15.0) {
            psi = 0;
        } else if (s < 25.0) {
            rate = turn_rad_s, psi = turn_rad_s * (s - 15.0);
        } else if (s < 40.0) {
            psi = turn_rad_s * 10.0;
        } else {
            rate = -turn_rad_s, psi = turn_rad_s * (50.0 - s);
        }
        v[0] = speed_m_s * std::cos(psi), v[1] = speed_m_s * std::sin(psi);
        a[0] = -rate * v[1], a[1] = rate * v[0];
    }
};

struct Seen {
    bool confirmed = false;
    bool contradicted = false;
    bool confirmed_at_end = false;
    bool stands_throughout = true;
    bool stood = false;    // at any receiver epoch
    int epochs = 0, standing_epochs = 0;
    double fell_at_s = 0;  // when it first stopped standing
};

// The IMU's forward axis in the level frame: along the track (north at rest) turned by
// `error_rad`.
Vector3 forward_along(const double v[2], double error_rad) {
    const double track = std::hypot(v[0], v[1]) > 0 ? std::atan2(v[1], v[0]) : 0.0;
    return Vector3(std::cos(track - error_rad), std::sin(track - error_rad), 0);
}

// Feeds the drive from `from_s` to `to_s`: the IMU's force at 100 Hz in a level frame turned
// by the filter's heading error `error_deg` (true minus filter), the receivers' velocity at 2 Hz
// with 5 cm/s of noise claimed as such. The IMU's forward axis lies `error_deg` off the track
// too, unless `forward_error_deg` says otherwise (an IMU turned in the vehicle under a heading
// from the course: its forward axis along the track, its force turned).
template <class Motion = Drive>
Seen feed(HeadingCheck& check, double from_s, double to_s, double error_deg, std::mt19937& random,
          double forward_error_deg = NAN) {
    std::normal_distribution<double> noise(0.0, 0.05);
    const double c = std::cos(-error_deg * kDeg), s = std::sin(-error_deg * kDeg);
    const double forward_error_rad =
        (std::isnan(forward_error_deg) ? error_deg : forward_error_deg) * kDeg;
    Seen seen;
    for (int k = static_cast<int>(std::lround(from_s * 100)); k < std::lround(to_s * 100); ++k) {
        const double t = (k + 1) * 0.01;
        double v[2], a[2];
        Motion::at(t - 0.005, v, a);
        check.add_imu(t, Vector3(0.01 * (c * a[0] - s * a[1]), 0.01 * (s * a[0] + c * a[1]), 0),
                      forward_along(v, forward_error_rad));
        if ((k + 1) % 50 != 0) continue;
        Motion::at(t, v, a);
        check.add_velocity(1, t, Vector3(v[0] + noise(random), v[1] + noise(random), 0), 0.05);
        seen.confirmed = seen.confirmed || check.confirmed();
        seen.contradicted = seen.contradicted || check.contradicted();
        seen.fell_at_s = seen.stands_throughout && !check.stands() ? t : seen.fell_at_s;
        seen.stands_throughout = seen.stands_throughout && check.stands();
        seen.stood = seen.stood || check.stands();
        ++seen.epochs;
        seen.standing_epochs += check.stands() ? 1 : 0;
    }
    seen.confirmed_at_end = check.confirmed();
    return seen;
}

struct TurnCase {
    double error_deg;
    bool right;  // within the allowance: confirmed, never contradicted
};

TEST(HeadingCheck, ConfirmsAHeadingThatTheAccelerationsShowAndNoneFarOff) {
    // An IMU facing backwards or sideways under a heading from the course, a start inside a
    // turn a few degrees off, and a right heading. 4 deg off lies within three of the drive-off's
    // sigmas (1.5-1.8 deg) of the allowance, so the drive-off may let it stand; the turn (0.6 deg)
    // contradicts it.
    const TurnCase cases[] = {{180.0, false}, {90.0, false}, {-90.0, false}, {8.0, false},
                              {4.0, false},   {0.0, true},   {0.5, true}};
    for (const TurnCase& c : cases) {
        std::mt19937 random(7);
        HeadingCheck check;
        const Seen seen = feed(check, 0.0, 50.0, c.error_deg, random);
        EXPECT_EQ(seen.contradicted, !c.right) << c.error_deg << " deg off";
        EXPECT_EQ(check.stands(), c.right) << c.error_deg << " deg off";
        if (c.right) {
            EXPECT_TRUE(seen.confirmed) << c.error_deg << " deg off";
            EXPECT_TRUE(seen.confirmed_at_end) << "a straight keeps a confirmation";
        } else {
            EXPECT_GT(std::fabs(check.heading_error_rad() / kDeg), 2.0) << c.error_deg;
        }
        if (std::fabs(c.error_deg) >= 8.0) {
            EXPECT_FALSE(seen.confirmed) << c.error_deg << " deg off";
        }
    }
}

// A heading within the allowance on a long drive: the judgements scatter by the check's own
// sigmas, those of the turns 1.2-1.5 deg, and the angle of a straight's sums of noise reaches 19
// deg at 5.5 deg. None of it may contradict the heading, or one such judgement in hours withholds
// the outputs of every straight after it.
TEST(HeadingCheck, AHeadingWithinTheAllowanceStandsThroughHoursOfNoisyJudgements) {
    struct Case {
        const char* name;
        double error_deg;
    };
    const Case cases[] = {{"right", 0.0}, {"within_the_allowance", 1.5}};
    for (const Case& c : cases) {
        for (const unsigned seed : {11u, 12u, 13u}) {
            std::mt19937 random(seed);
            HeadingCheck check;
            const Seen seen = feed<GentleDrive>(check, 0.0, 7200.0, c.error_deg, random);
            EXPECT_TRUE(seen.confirmed) << c.name << ", seed " << seed;
            EXPECT_FALSE(seen.contradicted) << c.name << ", seed " << seed;
            EXPECT_TRUE(seen.stands_throughout)
                << c.name << ", seed " << seed << ": stopped standing at " << seen.fell_at_s
                << " s";
        }
    }
}

// The gentle drive with the IMU's level force 1 m/s^2 along the track for the half second
// before the first turn ends, a change the receivers do not see (a tilt taken while braking leaks
// gravity so). As the turn leaves the window that change is left to judge the heading: 33 deg
// off at a sigma of 4.5 deg, between the sigmas of the turns and those that judge nothing.
struct GentleDriveWithAnImuChangeUnseenByTheReceivers {
    static constexpr double change_ends_s = 25.0;
    static constexpr double change_m_s2 = 1.0;
    static void at(double t, double v[2], double a[2]) {
        GentleDrive::at(t, v, a);
        if (!(t > change_ends_s - 0.5 && t < change_ends_s)) return;
        const double track_rad = GentleDrive::turn_rad_s * 10.0;
        a[0] += change_m_s2 * std::cos(track_rad);
        a[1] += change_m_s2 * std::sin(track_rad);
    }
};

// Such a judgement's angle is the attitude's, not the receivers' noise: the filter's level frame
// shows a force the vehicle did not feel. The heading stays marked as once contradicted, held on
// the straight after it; once the change has left the window, the turns and the course between
// them judge it right and it stands again. Marking only the judgements that hold the angle to
// the turns' sigmas gave back every straight after it, and on the campaign's braking starts
// roll and pitch beyond three sigma (0033: 444 -> 10,992 valid, all of them).
TEST(HeadingCheck, AnImuChangeTheReceiversDoNotSeeMarksTheHeadingOnceContradicted) {
    using Motion = GentleDriveWithAnImuChangeUnseenByTheReceivers;
    std::mt19937 random(21);
    HeadingCheck check;
    check.trust_a_settled_heading_again();
    feed<Motion>(check, 0.0, 30.0, 0.0, random);
    EXPECT_TRUE(feed<Motion>(check, 30.0, 40.0, 0.0, random).contradicted);
    EXPECT_FALSE(check.stands()) << "stood on the straight after the change";
    feed<Motion>(check, 40.0, 50.0, 0.0, random);
    const Seen after = feed<Motion>(check, 50.0, 600.0, 0.0, random);
    EXPECT_TRUE(after.confirmed) << "the turns judge the heading right";
    EXPECT_TRUE(check.stands());
}

// The gentle drive with the IMU's force in the turns a third larger than the receivers' changes
// (what a level frame the filter took off makes of them), braking at 600 s to a stand. The angle
// of each turn is right; the changes' sizes are not. Trusted again on the angles alone, such a
// heading stood through every straight and stop while the tilt stayed off (the campaign's drive
// 0033, a braking start: 444 -> 10,774 valid, all beyond three sigma in roll or pitch).
struct GentleDriveWithTurnsTheImuShowsLarger {
    static constexpr double imu_share = 1.3;
    static constexpr double brakes_s = 600.0;
    static void at(double t, double v[2], double a[2]) {
        if (t < brakes_s) {
            GentleDrive::at(t, v, a);
            a[0] *= imu_share, a[1] *= imu_share;
            return;
        }
        const double speed = std::max(0.0, GentleDrive::speed_m_s - 2.0 * (t - brakes_s));
        v[0] = speed, v[1] = 0;
        a[0] = speed > 0 ? -2.0 : 0.0, a[1] = 0;
    }
};

TEST(HeadingCheck, ChangesTheReceiversDoNotSeeKeepAHeadingOnceContradictedFromStandingAgain) {
    using Motion = GentleDriveWithTurnsTheImuShowsLarger;
    std::mt19937 random(22);
    HeadingCheck check;
    check.trust_a_settled_heading_again();
    // A start 6 deg off, contradicted by the first turn; the filter has found the heading after.
    EXPECT_TRUE(feed<Motion>(check, 0.0, 25.0, 6.0, random).contradicted);
    const Seen drive = feed<Motion>(check, 25.0, 600.0, 0.0, random);
    EXPECT_TRUE(drive.confirmed) << "the turns judge the heading right by its angle";
    feed<Motion>(check, 600.0, 700.0, 0.0, random);
    EXPECT_FALSE(check.stands()) << "trusted again at the stand";
}

TEST(HeadingCheck, AStraightAtASteadySpeedNeitherConfirmsNorContradicts) {
    std::mt19937 random(8);
    HeadingCheck check;
    const Seen seen = feed(check, 30.0, 50.0, 90.0, random);
    EXPECT_FALSE(seen.confirmed);
    EXPECT_FALSE(seen.contradicted);
    EXPECT_TRUE(check.stands());
}

// The drive, its straight held to 70 s, then braking at 2 m/s^2 to a stand.
struct DriveThenStop {
    static constexpr double brakes_s = 70.0;
    static void at(double t, double v[2], double a[2]) {
        Drive::at(std::min(t, 50.0), v, a);
        if (!(t > brakes_s)) return;
        const double speed = std::max(0.0, 10.0 - 2.0 * (t - brakes_s));
        const double braking = speed > 0 ? 2.0 : 0.0;
        const double north = v[0] / 10.0, east = v[1] / 10.0;
        v[0] = speed * north, v[1] = speed * east;
        a[0] = -braking * north, a[1] = -braking * east;
    }
};

TEST(HeadingCheck, AHeadingOnceContradictedStandsAgainOnceItsJudgementsAgree) {
    std::mt19937 random(9);
    HeadingCheck check;
    check.trust_a_settled_heading_again();
    // A start in motion a few degrees off: contradicted while driving off.
    feed<DriveThenStop>(check, 0.0, 5.0, 0.0, random);
    EXPECT_TRUE(feed<DriveThenStop>(check, 5.0, 15.0, 6.0, random).contradicted);
    EXPECT_FALSE(check.stands());
    // The filter has found the heading by the turn; the course keeps it judged on the straight,
    // and after 30 s of agreement it stands through the stand as well.
    const Seen turn = feed<DriveThenStop>(check, 15.0, 30.0, 0.0, random);
    EXPECT_TRUE(turn.confirmed);
    const Seen after = feed<DriveThenStop>(check, 30.0, 120.0, 0.0, random);
    EXPECT_TRUE(after.stands_throughout) << "stopped standing at " << after.fell_at_s << " s";
    EXPECT_TRUE(check.confirmed());
    // A new heading starts afresh.
    check.restart();
    EXPECT_FALSE(check.confirmed());
    EXPECT_FALSE(check.contradicted());
    EXPECT_TRUE(check.stands());
}

// Without the release (brantel_gnss_ins_dev) the same drive keeps the heading once contradicted
// held wherever no turn judged it within the last seconds: on the straight and at the stand.
TEST(HeadingCheck, AHeadingOnceContradictedStandsOnlyWhileTheMotionJudgesItWithoutTheRelease) {
    std::mt19937 random(9);
    HeadingCheck check;
    feed<DriveThenStop>(check, 0.0, 5.0, 0.0, random);
    EXPECT_TRUE(feed<DriveThenStop>(check, 5.0, 15.0, 6.0, random).contradicted);
    EXPECT_TRUE(feed<DriveThenStop>(check, 15.0, 30.0, 0.0, random).confirmed);
    feed<DriveThenStop>(check, 30.0, 120.0, 0.0, random);
    EXPECT_FALSE(check.stands()) << "stood at the stand with no judgement since the turn";
    // The release survives a new heading where it is asked.
    HeadingCheck trusting;
    trusting.trust_a_settled_heading_again();
    trusting.restart();
    feed<DriveThenStop>(trusting, 0.0, 5.0, 0.0, random);
    EXPECT_TRUE(feed<DriveThenStop>(trusting, 5.0, 15.0, 6.0, random).contradicted);
    feed<DriveThenStop>(trusting, 15.0, 30.0, 0.0, random);
    EXPECT_TRUE(feed<DriveThenStop>(trusting, 30.0, 120.0, 0.0, random).stands_throughout);
}

// An IMU turned 6 deg in the vehicle under a heading from the course: its forward axis lies
// along the track, so the course agrees on every straight, while every turn contradicts it. The
// course keeps only what the turns put within.
TEST(HeadingCheck, TheCourseKeepsNoHeadingThatTheTurnsContradict) {
    std::mt19937 random(14);
    HeadingCheck check;
    check.trust_a_settled_heading_again();
    const Seen seen = feed<GentleDrive>(check, 0.0, 600.0, 6.0, random, 0.0);
    EXPECT_TRUE(seen.contradicted);
    EXPECT_FALSE(check.stands());
    const Seen later = feed<GentleDrive>(check, 600.0, 700.0, 6.0, random, 0.0);
    EXPECT_FALSE(later.confirmed);
    EXPECT_FALSE(later.stood) << "stood on a straight the turns contradict";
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

// A vehicle that drives along north: its speed at t (negative backing) and acceleration.
using Profile = void (*)(double t, double& v, double& a);
void backing_then_forward(double t, double& v, double& a) {
    // Backing off at 2 m/s^2 for 2.5 s, braking through rest and driving off forward to 5 m/s.
    a = t < 2.5 ? -2.0 : t < 7.5 ? 2.0 : 0.0;
    v = t < 2.5 ? -2.0 * t : t < 7.5 ? -5.0 + 2.0 * (t - 2.5) : 5.0;
}
void backing_on(double t, double& v, double& a) {
    a = t < 2.5 ? -2.0 : 0.0;
    v = t < 2.5 ? -2.0 * t : -5.0;
}
void forward_off(double t, double& v, double& a) {
    a = t < 2.5 ? 2.0 : 0.0;
    v = t < 2.5 ? 2.0 * t : 5.0;
}

struct BackingCase {
    const char* name;
    Profile drive;
    double imu_facing;      // +1: the IMU's x axis along the vehicle's, -1 facing backwards
    double filter_heading;  // +1: the filter takes the IMU to face north, -1 south
    bool realigned;         // whether the check calls for a new alignment by the end
};

// A course taken while the vehicle backs points half a turn off its heading, as an IMU facing
// backwards does; only the vehicle passing through rest into forward driving tells them apart.
TEST(HeadingCheck, ACourseTakenBackingCallsForANewAlignmentOnceTheVehicleDrivesForward) {
    const BackingCase cases[] = {
        {"course_taken_backing_then_forward", backing_then_forward, 1.0, -1.0, true},
        {"course_taken_backing_still_backing", backing_on, 1.0, -1.0, false},
        {"imu_facing_backwards_driving_forward", forward_off, -1.0, 1.0, false},
        {"imu_forward_driving_forward", forward_off, 1.0, 1.0, false},
    };
    for (const BackingCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937 random(7);
        std::normal_distribution<double> noise(0.0, 0.05);
        HeadingCheck check;
        bool called_while_backing = false;
        for (int k = 1; k <= 1200; ++k) {
            const double t = k * 0.01;
            double v = 0, a = 0;
            c.drive(t - 0.005, v, a);
            // The IMU's forward force, turned into the level frame by the filter's heading.
            const double force = c.imu_facing * a * c.filter_heading * 0.01;
            check.add_imu(t, Vector3(force, 0.0, 0.0), Vector3(c.filter_heading, 0.0, 0.0));
            if (k % 50 != 0) continue;
            c.drive(t, v, a);
            check.add_velocity(1, t, Vector3(v + noise(random), noise(random), 0.0), 0.05);
            called_while_backing =
                called_while_backing || (v < 0 && check.course_taken_backing_now_forward(2.0));
        }
        EXPECT_FALSE(called_while_backing);
        EXPECT_EQ(check.course_taken_backing_now_forward(2.0), c.realigned);
    }
}

// The course taken at a steady speed, after the vehicle drove off from rest: nothing after it
// judges the heading, so only how the vehicle drove off tells a course taken backing (half a
// turn off) from one taken driving forward. Before the course the filter's heading is anything.
struct DriveOffCase {
    const char* name;
    Profile drive;
    double imu_facing;  // +1: the IMU's x axis along the vehicle's, -1 facing backwards
    double course_taken_s;
    bool stands;  // the course heading may carry the outputs
};

TEST(HeadingCheck, ACourseTakenAfterDrivingOffStandsOnlyWhereTheVehicleDroveForward) {
    const DriveOffCase cases[] = {
        {"backed_off_course_taken_backing", backing_on, 1.0, 9.0, false},
        {"course_taken_as_backing_off_ends", backing_on, 1.0, 2.5, false},
        {"drove_off_forward", forward_off, 1.0, 9.0, true},
        {"course_taken_as_driving_off_ends", forward_off, 1.0, 2.5, true},
        {"backed_stopped_drove_off_forward", backing_then_forward, 1.0, 9.0, true},
        {"imu_facing_backwards_drove_off_forward", forward_off, -1.0, 9.0, false},
    };
    constexpr double unknown_heading_rad = 40.0 * kDeg;
    for (const DriveOffCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937 random(11);
        std::normal_distribution<double> noise(0.0, 0.05);
        HeadingCheck check;
        double filter_heading_rad = unknown_heading_rad;
        for (int k = 1; k <= 1500; ++k) {
            const double t = k * 0.01;
            double v = 0, a = 0;
            if (k == std::lround(c.course_taken_s * 100)) {
                c.drive(t, v, a);
                // The course: the IMU's x axis put along the track.
                filter_heading_rad = v > 0 ? 0.0 : 180.0 * kDeg;
                check.restart();
            }
            c.drive(t - 0.005, v, a);
            const Vector3 forward(std::cos(filter_heading_rad), std::sin(filter_heading_rad), 0);
            check.add_imu(t, forward * (c.imu_facing * a * 0.01), forward);
            if (k % 50 != 0) continue;
            c.drive(t, v, a);
            check.add_velocity(1, t, Vector3(v + noise(random), noise(random), 0.0), 0.05);
        }
        EXPECT_EQ(check.stands(), c.stands);
    }
}

// The IMU's force along its forward axis over the latest steps, against a hand-computed value:
// braking or driving off shows in full whatever the heading, a steady turn's force (across the
// axis) not at all; over a span the steps do not yet reach, nothing.
struct ForwardForceCase {
    const char* name;
    double forward_deg;       // the IMU's forward axis, from north
    double force_north_m_s2;  // the specific force, level frame
    double force_east_m_s2;
    double steps_s;  // how long the steps have come, at 100 Hz
    double expected_m_s2;
};
void PrintTo(const ForwardForceCase& c, std::ostream* out) { *out << c.name; }

class ForwardForce : public ::testing::TestWithParam<ForwardForceCase> {};

TEST_P(ForwardForce, IsTheForceAlongTheForwardAxis) {
    const ForwardForceCase& c = GetParam();
    HeadingCheck check;
    const Vector3 forward{std::cos(c.forward_deg * kDeg), std::sin(c.forward_deg * kDeg), 0.0};
    const double dt = 0.01;
    for (int k = 1; k <= static_cast<int>(std::lround(c.steps_s / dt)); ++k)
        check.add_imu(k * dt, Vector3{c.force_north_m_s2 * dt, c.force_east_m_s2 * dt, 0.0},
                      forward);
    EXPECT_NEAR(check.forward_force_m_s2(0.2), c.expected_m_s2, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ForwardForce,
    ::testing::Values(ForwardForceCase{"braking_facing_north", 0.0, -1.0, 0.0, 1.0, 1.0},
                      ForwardForceCase{"driving_off_facing_east", 90.0, 0.0, 0.8, 1.0, 0.8},
                      ForwardForceCase{"diagonal_half_along", 60.0, 1.0, 0.0, 1.0, 0.5},
                      ForwardForceCase{"steady_turn_across", 0.0, 0.0, 2.0, 1.0, 0.0},
                      ForwardForceCase{"steps_shorter_than_the_span", 0.0, 1.0, 0.0, 0.1, 0.0}),
    [](const ::testing::TestParamInfo<ForwardForceCase>& info) { return info.param.name; });
}  // namespace
