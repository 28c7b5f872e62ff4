#include "sim/sarnex/navigator/strapdown_navigator.h"

#include <gtest/gtest.h>

#include <Eigen/Geometry>
#include <GeographicLib/Geocentric.hpp>
#include <GeographicLib/NormalGravity.hpp>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "sim/sarnex/navigator/local_level.h"
#include "sim/sarnex/navigator/navigation_frame.h"

namespace sarnex {
namespace strapdown_navigator_test {

constexpr double deg = std::numbers::pi / 180.0;
constexpr double earth_rate = 7.292115e-05;
constexpr double dt = 0.01;

using Mat = Eigen::Matrix3d;
using Vec = Eigen::Vector3d;

Mat to_eigen(const std::array<double, 9>& column_major) {
    return Eigen::Map<const Mat>(column_major.data());
}

std::array<double, 9> from_eigen(const Mat& m) {
    std::array<double, 9> out{};
    Eigen::Map<Mat>(out.data()) = m;
    return out;
}

// The navigator with everything it reads beside the bus.
struct Rig {
    StrapdownState state{};
    LocalFrameRecord frame{};
    AlignmentAidRecord aid{};
    NavigatorOutput output{};
    HistoryRecord history{};
    FilterConfiguration config = default_filter_configuration();
    SensorErrorRecord errors{};
    CorrectionRecord correction{};
    FilterStatus status{};
    NavigatorSolution solution{};
    bool invalid = false;
    double time = 1.4e9;

    Rig() { strapdown_initialize(state); }

    // One step with body-axis increments, as recorded (single precision).
    void step(const Vec& dtheta, const Vec& dv) {
        InertialDataBus bus{};
        time += dt;
        bus[bus_time] = time;
        bus[bus_dt] = dt;
        for (int i = 0; i < 3; ++i) {
            bus[bus_angle_increment + i] = static_cast<float>(dtheta[i]);
            bus[bus_velocity_increment + i] = static_cast<float>(dv[i]);
        }
        strapdown_step(state, bus, frame, aid, output, history, config, errors, correction, status,
                       solution, invalid);
    }

    Vec euler() const { return {output[1], output[2], output[3]}; }
};

// A known place and the physics there, from GeographicLib.
struct Place {
    Vec ecef;
    Mat ned_to_ecef;
    Vec gravity_ecef;  // normal gravity (gravitation and centrifugal)
};

Place place(double lat_deg, double lon_deg, double h) {
    const GeographicLib::Geocentric& earth = GeographicLib::Geocentric::WGS84();
    std::vector<double> rotation(9);
    Place p{};
    earth.Forward(lat_deg, lon_deg, h, p.ecef.x(), p.ecef.y(), p.ecef.z(), rotation);
    // GeographicLib's rotation takes ENU to ECEF (row-major); reorder to NED columns.
    Mat enu;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) enu(r, c) = rotation[3 * r + c];
    p.ned_to_ecef.col(0) = enu.col(1);
    p.ned_to_ecef.col(1) = enu.col(0);
    p.ned_to_ecef.col(2) = -enu.col(2);
    double north = 0.0, up = 0.0;
    GeographicLib::NormalGravity::WGS84().Gravity(lat_deg, h, north, up);
    p.gravity_ecef = p.ned_to_ecef * Vec(north, 0.0, -up);
    return p;
}

TEST(StrapdownNavigator, StaticImuAtAKnownPlaceStaysWithinCentimetresOverAMinute) {
    // Given an IMU at rest (level, facing north) at 47°N 8°E, 450 m, whose increments are the
    // true specific force and Earth rate, when the navigator navigates (mode 3) for 60 s,
    // then its position stays within centimetres and its velocity within millimetres a second.
    const Place here = place(47.0, 8.0, 450.0);
    Rig rig;
    rig.frame.valid = 1;
    rig.frame.earth_rate_ecef_radps = {0, 0, earth_rate};
    const double g = normal_gravity(47.0 * deg, 450.0);
    const Vec down = here.ned_to_ecef.col(2);
    rig.frame.gravity_ecef_mps2 = {g * down.x(), g * down.y(), g * down.z()};
    HistoryRecord& r = rig.state.current_record;
    r.time = rig.time;
    r.attitude = from_eigen(here.ned_to_ecef);
    r.position = {here.ecef.x(), here.ecef.y(), here.ecef.z()};
    r.mode = 3;
    r.valid = 1;

    const Mat body_to_ecef = here.ned_to_ecef;
    const Vec dtheta = body_to_ecef.transpose() * Vec(0, 0, earth_rate) * dt;
    const Vec dv = body_to_ecef.transpose() * (-here.gravity_ecef) * dt;
    for (int i = 0; i < 6000; ++i) rig.step(dtheta, dv);

    const Vec position(rig.history.position[0], rig.history.position[1], rig.history.position[2]);
    const Vec velocity(rig.history.velocity[0], rig.history.velocity[1], rig.history.velocity[2]);
    EXPECT_LT((position - here.ecef).norm(), 0.05);
    EXPECT_LT(velocity.norm(), 0.003);
    EXPECT_EQ(rig.history.mode, 3);
    EXPECT_FALSE(rig.invalid);
    // The attitude turns with the Earth: it stays the local NED frame.
    EXPECT_LT((to_eigen(rig.history.attitude) - here.ned_to_ecef).norm(), 1e-6);
    // Output: latitude, longitude, height of the place; NED velocity near zero.
    EXPECT_NEAR(rig.output[23], 47.0, 1e-6);
    EXPECT_NEAR(rig.output[24], 8.0, 1e-6);
    EXPECT_NEAR(rig.output[25], 450.0, 0.05);
}

TEST(StrapdownNavigator, ConstantBodyRateReproducesTheClosedFormRotation) {
    // Given a body turning at a constant rate with no gravity and no Earth rate, when 10 s are
    // integrated, then the attitude is A0·exp(skew(ω)·t).
    Rig rig;
    rig.frame.valid = 1;
    HistoryRecord& r = rig.state.current_record;
    r.position = {6378137.0, 0.0, 0.0};  // the place the navigator holds without an aid
    const Mat a0 = to_eigen(ecef_to_ned_at(r.position)).transpose();
    r.attitude = from_eigen(a0);
    r.mode = 2;
    r.valid = 1;
    const Vec rate(0.1, -0.2, 0.3);
    for (int i = 0; i < 1000; ++i) rig.step(rate * dt, Vec::Zero());
    const double angle = rate.norm() * 10.0;
    const Mat expected = a0 * Eigen::AngleAxisd(angle, rate.normalized()).toRotationMatrix();
    // The float increments carry about 1e-8 relative error: 1e-6 rad over 10 s is ample.
    EXPECT_LT((to_eigen(rig.history.attitude) - expected).norm(), 2e-5);
    const Mat a = to_eigen(rig.history.attitude);
    EXPECT_LT((a * a.transpose() - Mat::Identity()).norm(), 1e-12);
}

// Increments of a static, tilted IMU at the navigator's fallback place (0°N 0°E).
Vec tilted_specific_force(double roll, double pitch) {
    const Mat body_to_ned =
        (Eigen::AngleAxisd(pitch, Vec::UnitY()) * Eigen::AngleAxisd(roll, Vec::UnitX()))
            .toRotationMatrix();
    return body_to_ned.transpose() * Vec(0, 0, -normal_gravity(0.0, 0.0));
}

TEST(StrapdownNavigator, TiltedStaticImuLevelsToItsRollAndPitch) {
    // Given a frame record and a tilted IMU at rest, when more than 1.55 s have passed, then
    // the navigator is levelled (mode 1) with the IMU's roll and pitch and heading 0.
    for (const auto& [roll, pitch] :
         {std::pair{10.0, -5.0}, std::pair{-30.0, 20.0}, std::pair{0.0, 0.0}}) {
        Rig rig;
        rig.frame.valid = 1;
        const Vec dv = tilted_specific_force(roll * deg, pitch * deg) * dt;
        int levelled_at = 0;
        for (int i = 1; i <= 200 && levelled_at == 0; ++i) {
            rig.step(Vec::Zero(), dv);
            if (rig.history.mode == 1) levelled_at = i;
        }
        // The elapsed time counts the first step twice (its copy plus the sum), and the sum of
        // hundredths passes 1.55 s at the 154th step.
        EXPECT_EQ(levelled_at, 154) << roll << " " << pitch;
        rig.step(Vec::Zero(), dv);
        EXPECT_NEAR(rig.euler()[0], roll * deg, 1e-5);
        EXPECT_NEAR(rig.euler()[1], pitch * deg, 1e-5);
        EXPECT_NEAR(rig.euler()[2], 0.0, 1e-9);
    }
}

// Increments of a level vehicle turning at `rate` (rad/s) about its down axis at `speed` (m/s)
// at the navigator's fallback place: gravity and the turn's centripetal acceleration.
struct Turning {
    Vec dtheta, dv;
};
Turning turning(double speed, double rate) {
    const Vec force = tilted_specific_force(0.0, 0.0) + Vec(0.0, speed * rate, 0.0);
    return {Vec(0.0, 0.0, rate) * dt, force * dt};
}

TEST(StrapdownNavigator, LevellingWaitsWhileTheTurnWouldLeanIt) {
    // Given a level vehicle turning from its first step, when 1.55 s have passed, then the
    // navigator levels only where the turn leans the specific force by less than half a degree
    // (speed times turn rate over g), or, while the receivers have given no velocity, where it
    // turns slower than 2 deg/s. At 10 m/s and 11.5 deg/s it levelled 11.5 deg off.
    struct Case {
        double speed_m_s;  // negative: no receiver fix yet
        double rate_deg_s;
        bool levels;
    };
    for (const Case& c : {Case{10.0, 11.5, false}, Case{10.0, 0.25, true}, Case{2.0, 3.0, false},
                          Case{-1.0, 5.0, false}, Case{-1.0, 1.0, true}}) {
        Rig rig;
        rig.frame.valid = 1;
        if (c.speed_m_s >= 0) {
            rig.aid.position_valid = 1;
            rig.aid.position_ecef_m = {6378137.0, 0.0, 0.0};
            rig.aid.velocity_ecef_mps = {0.0, c.speed_m_s, 0.0};
        }
        const Turning t = turning(std::max(c.speed_m_s, 0.0), c.rate_deg_s * deg);
        for (int i = 0; i < 300 && rig.history.mode == 0; ++i) rig.step(t.dtheta, t.dv);
        EXPECT_EQ(rig.history.mode == 1, c.levels) << c.speed_m_s << " m/s " << c.rate_deg_s;
        EXPECT_EQ(rig.state.levelling_waited_for_turn == 0, c.levels);
        if (c.levels) {
            EXPECT_LT(std::fabs(rig.euler()[0]), 0.5 * deg) << c.speed_m_s;
        }
    }
}

// A hull at rest on a swell: roll a sine, pitch a cosine of the same period, heading 0.
Mat rocking_hull(double roll_deg, double pitch_deg, double period_s, double t_s) {
    const double phase = 2.0 * std::numbers::pi * t_s / period_s;
    return (Eigen::AngleAxisd(pitch_deg * deg * std::cos(phase), Vec::UnitY()) *
            Eigen::AngleAxisd(roll_deg * deg * std::sin(phase), Vec::UnitX()))
        .toRotationMatrix();
}

TEST(StrapdownNavigator, ALevellingOnARockingHullIsMarkedAndDoesNotWait) {
    // Given a hull at rest on a swell from its first step, when 1.55 s have passed, then the
    // navigator levels there (a swell does not ease as a turn does), and marks the levelling
    // where its records, a 1-s low-pass, lag the tilt by more than half a degree: on a boat's
    // 8-s sea (9 deg roll, 4 deg pitch) the levelled tilt lies over a degree off the hull's.
    // A long swell and a still hull level within half a degree, unmarked; so does a hull
    // whose roll and pitch the configuration gives (method 2).
    struct Case {
        const char* what;
        double roll_deg, pitch_deg, period_s;
        int method;
        bool marked;
    };
    const Case cases[] = {
        {"a boat's 8-s sea", 9.0, 4.0, 8.0, 0, true},
        {"a short chop", 3.0, 2.0, 3.0, 0, true},
        {"a long, low swell", 1.0, 0.5, 60.0, 0, false},
        {"a still hull", 0.0, 0.0, 8.0, 0, false},
        {"roll and pitch given", 9.0, 4.0, 8.0, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        rig.frame.valid = 1;
        rig.config.heading_alignment_method = c.method;
        const Vec gravity_reaction(0.0, 0.0, -normal_gravity(0.0, 0.0));
        int levelled_at = 0;
        double t = 0.0;
        for (int i = 1; i <= 200 && levelled_at == 0; ++i, t += dt) {
            const Mat before = rocking_hull(c.roll_deg, c.pitch_deg, c.period_s, t);
            const Mat after = rocking_hull(c.roll_deg, c.pitch_deg, c.period_s, t + dt);
            const Mat middle = rocking_hull(c.roll_deg, c.pitch_deg, c.period_s, t + 0.5 * dt);
            const Eigen::AngleAxisd turn(before.transpose() * after);
            rig.step(turn.angle() * turn.axis(), middle.transpose() * gravity_reaction * dt);
            if (rig.history.mode == 1) levelled_at = i;
        }
        EXPECT_EQ(levelled_at, 154);
        EXPECT_EQ(rig.state.levelled_while_rocking, c.marked ? 1 : 0);
        EXPECT_EQ(rig.state.levelling_waited_for_turn, 0);
        if (c.method != 0) continue;
        const Mat truth = rocking_hull(c.roll_deg, c.pitch_deg, c.period_s, t);
        const Mat levelled = (Eigen::AngleAxisd(rig.euler()[1], Vec::UnitY()) *
                              Eigen::AngleAxisd(rig.euler()[0], Vec::UnitX()))
                                 .toRotationMatrix();
        const double tilt_off_deg = std::acos(std::clamp(
                                        (levelled * Vec::UnitZ()).dot(truth * Vec::UnitZ()), -1.0,
                                        1.0)) /
                                    deg;
        if (c.marked)
            EXPECT_GT(tilt_off_deg, 1.0);
        else
            EXPECT_LT(tilt_off_deg, 0.5);
    }
}

// A valid frame and a receiver fix on the equator at 10 m/s east, for the starts in motion.
void aid_at_10_m_s_on_the_equator(Rig& rig) {
    rig.frame.valid = 1;
    rig.aid.position_valid = 1;
    rig.aid.position_ecef_m = {6378137.0, 0.0, 0.0};
    rig.aid.velocity_ecef_mps = {0.0, 10.0, 0.0};
}

TEST(StrapdownNavigator, LevellingInsideATurnWaitsForItToEase) {
    // Given a start at 10 m/s inside an 11.5-deg/s turn, when the vehicle drives straight on
    // after 5 s, then the navigator levels once the records it levels on have let the turn go,
    // within about half a degree of level.
    Rig rig;
    aid_at_10_m_s_on_the_equator(rig);
    const Turning in_turn = turning(10.0, 11.5 * deg);
    const Turning straight = turning(10.0, 0.0);
    for (int i = 0; i < 500; ++i) rig.step(in_turn.dtheta, in_turn.dv);
    ASSERT_EQ(rig.history.mode, 0);
    int straight_steps = 0;
    while (rig.history.mode == 0 && straight_steps < 1000) {
        rig.step(straight.dtheta, straight.dv);
        ++straight_steps;
    }
    ASSERT_EQ(rig.history.mode, 1);
    // The records let the turn go by e^(-t/1 s): some 3.2 s to come under half a degree.
    EXPECT_GT(straight_steps, 250);
    EXPECT_LT(straight_steps, 400);
    rig.step(straight.dtheta, straight.dv);
    EXPECT_LT(std::fabs(rig.euler()[0]), 0.55 * deg);
    EXPECT_EQ(rig.state.levelling_waited_for_turn, 1);
}

TEST(StrapdownNavigator, LevellingAfterABrakeToAStopWaitsForTheRecordsToLetItGo) {
    // Given a level vehicle braking from its first sample and standing from `braking_s` on,
    // its receivers reading it standing (under the rest speed, so no speed change holds the
    // levelling), when the navigator levels, then the tilt lies within about half a degree of
    // level: the records the levelling takes forget the braking by e^(-t/1 s), and it waits for
    // them. A vehicle that stood from the first sample levels at once, as before.
    struct Case {
        const char* name;
        double braking_m_s2;
        double braking_s;
        bool waits;
    };
    const Vec standing = tilted_specific_force(0.0, 0.0) * dt;
    for (const Case& c : {Case{"braked_hard_to_a_stop_1_s_in", 4.0, 1.0, true},
                          Case{"braked_gently_to_a_stop_1.5_s_in", 1.0, 1.5, true},
                          Case{"stood_from_the_first_sample", 0.0, 0.0, false}}) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.frame.valid = 1;
        rig.aid.position_valid = 1;
        rig.aid.position_ecef_m = {6378137.0, 0.0, 0.0};
        rig.aid.velocity_ecef_mps = {0.0, 0.0, 0.0};
        const Vec braking = standing + Vec(-c.braking_m_s2, 0.0, 0.0) * dt;
        int levelled_at = 0;
        for (int i = 1; i <= 1500 && levelled_at == 0; ++i) {
            rig.step(Vec::Zero(), i * dt <= c.braking_s ? braking : standing);
            if (rig.history.mode == 1) levelled_at = i;
        }
        ASSERT_GT(levelled_at, 0);
        EXPECT_EQ(levelled_at > 154, c.waits) << levelled_at;
        EXPECT_EQ(rig.state.levelling_waited_for_settling, c.waits ? 1 : 0);
        rig.step(Vec::Zero(), standing);
        EXPECT_LT(std::fabs(rig.euler()[1]), 0.55 * deg) << rig.euler()[1] / deg << " deg";
        EXPECT_LT(std::fabs(rig.euler()[0]), 0.05 * deg);
    }
}

TEST(StrapdownNavigator, MethodOneTakesTheInitialHeading) {
    // Given a levelled navigator, alignment method 1 and an initial heading of 30°, when the
    // filter reports state 1 without warnings, then the attitude is complete with yaw 30°.
    Rig rig;
    rig.frame.valid = 1;
    rig.config.heading_alignment_method = 1;
    rig.config.initial_heading = 30.0;
    const Vec dv = tilted_specific_force(4.0 * deg, 2.0 * deg) * dt;
    for (int i = 0; i < 160; ++i) rig.step(Vec::Zero(), dv);
    ASSERT_EQ(rig.history.mode, 1);
    rig.status.filter_mode = 1;
    rig.step(Vec::Zero(), dv);
    EXPECT_EQ(rig.history.mode, 2);
    rig.step(Vec::Zero(), dv);
    EXPECT_NEAR(rig.euler()[2], 30.0 * deg, 1e-6);
    EXPECT_NEAR(rig.euler()[0], 4.0 * deg, 1e-4);
    EXPECT_NEAR(rig.euler()[1], 2.0 * deg, 1e-4);
    // Without a position source the navigator stays at mode 2.
    for (int i = 0; i < 10; ++i) rig.step(Vec::Zero(), dv);
    EXPECT_EQ(rig.history.mode, 2);
}

TEST(StrapdownNavigator, MethodOneCarriesTheInitialHeadingAcrossTheLevellingsWait) {
    // Given alignment method 1 with the first sample's heading, 30 deg, a start at 10 m/s inside
    // an 11.5-deg/s turn for 5 s and then straight on, when the levelling has waited for the turn
    // to ease and the filter reports state 1, then the heading is the given one turned on by the
    // 499 steps of turn after the first sample: 87.385 deg, not 30 (57.4 deg off before).
    Rig rig;
    aid_at_10_m_s_on_the_equator(rig);
    rig.config.heading_alignment_method = 1;
    rig.config.initial_heading = 30.0;
    rig.status.filter_mode = 1;
    const Turning in_turn = turning(10.0, 11.5 * deg);
    const Turning straight = turning(10.0, 0.0);
    for (int i = 0; i < 500; ++i) rig.step(in_turn.dtheta, in_turn.dv);
    for (int i = 0; i < 1000 && rig.history.mode < 2; ++i) rig.step(straight.dtheta, straight.dv);
    ASSERT_EQ(rig.history.mode, 2);
    ASSERT_EQ(rig.state.levelling_waited_for_turn, 1);
    rig.step(straight.dtheta, straight.dv);
    EXPECT_NEAR(rig.euler()[2], (30.0 + 499 * 0.115) * deg, 0.05 * deg);
}

TEST(StrapdownNavigator, AligningNavigatorKeepsItsPlaceThroughEpochsWithoutAFix) {
    // Given an aligning navigator whose aid carries a position only every other half second
    // (1-Hz receivers), when an epoch has none, then the position stays at the last fix (and,
    // before levelling, the velocity too) instead of jumping to the fallback point on the
    // equator; before any fix that fallback still holds.
    const Place p = place(47.0, 8.0, 400.0);
    Rig rig;
    rig.frame.valid = 1;
    rig.frame.gravity_ecef_mps2 = {p.gravity_ecef.x(), p.gravity_ecef.y(), p.gravity_ecef.z()};
    const Vec dv = p.ned_to_ecef.transpose() * -p.gravity_ecef * dt;
    rig.step(Vec::Zero(), dv);
    EXPECT_EQ(rig.history.position, (std::array<double, 3>{6378137.0, 0.0, 0.0}));
    rig.aid.position_ecef_m = {p.ecef.x(), p.ecef.y(), p.ecef.z()};
    rig.aid.velocity_ecef_mps = {1.0, 2.0, 3.0};
    for (int i = 0; i < 400; ++i) {
        rig.aid.position_valid = (i / 50) % 2 == 0 ? 1 : 0;
        rig.step(Vec::Zero(), dv);
        ASSERT_EQ(rig.history.position, rig.aid.position_ecef_m) << "step " << i;
        if (rig.history.mode == 0) {
            ASSERT_EQ(rig.history.velocity, rig.aid.velocity_ecef_mps);
        }
    }
    EXPECT_EQ(rig.history.mode, 1);
    EXPECT_NEAR(rig.euler()[0], 0.0, 1e-4);
    EXPECT_NEAR(rig.euler()[1], 0.0, 1e-4);
}

TEST(StrapdownNavigator, AlignmentMethodFourOrMoreNeverStarts) {
    Rig rig;
    rig.frame.valid = 1;
    rig.config.heading_alignment_method = 4;
    for (int i = 0; i < 300; ++i) rig.step(Vec::Zero(), Vec(0, 0, -0.098));
    EXPECT_EQ(rig.history.mode, 0);
    EXPECT_EQ(rig.history.valid, 0);
    EXPECT_EQ(rig.history.time, 0.0);
    EXPECT_EQ(rig.output[4], 1.0);
    EXPECT_EQ(rig.output[8], 1.0);
    EXPECT_EQ(rig.output[12], 1.0);
    EXPECT_EQ(rig.output[17], 0.0);
}

TEST(StrapdownNavigator, VelocityBelowModeThreeWrapsAtOneHundredThousand) {
    // Kept as the device does it: below mode 3 each component is folded by 200000.
    Rig rig;
    rig.frame.valid = 1;
    HistoryRecord& r = rig.state.current_record;
    r.position = {6378137.0, 0.0, 0.0};
    r.attitude = ecef_to_ned_at(r.position);
    r.velocity = {100000.5, -100000.5, 3.0};
    r.mode = 2;
    r.valid = 1;
    rig.step(Vec::Zero(), Vec::Zero());
    EXPECT_DOUBLE_EQ(rig.history.velocity[0], -99999.5);
    EXPECT_DOUBLE_EQ(rig.history.velocity[1], 99999.5);
    EXPECT_DOUBLE_EQ(rig.history.velocity[2], 3.0);
}

TEST(StrapdownNavigator, CorrectionSmoothingTakesPlusFOnTheBodySide) {
    // Given a navigator at rest and a correction that only changes the gyro bias estimate,
    // when the correction is applied (f = 1), then the output attitude carries the body-side
    // rotation twice (once applied, once more through +f), as the device smooths: pinned.
    Rig rig;
    rig.frame.valid = 1;
    HistoryRecord& r = rig.state.current_record;
    r.position = {6378137.0, 0.0, 0.0};
    const Mat a0 = to_eigen(ecef_to_ned_at(r.position)).transpose();
    r.attitude = from_eigen(a0);
    r.mode = 2;
    r.valid = 1;
    r.time = rig.time;
    rig.step(Vec::Zero(), Vec::Zero());
    rig.correction[0] = rig.time - 0.295;  // applied at the next step, age 0.305 s
    rig.errors[4] = 1e-3;                  // new gyro bias estimate about body x
    rig.step(Vec::Zero(), Vec::Zero());
    const double age = 0.305;
    const double body_rotation = age * 1e-3;
    ASSERT_NEAR(rig.state.body_rotation_correction[0], body_rotation, 1e-9);
    ASSERT_EQ(rig.state.steps_since_correction, 0.0);
    // The solution itself turned once; the output shows it turned twice.
    const Mat turned = to_eigen(rig.history.attitude);
    EXPECT_NEAR((a0.transpose() * turned)(2, 1), body_rotation, 1e-9);
    EXPECT_NEAR(rig.euler()[0], 2.0 * body_rotation, 1e-8);
    // A correction is taken once: the same record again adds no rotation, and from the next
    // step the new gyro bias is taken off the increments.
    rig.step(Vec::Zero(), Vec::Zero());
    EXPECT_NEAR((a0.transpose() * to_eigen(rig.history.attitude))(2, 1), body_rotation - dt * 1e-3,
                1e-9);
}

TEST(StrapdownNavigator, CorrectionAppliedOnlyBetweenPointThreeAndPointSixSecondsOld) {
    struct Case {
        double age_at_next_step;
        bool applied;
    };
    // Times near 1.4e9 s resolve to 2.4e-7 s, so the ages keep clear of the bounds.
    for (const Case c :
         {Case{0.2999, false}, Case{0.3001, true}, Case{0.5999, true}, Case{0.6001, false}}) {
        Rig rig;
        rig.correction[0] = rig.time + dt - c.age_at_next_step;
        rig.correction[4] = 1.0;  // position correction, m
        HistoryRecord& r = rig.state.current_record;
        r.mode = 3;
        r.valid = 1;
        rig.frame.valid = 1;
        r.attitude = from_eigen(Mat::Identity());
        r.position = {6378137.0, 0, 0};
        rig.step(Vec::Zero(), Vec::Zero());
        EXPECT_EQ(rig.history.position[0] != 6378137.0, c.applied) << c.age_at_next_step;
    }
}

TEST(StrapdownNavigator, NonFiniteSolutionWritesAZeroBlockAndFlagsTheNavigator) {
    Rig rig;
    HistoryRecord& r = rig.state.current_record;
    r.mode = 3;
    r.valid = 1;
    r.attitude = from_eigen(Mat::Identity());
    r.position = {std::nan(""), 0, 0};
    rig.step(Vec::Zero(), Vec::Zero());
    EXPECT_TRUE(rig.invalid);
    EXPECT_EQ(navigator_output_mode(rig.output), 0);
    EXPECT_EQ(rig.output[0], 0.0);
    EXPECT_EQ(rig.history.mode, 3);  // the record itself is still written
}

TEST(StrapdownNavigator, FirstVibrationIntervalCountsTheFirstIncrementTwice) {
    // Kept as the device does it: the first call starts both sums at the first increments and
    // then adds them again.
    StrapdownState state{};
    double angle = 0.0, velocity = 0.0;
    const std::array<double, 3> a{0.001, 0, 0}, b{0.003, 0, 0}, zero{};
    estimate_vibration(state, a, zero, 0.01, 0.02, 15.0, angle, velocity);
    EXPECT_EQ(angle, 0.0);
    estimate_vibration(state, b, zero, 0.01, 0.02, 15.0, angle, velocity);
    const double k = 6.0 * 0.02 / 15.0;  // 0.008
    const double expected_level = k * std::fabs(0.001 - (2 * 0.001 + 0.003));
    EXPECT_NEAR(state.angle_vibration_level[0], expected_level, 1e-18);
    EXPECT_NEAR(angle, expected_level / std::sqrt(3 * 0.02), 1e-15);
}

TEST(StrapdownNavigator, HalfSecondHoldFeedsTheGnssEngine) {
    Rig rig;
    rig.time = 1.4e9 + 0.2;
    rig.frame.valid = 1;
    rig.status.filter_condition = 1;
    HistoryRecord& r = rig.state.current_record;
    r.position = {6378137.0, 0.0, 0.0};
    r.attitude = ecef_to_ned_at(r.position);
    r.mode = 2;
    r.valid = 1;
    r.attitude = from_eigen(to_eigen(r.attitude).transpose());  // body = NED
    rig.config.antenna_1_lever_arm = {1.0, 0, 0};
    rig.step(Vec::Zero(), Vec::Zero());  // first call crosses a boundary against time 0
    const double held = rig.solution.time_s;
    for (int i = 0; i < 20; ++i) rig.step(Vec::Zero(), Vec::Zero());
    EXPECT_EQ(rig.solution.time_s, held);  // 1.4e9 + 0.41 has not crossed 0.5 yet
    for (int i = 0; i < 10; ++i) rig.step(Vec::Zero(), Vec::Zero());
    EXPECT_GT(rig.solution.time_s, held);
    EXPECT_EQ(rig.solution.dual_antenna_enable, 1);  // filter condition 1
    // Antenna 1 one metre ahead of antenna 2 along body x (north here): the baseline points
    // north, which at 0°N 0°E is ECEF +z.
    EXPECT_NEAR(rig.solution.baseline_ecef_m[2], 1.0, 1e-9);
    rig.status.filter_condition = 2;
    for (int i = 0; i < 50; ++i) rig.step(Vec::Zero(), Vec::Zero());
    EXPECT_EQ(rig.solution.dual_antenna_enable, 0);
}

}  // namespace strapdown_navigator_test
}  // namespace sarnex
