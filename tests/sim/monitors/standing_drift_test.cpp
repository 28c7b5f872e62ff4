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

}  // namespace
