// A vehicle the receivers saw stand, then without them: the solution's drift from that point
// against its sigma, with the IMU showing the vehicle still, driving off or turning on the spot.
#include "sim/monitors/standing_drift.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using Navigation::StandingDrift;
using Navigation::Vector3;
using Geodetic = StandingDrift::Geodetic;

constexpr double equatorial_radius_m = 6378137.0;
const double standing_latitude_rad = 47.0 * 3.14159265358979323846 / 180.0;
const double standing_longitude_rad = 8.5 * 3.14159265358979323846 / 180.0;
constexpr double standing_height_m = 410.0;

// The point north, east and down (m) of where the vehicle stands.
Geodetic standing_offset(const Vector3& ned_m) {
    const double latitude = standing_latitude_rad + ned_m[0] / equatorial_radius_m;
    return {latitude,
            standing_longitude_rad + ned_m[1] / (equatorial_radius_m * std::cos(latitude)),
            standing_height_m - ned_m[2]};
}

constexpr double standing_imu_dt_s = 0.01;
const Vector3 standing_force{0.0, 0.0, -9.81};

// IMU steps at 100 Hz over [from_s, to_s) with the given specific force and angular rate.
void standing_imu(StandingDrift& d, double from_s, double to_s, const Vector3& force,
                  const Vector3& rate) {
    for (double t = from_s + standing_imu_dt_s; t <= to_s + 1e-9; t += standing_imu_dt_s)
        d.imu_step(t, force, rate, standing_imu_dt_s);
}

// Stands from 0 s, the receivers' last epoch at 10 s at a speed of `receiver_speed_m_s`, the
// solution then at the origin with a one-sigma of 0.1 m on each axis.
StandingDrift seen_standing(double receiver_speed_m_s) {
    StandingDrift d;
    standing_imu(d, 0.0, 10.0, standing_force, Vector3(0.0));
    d.receiver_position(10.0);
    d.output(10.0, receiver_speed_m_s, standing_offset(Vector3(0.0)), Vector3(0.1));
    return d;
}

struct StandingCase {
    const char* name;
    double receiver_speed_m_s;
    Vector3 force_after;  // the IMU's specific force from 12 s on
    Vector3 rate_after;   // rad/s
    Vector3 drift_m;      // where the solution stands at 100 s
    Vector3 sigma_m;      // its one-sigma then
    bool flagged;
};

std::string standing_case_name(const testing::TestParamInfo<StandingCase>& info) {
    return info.param.name;
}

class StandingDriftCase : public testing::TestWithParam<StandingCase> {};

// The bound on an axis is three of its sigma now less the sigma at the receivers' last epoch:
// 3 * 2.0 - 0.1 = 5.9 m.
TEST_P(StandingDriftCase, FlagsADriftBeyondTheSigmaOnlyWhileTheVehicleStands) {
    const StandingCase& c = GetParam();
    StandingDrift d = seen_standing(c.receiver_speed_m_s);
    standing_imu(d, 10.0, 12.0, standing_force, Vector3(0.0));
    standing_imu(d, 12.0, 100.0, c.force_after, c.rate_after);
    d.output(100.0, -1.0, standing_offset(c.drift_m), c.sigma_m);
    EXPECT_EQ(d.drifted(standing_offset(c.drift_m), c.sigma_m), c.flagged);
}

INSTANTIATE_TEST_SUITE_P(Stops, StandingDriftCase,
                         testing::Values(StandingCase{"height_run_off_standing",
                                                      0.05,
                                                      standing_force,
                                                      Vector3(0.0),
                                                      {0.0, 0.0, 6.0},
                                                      Vector3(2.0),
                                                      true},
                                         StandingCase{"east_run_off_standing",
                                                      0.05,
                                                      standing_force,
                                                      Vector3(0.0),
                                                      {0.0, -6.0, 0.0},
                                                      Vector3(2.0),
                                                      true},
                                         StandingCase{"within_three_sigmas_less_the_first",
                                                      0.05,
                                                      standing_force,
                                                      Vector3(0.0),
                                                      {5.8, -5.8, 5.8},
                                                      Vector3(2.0),
                                                      false},
                                         StandingCase{"receivers_saw_it_moving",
                                                      0.5,
                                                      standing_force,
                                                      Vector3(0.0),
                                                      {0.0, 0.0, 6.0},
                                                      Vector3(2.0),
                                                      false},
                                         StandingCase{"drove_off",
                                                      0.05,
                                                      {1.0, 0.0, -9.81},
                                                      Vector3(0.0),
                                                      {0.0, 0.0, 6.0},
                                                      Vector3(2.0),
                                                      false},
                                         StandingCase{"turned_on_the_spot",
                                                      0.05,
                                                      standing_force,
                                                      {0.0, 0.0, 0.1},
                                                      {0.0, 0.0, 6.0},
                                                      Vector3(2.0),
                                                      false}),
                         standing_case_name);

// Receivers under the rest speed may see a vehicle still braking: the IMU's standing is what
// follows, not the braking's last second (taken as the standing, the end of the braking would
// read as driving off and nothing would be judged through the stop).
TEST(StandingDrift, TheStandingStartsAfterTheBrakingTheReceiversSawEnd) {
    StandingDrift d;
    standing_imu(d, 0.0, 10.0, {-1.3, 0.0, -9.81}, Vector3(0.0));
    d.receiver_position(10.0);
    d.output(10.0, 0.06, standing_offset(Vector3(0.0)), Vector3(0.1));
    standing_imu(d, 10.0, 10.2, {-1.3, 0.0, -9.81}, Vector3(0.0));
    standing_imu(d, 10.2, 100.0, standing_force, Vector3(0.0));
    EXPECT_TRUE(d.standing());
    EXPECT_TRUE(d.drifted(standing_offset({0.0, 0.0, 6.0}), Vector3(2.0)));
}

// Once the receivers are back and see the vehicle moving, an earlier standing judges nothing.
TEST(StandingDrift, ReceiversSeeingTheVehicleMoveEndTheStanding) {
    StandingDrift d = seen_standing(0.05);
    standing_imu(d, 10.0, 50.0, standing_force, Vector3(0.0));
    d.receiver_position(50.0);
    d.output(50.0, 3.0, standing_offset({0.0, 0.0, 6.0}), Vector3(2.0));
    EXPECT_FALSE(d.standing());
    EXPECT_FALSE(d.drifted(standing_offset({0.0, 0.0, 60.0}), Vector3(2.0)));
}

// On the antimeridian at the equator a metre east is 1/6378137 rad of longitude, whichever side
// of 180 deg each point lies.
TEST(StandingDrift, ADriftAcrossTheAntimeridianIsItsMetres) {
    const double pi = 3.14159265358979323846;
    const double metre_rad = 1.0 / equatorial_radius_m;
    const Geodetic west_of_it{0.0, pi - metre_rad, 0.0};
    const Geodetic east_of_it{0.0, -pi + metre_rad, -3.0};
    const Vector3 drift = StandingDrift::drift_ned_m(west_of_it, east_of_it);
    EXPECT_NEAR(drift[0], 0.0, 1e-9);
    EXPECT_NEAR(drift[1], 2.0, 1e-6);
    EXPECT_NEAR(drift[2], 3.0, 1e-9);
}

// The yaw at rest: the vertical Earth rate the strapdown leaves out, less the share the gyro-bias
// estimate has taken up (its variance now over the one before aiding), over the time stood,
// against two yaw one-sigmas. Before aiding the estimate's sigma about down is 1e-4 rad/s.
constexpr double degree_rad = 3.14159265358979323846 / 180.0;
constexpr double bias_sigma_before_aiding_rad_s = 1e-4;

struct YawCase {
    const char* name;
    double latitude_deg;
    double bias_sigma_rad_s;  // the estimate's one-sigma about down while it stands
    double stood_s;           // since the receivers' first rest speed at 10 s
    Vector3 force_after;      // the IMU's specific force from 12 s on
    bool flagged;
};

std::string yaw_case_name(const testing::TestParamInfo<YawCase>& info) { return info.param.name; }

class StandingYawCase : public testing::TestWithParam<YawCase> {};

// The receivers' epoch at `time_s`: their speed, the solution where the vehicle stands.
void receivers_see(StandingDrift& d, double time_s, double speed_m_s) {
    d.receiver_position(time_s);
    d.output(time_s, speed_m_s, standing_offset(Vector3(0.0)), Vector3(0.1));
}

// A vehicle standing from the start at `latitude_rad`, the gyro-bias estimate not yet aided,
// whose receivers first vouch for the rest at 10 s.
void stand_seen_at_10_s(StandingDrift& d, double latitude_rad) {
    d.heading({0.0, latitude_rad, bias_sigma_before_aiding_rad_s, 5.0 * degree_rad});
    standing_imu(d, 0.0, 10.0, standing_force, Vector3(0.0));
    receivers_see(d, 10.0, 0.05);
}

// At 51 deg the whole rate turns the yaw 7.292e-5 * 0.7771 * 600 s = 0.0340 rad (1.95 deg) in
// ten minutes, beyond two one-sigmas of 0.83 deg (1.66 deg); in eight minutes 1.56 deg, within.
TEST_P(StandingYawCase, FlagsTheYawOnceTheRateLeftOutgrowsTwoSigmas) {
    const YawCase& c = GetParam();
    const double yaw_sigma_rad = 0.83 * degree_rad;
    const double latitude_rad = c.latitude_deg * degree_rad;
    StandingDrift d;
    stand_seen_at_10_s(d, latitude_rad);
    standing_imu(d, 10.0, 12.0, standing_force, Vector3(0.0));
    standing_imu(d, 12.0, 10.0 + c.stood_s, c.force_after, Vector3(0.0));
    d.heading({10.0 + c.stood_s, latitude_rad, c.bias_sigma_rad_s, yaw_sigma_rad});
    EXPECT_EQ(d.yaw_drifted(), c.flagged);
}

INSTANTIATE_TEST_SUITE_P(
    Stops, StandingYawCase,
    testing::Values(
        YawCase{"rate_left_ten_minutes_at_51_north", 51.0, 1e-4, 600.0, standing_force, true},
        YawCase{"rate_left_eight_minutes_within_two_sigmas", 51.0, 1e-4, 480.0, standing_force,
                false},
        YawCase{"rate_left_ten_minutes_at_51_south", -51.0, 1e-4, 600.0, standing_force, true},
        // A third of the sigma: a ninth of the rate left, 0.22 deg in ten minutes.
        YawCase{"bias_estimate_took_the_rate_up", 51.0, 3.3e-5, 600.0, standing_force, false},
        YawCase{"on_the_equator", 0.0, 1e-4, 600.0, standing_force, false},
        YawCase{"drove_off", 51.0, 1e-4, 600.0, {1.0, 0.0, -9.81}, false}),
    yaw_case_name);

// A receiver speed over the rest speed in their noise, the IMU still, does not start the stop's
// clock afresh: the yaw has turned since the vehicle came to stand.
TEST(StandingDrift, ReceiverSpeedNoiseAtRestKeepsTheYawsClock) {
    const double latitude_rad = 51.0 * degree_rad;
    StandingDrift d;
    stand_seen_at_10_s(d, latitude_rad);
    standing_imu(d, 10.0, 500.0, standing_force, Vector3(0.0));
    receivers_see(d, 500.0, 0.15);
    receivers_see(d, 501.0, 0.05);
    standing_imu(d, 500.0, 610.0, standing_force, Vector3(0.0));
    d.heading({610.0, latitude_rad, bias_sigma_before_aiding_rad_s, 0.83 * degree_rad});
    EXPECT_TRUE(d.yaw_drifted());
}

// Receivers at 2 Hz vouch for the rest at every epoch, each restarting the IMU's reference, so
// the IMU never shows the drive-off; a vehicle then driving straight at a steady 10 m/s shows the
// standing's force. Its receivers' speed ends the stop's clock: the rate left over the drive is
// not the yaw's (the condition matrix's far north drive lost a second of attitude so).
TEST(StandingDrift, ReceiversSeeingTheVehicleDriveEndTheYawsClock) {
    const double latitude_rad = 51.0 * degree_rad;
    StandingDrift d;
    d.heading({0.0, latitude_rad, bias_sigma_before_aiding_rad_s, 5.0 * degree_rad});
    for (double t = 10.0; t < 40.0; t += 0.5) {
        standing_imu(d, t - 0.5, t, standing_force, Vector3(0.0));
        receivers_see(d, t, 0.05);
    }
    for (double t = 40.0; t < 620.0; t += 0.5) {
        standing_imu(d, t - 0.5, t, standing_force, Vector3(0.0));
        receivers_see(d, t, 10.0);
    }
    d.heading({620.0, latitude_rad, bias_sigma_before_aiding_rad_s, 0.83 * degree_rad});
    EXPECT_FALSE(d.yaw_drifted());
}

// The yaw the solution turns while the vehicle stands, receivers on: on the equator, where the
// Earth rate's vertical part is nil and the rule's share of it gives nothing, a gyro bias the
// estimate holds off turns the yaw at a steady rate, its sigma growing from 0.2 deg at the stand
// to 0.5 deg after ten minutes. The stand's yaw turns beyond three sigmas less the stand's one
// (1.3 deg) or stays within; a vehicle turning on the spot, an update that sees the heading (its
// sigma under the stand's) and a turn as the vehicle drives off are not the yaw's error. A yaw the
// build's own checks hold back (the filter still settling after a heading from the course) is no
// stand's yaw: the turn counts from the first one they let out.
struct TurnedYawCase {
    const char* name;
    double turned_deg;           // the solution's yaw from the stand at 10 s to 610 s
    double imu_down_rate_rad_s;  // the IMU's rate about down while it stands
    double update_at_s;          // an update that sees the heading 1.5 deg back, or never
    bool drives_off_turning;     // the last second a turn of 5 deg at 2 m/s
    bool flagged;
    double vouched_from_s = 0.0;  // the build's checks let the heading out from then on
};

std::string turned_yaw_case_name(const testing::TestParamInfo<TurnedYawCase>& info) {
    return info.param.name;
}

class StandingTurnedYawCase : public testing::TestWithParam<TurnedYawCase> {};

TEST_P(StandingTurnedYawCase, FlagsTheYawTurnedAtTheStandBeyondItsSigma) {
    const TurnedYawCase& c = GetParam();
    constexpr double stand_s = 10.0, end_s = 610.0, output_s = 0.1;
    StandingDrift d;
    standing_imu(d, 0.0, stand_s, standing_force, Vector3(0.0));
    for (double t = stand_s; t <= end_s + 1e-9; t += output_s) {
        const double stood = (t - stand_s) / (end_s - stand_s);
        const bool driving_off = c.drives_off_turning && t > end_s - 1.0;
        double yaw_deg = c.turned_deg * stood;
        double sigma_deg = 0.2 + 0.3 * stood;
        if (t >= c.update_at_s) {
            yaw_deg = -1.5;
            sigma_deg = 0.15;
        }
        if (driving_off) yaw_deg += 5.0 * (t - (end_s - 1.0));
        const Vector3 rate{0.0, 0.0, driving_off ? 0.09 : c.imu_down_rate_rad_s};
        standing_imu(d, t - output_s, t, driving_off ? Vector3{2.0, 0.0, -9.81} : standing_force,
                     rate);
        const bool epoch = std::fmod(t - stand_s + 1e-9, 0.5) < 1e-6;
        if (epoch) d.receiver_position(t);
        d.output(t, epoch ? (driving_off ? 2.0 : 0.05) : -1.0, standing_offset(Vector3(0.0)),
                 Vector3(0.1));
        d.heading({t, 0.0, 1e-4, sigma_deg * degree_rad, yaw_deg * degree_rad,
                   t >= c.vouched_from_s});
    }
    EXPECT_EQ(d.yaw_drifted(), c.flagged);
}

INSTANTIATE_TEST_SUITE_P(
    Stops, StandingTurnedYawCase,
    testing::Values(TurnedYawCase{"bias_held_off_turns_it_beyond", 1.5, 0.0, 1e300, false, true},
                    TurnedYawCase{"turned_within_three_sigmas", 1.1, 0.0, 1e300, false, false},
                    TurnedYawCase{"turned_backwards_beyond", -1.5, 0.0, 1e300, false, true},
                    TurnedYawCase{"vehicle_turning_on_the_spot", 171.9, 0.005, 1e300, false, false},
                    TurnedYawCase{"an_update_saw_the_heading", 1.5, 0.0, 600.0, false, false},
                    TurnedYawCase{"drives_off_turning", 1.1, 0.0, 1e300, true, false},
                    TurnedYawCase{"held_back_while_it_turned", 1.5, 0.0, 1e300, false, false,
                                  410.0},
                    TurnedYawCase{"turned_beyond_once_let_out", 4.0, 0.0, 1e300, false, true,
                                  410.0}),
    turned_yaw_case_name);

// A recorder gap of 4.4 s from 386 s of a stand, its receivers at 5 Hz: the bridge across it is a
// straight line between two noisy edge samples that turns the IMU 0.0021 rad/s about down, and
// the yaw with it, 0.54 deg off, its sigma 0.075 deg. The filter then brings the yaw back past the
// truth, to 0.27 deg the other side at 0.15 deg by 990 s. Judged from the stand's yaw before the
// gap: the jump lies beyond three sigmas less the stand's one (0.54 > 3 * 0.08 - 0.075 deg), the
// way back within (0.27 < 3 * 0.15 - 0.075 = 0.375 deg). Taken afresh after the bridge, the way
// back would count as a turn of 0.81 deg.
struct BridgedYawCase {
    const char* name;
    double judged_at_s;
    bool flagged;
};

std::string bridged_yaw_case_name(const testing::TestParamInfo<BridgedYawCase>& info) {
    return info.param.name;
}

class StandingBridgedYawCase : public testing::TestWithParam<BridgedYawCase> {};

TEST_P(StandingBridgedYawCase, AGapsBridgeAtRestKeepsTheStandsYaw) {
    const BridgedYawCase& c = GetParam();
    constexpr double stand_s = 10.0, gap_from_s = 386.0, gap_to_s = 390.4, back_s = 990.0;
    constexpr double output_s = 0.2, bridge_rate_rad_s = 0.0021;
    constexpr double jump_deg = bridge_rate_rad_s * (gap_to_s - gap_from_s) / degree_rad;
    StandingDrift d;
    standing_imu(d, 0.0, stand_s, standing_force, Vector3(0.0));
    for (double t = stand_s + output_s; t <= c.judged_at_s + 1e-9; t += output_s) {
        const bool in_gap = t > gap_from_s && t <= gap_to_s + 1e-9;
        double yaw_deg = 0.0, sigma_deg = 0.075;
        if (t > gap_from_s) {
            const double into = std::fmin(t, gap_to_s) - gap_from_s;
            const double back = std::fmax(0.0, t - gap_to_s) / (back_s - gap_to_s);
            yaw_deg = jump_deg * into / (gap_to_s - gap_from_s) - (jump_deg + 0.27) * back;
            sigma_deg = 0.08 + 0.07 * back;
        }
        standing_imu(d, t - output_s, t, standing_force,
                     {0.0, 0.0, in_gap ? bridge_rate_rad_s : 0.0});
        if (!in_gap) d.receiver_position(t);
        d.output(t, in_gap ? -1.0 : 0.03, standing_offset(Vector3(0.0)), Vector3(0.1));
        d.heading({t, 0.0, 1e-4, sigma_deg * degree_rad, yaw_deg * degree_rad});
    }
    EXPECT_EQ(d.yaw_drifted(), c.flagged)
        << "turned " << d.turned_while_standing_rad() / degree_rad << " deg";
}

INSTANTIATE_TEST_SUITE_P(
    Stops, StandingBridgedYawCase,
    testing::Values(BridgedYawCase{"before_the_gap", 385.0, false},
                    BridgedYawCase{"the_bridges_jump", 400.0, true},
                    BridgedYawCase{"brought_back_past_the_truth", 990.0, false}),
    bridged_yaw_case_name);

// The receivers fall silent at 10 s while the vehicle still brakes (at 2 m/s), and it stands
// from 11 s. Where the IMU shows it steady and the solution stands under the rest speed, the
// drift is judged from where the solution stood then, until the IMU shows it move; a solution
// still moving anchors nothing.
struct UnseenCase {
    const char* name;
    double solution_speed_m_s;  // the solution's speed at the outputs from 13 s on
    Vector3 force_after;        // the IMU's specific force from 11 s on
    bool flagged;
    double yaw_rate_after_rad_s = 0.0;  // from 13 s on
};

std::string unseen_case_name(const testing::TestParamInfo<UnseenCase>& info) {
    return info.param.name;
}

class StoodUnseenCase : public testing::TestWithParam<UnseenCase> {};

TEST_P(StoodUnseenCase, JudgesTheDriftFromWhereTheSolutionCameToStand) {
    const UnseenCase& c = GetParam();
    StandingDrift d;
    standing_imu(d, 0.0, 10.0, {-1.3, 0.0, -9.81}, Vector3(0.0));
    d.receiver_position(10.0);
    d.output(10.0, 2.0, standing_offset(Vector3(0.0)), Vector3(0.1), 2.0);
    standing_imu(d, 10.0, 11.0, {-1.3, 0.0, -9.81}, Vector3(0.0));
    standing_imu(d, 11.0, 13.0, c.force_after, Vector3(0.0));
    d.output(13.0, -1.0, standing_offset({1.0, 0.0, 0.0}), Vector3(0.2), c.solution_speed_m_s);
    standing_imu(d, 13.0, 100.0, c.force_after, {0.0, 0.0, c.yaw_rate_after_rad_s});
    // 3 * 2.0 - 0.2 = 5.8 m from where it stood at 13 s: 6.5 m beyond, 5.5 m within.
    d.output(100.0, -1.0, standing_offset({7.5, 0.0, 0.0}), Vector3(2.0), c.solution_speed_m_s);
    EXPECT_EQ(d.drifted(standing_offset({7.5, 0.0, 0.0}), Vector3(2.0)), c.flagged);
    EXPECT_FALSE(d.drifted(standing_offset({6.5, 0.0, 0.0}), Vector3(2.0)));
}

INSTANTIATE_TEST_SUITE_P(
    Stops, StoodUnseenCase,
    testing::Values(UnseenCase{"stood_after_the_receivers_went", 0.05, standing_force, true},
                    UnseenCase{"solution_still_moving", 0.5, standing_force, false},
                    UnseenCase{"imu_turning_on_the_spot", 0.05, standing_force, false, 0.1}),
    unseen_case_name);

// A worse-grade IMU's solution leaves the rest speed within the second the IMU takes to show the
// vehicle steady: where it stood under the rest speed, 0.6 s after the braking, is the anchor.
TEST(StandingDrift, TheAnchorIsWhereTheSolutionStoodBeforeTheImuShowedItSteady) {
    StandingDrift d;
    standing_imu(d, 0.0, 10.0, {-1.3, 0.0, -9.81}, Vector3(0.0));
    d.receiver_position(10.0);
    d.output(10.0, 2.0, standing_offset(Vector3(0.0)), Vector3(0.1), 2.0);
    standing_imu(d, 10.0, 11.0, {-1.3, 0.0, -9.81}, Vector3(0.0));
    standing_imu(d, 11.0, 11.6, standing_force, Vector3(0.0));
    d.output(11.6, -1.0, standing_offset({1.0, 0.0, 0.0}), Vector3(0.2), 0.05, 0.01);
    standing_imu(d, 11.6, 13.2, standing_force, Vector3(0.0));
    d.output(13.2, -1.0, standing_offset({1.5, 0.0, 0.0}), Vector3(0.2), 0.3, 0.01);
    standing_imu(d, 13.2, 100.0, standing_force, Vector3(0.0));
    d.output(100.0, -1.0, standing_offset({7.5, 0.0, 0.0}), Vector3(2.0), 0.3, 0.01);
    EXPECT_TRUE(d.drifted(standing_offset({7.5, 0.0, 0.0}), Vector3(2.0)));
}

// Without receivers a standing vehicle's solution velocity is its error. Given the receivers'
// last epoch at 10 s at rest and the IMU still since, when the solution's velocity is read at
// 50.5 s against one-sigmas of 0.1 m/s across and 0.01 m/s down, then a component beyond three
// of them is flagged once the IMU's span that holds it (50-51 s) shows the vehicle still, for
// the span after.
struct VelocityCase {
    const char* name;
    Vector3 velocity_m_s;
    Vector3 force_from_50_5_s;
    double receivers_last_s;
    bool flagged;
};

std::string velocity_case_name(const testing::TestParamInfo<VelocityCase>& info) {
    return info.param.name;
}

class StandingVelocityCase : public testing::TestWithParam<VelocityCase> {};

const Vector3 velocity_sigma_m_s{0.1, 0.1, 0.01};

// A stand seen by the receivers until 10 s, the IMU still to 50.5 s.
StandingDrift standing_to_50_5_s(double receivers_last_s) {
    StandingDrift d = seen_standing(0.05);
    standing_imu(d, 10.0, 50.5, standing_force, Vector3(0.0));
    d.receiver_position(receivers_last_s);
    return d;
}

TEST_P(StandingVelocityCase, FlagsAVelocityBeyondItsSigmaWhileTheVehicleStands) {
    const VelocityCase& c = GetParam();
    StandingDrift d = standing_to_50_5_s(c.receivers_last_s);
    d.velocity(50.5, c.velocity_m_s, velocity_sigma_m_s);
    standing_imu(d, 50.5, 51.5, c.force_from_50_5_s, Vector3(0.0));
    EXPECT_EQ(d.velocity_drifted(), c.flagged);
}

INSTANTIATE_TEST_SUITE_P(
    Stops, StandingVelocityCase,
    testing::Values(
        VelocityCase{"down_beyond_three_sigmas", {0.0, 0.0, 0.035}, standing_force, 10.0, true},
        VelocityCase{"east_beyond_three_sigmas", {0.0, -0.31, 0.0}, standing_force, 10.0, true},
        VelocityCase{"within_three_sigmas", {0.29, -0.29, 0.029}, standing_force, 10.0, false},
        VelocityCase{"drove_off_as_it_was_read", {0.0, 0.0, 0.035}, {1.0, 0.0, -9.81}, 10.0, false},
        VelocityCase{"receivers_heard_half_a_second_before",
                     {0.0, 0.0, 0.035},
                     standing_force,
                     50.0,
                     false}),
    velocity_case_name);

// Standing, the verdict follows the velocity: one back within its sigma is flagged no longer.
TEST(StandingDrift, AStandingVelocityBackWithinItsSigmaIsFlaggedNoLonger) {
    StandingDrift d = standing_to_50_5_s(10.0);
    d.velocity(50.5, {0.0, 0.0, 0.035}, velocity_sigma_m_s);
    standing_imu(d, 50.5, 51.5, standing_force, Vector3(0.0));
    d.velocity(51.5, {0.0, 0.0, 0.025}, velocity_sigma_m_s);
    standing_imu(d, 51.5, 52.5, standing_force, Vector3(0.0));
    EXPECT_TRUE(d.standing());
    EXPECT_FALSE(d.velocity_drifted());
}

// Driving, nothing shows the error and nothing but the receivers takes it out: a stand that
// ends with its velocity beyond its sigma holds the flag until their next position.
TEST(StandingDrift, AStandLeftWithItsVelocityBeyondItsSigmaHoldsUntilTheReceiversNextPosition) {
    StandingDrift d = standing_to_50_5_s(10.0);
    d.velocity(50.5, {0.0, 0.0, 0.035}, velocity_sigma_m_s);
    standing_imu(d, 50.5, 51.5, standing_force, Vector3(0.0));
    standing_imu(d, 51.5, 120.0, {1.0, 0.0, -9.81}, Vector3(0.0));
    EXPECT_FALSE(d.standing());
    EXPECT_TRUE(d.velocity_drifted());
    d.receiver_position(120.0);
    EXPECT_FALSE(d.velocity_drifted());
}

// The receivers' last epoch calls the vehicle standing (their speed lags the IMU's) as it drives
// off: the IMU's first span after the settling, the reference, holds the drive-off's force, and
// the solution's speed read in it is the vehicle's, not the stand's error. The next span shows
// the move and ends the stand with nothing held.
TEST(StandingDrift, ASpeedReadWhileTheReferenceIsTakenCountsForNothing) {
    StandingDrift d = seen_standing(0.05);
    const Vector3 driving_off{0.8, 0.0, -9.81};
    for (int step = 1; step <= 1000; ++step) {
        const double t = 10.0 + step * standing_imu_dt_s;
        d.imu_step(t, t > 10.2 && t <= 12.2 ? driving_off : standing_force, Vector3(0.0),
                   standing_imu_dt_s);
        if (step % 10 == 0 && t > 11.5)
            d.velocity(t, {-0.8 * (std::fmin(t, 12.2) - 10.2), 0.0, 0.0}, velocity_sigma_m_s);
    }
    EXPECT_FALSE(d.standing());
    EXPECT_FALSE(d.velocity_drifted());
}

// The receivers fall silent at 10 s, the IMU still from 11 s; the solution runs at `earlier_m_s`
// until 10 s and at `later_m_s` (one-sigmas of 0.1 m/s across) from 12 s,
// where it stands within three velocity sigmas of the rest speed. Braked into (it fell by a metre
// a second or more), the stand is known and its velocity of 0.4 m/s, four sigmas, is flagged; a
// solution that did not fall (a vehicle creeping at a steady speed, which the IMU cannot tell
// from a standing one) is not judged so.
struct UnseenVelocityCase {
    const char* name;
    Vector3 force_until_11_s;
    double earlier_m_s;
    double later_m_s;
    bool flagged;
};

std::string unseen_velocity_case_name(const testing::TestParamInfo<UnseenVelocityCase>& info) {
    return info.param.name;
}

class StoodUnseenVelocityCase : public testing::TestWithParam<UnseenVelocityCase> {};

TEST_P(StoodUnseenVelocityCase, JudgesTheVelocityOfAStandBrakedInto) {
    const UnseenVelocityCase& c = GetParam();
    const double sigma_m_s = std::hypot(0.1, 0.1);
    StandingDrift d;
    for (double t = 7.0; t <= 10.0; t += 1.0) {
        standing_imu(d, t - 1.0, t, c.force_until_11_s, Vector3(0.0));
        d.receiver_position(t);
        d.output(t, c.earlier_m_s, standing_offset(Vector3(0.0)), Vector3(0.1), c.earlier_m_s,
                 sigma_m_s);
    }
    standing_imu(d, 10.0, 11.0, c.force_until_11_s, Vector3(0.0));
    for (double t = 12.0; t <= 16.0; t += 0.5) {
        standing_imu(d, t - 0.5, t, standing_force, Vector3(0.0));
        d.output(t, -1.0, standing_offset(Vector3(0.0)), Vector3(0.2), c.later_m_s, sigma_m_s);
        d.velocity(t, {c.later_m_s, 0.0, 0.0}, {0.1, 0.1, 0.01});
    }
    EXPECT_TRUE(d.standing());
    EXPECT_EQ(d.velocity_drifted(), c.flagged);
}

INSTANTIATE_TEST_SUITE_P(
    Stops, StoodUnseenVelocityCase,
    testing::Values(UnseenVelocityCase{"braked_into_the_stand", {-1.3, 0.0, -9.81}, 3.0, 0.4, true},
                    UnseenVelocityCase{"creeping_at_a_steady_speed", standing_force, 0.4, 0.4,
                                       false}),
    unseen_velocity_case_name);

// Before any receiver position the filter has nowhere the vehicle stood: nothing is judged.
TEST(StandingDrift, NothingIsAnchoredBeforeTheReceiversAreHeard) {
    StandingDrift d;
    standing_imu(d, 0.0, 10.0, standing_force, Vector3(0.0));
    d.output(10.0, -1.0, standing_offset(Vector3(0.0)), Vector3(0.1), 0.0, 0.0);
    standing_imu(d, 10.0, 100.0, standing_force, Vector3(0.0));
    EXPECT_FALSE(d.standing());
    EXPECT_FALSE(d.drifted(standing_offset({60.0, 0.0, 0.0}), Vector3(2.0)));
}

}  // namespace
