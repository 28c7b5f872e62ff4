// A vehicle the receivers saw stand, then without them: the solution's drift from that point
// against its sigma, with the IMU showing the vehicle still, driving off or turning on the spot.
#include "sim/monitors/standing_drift.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Navigation::StandingDrift;
using Navigation::Vector3;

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
    d.output(10.0, receiver_speed_m_s, Vector3(0.0), Vector3(0.1));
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
    d.output(100.0, -1.0, c.drift_m, c.sigma_m);
    EXPECT_EQ(d.drifted(c.drift_m, c.sigma_m), c.flagged);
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
    d.output(10.0, 0.06, Vector3(0.0), Vector3(0.1));
    standing_imu(d, 10.0, 10.2, {-1.3, 0.0, -9.81}, Vector3(0.0));
    standing_imu(d, 10.2, 100.0, standing_force, Vector3(0.0));
    EXPECT_TRUE(d.standing());
    EXPECT_TRUE(d.drifted({0.0, 0.0, 6.0}, Vector3(2.0)));
}

// Once the receivers are back and see the vehicle moving, an earlier standing judges nothing.
TEST(StandingDrift, ReceiversSeeingTheVehicleMoveEndTheStanding) {
    StandingDrift d = seen_standing(0.05);
    standing_imu(d, 10.0, 50.0, standing_force, Vector3(0.0));
    d.receiver_position(50.0);
    d.output(50.0, 3.0, {0.0, 0.0, 6.0}, Vector3(2.0));
    EXPECT_FALSE(d.standing());
    EXPECT_FALSE(d.drifted({0.0, 0.0, 60.0}, Vector3(2.0)));
}

}  // namespace
