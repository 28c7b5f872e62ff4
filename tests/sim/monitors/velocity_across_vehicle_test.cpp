// A road vehicle's velocity across its body against hand-computed sigmas, and the Earth-rate
// monitor holding the outputs of a loss from such a velocity to the next position.
#include "sim/monitors/velocity_across_vehicle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "sim/monitors/uncovered_earth_rate.h"
#include "sim/navigation/attitude.h"
#include "support/case_name.h"

namespace velocity_across_vehicle_test {

using case_name::PrintTo;
using Navigation::Matrix3;
using Navigation::UncoveredEarthRate;
using Navigation::Vector3;
using Navigation::VelocityAcrossVehicle;

constexpr std::int64_t ns_per_s = 1'000'000'000;

// Level, heading east: the body's forward axis east, its right axis south, its down axis down.
Matrix3 heading_east() {
    Matrix3 m(0.0);
    m(1, 0) = 1.0;   // forward -> east
    m(0, 1) = -1.0;  // right -> south
    m(2, 2) = 1.0;   // down -> down
    return m;
}

const Vector3 velocity_sigma(0.05, 0.05, 0.05);
// Tilt about north and east 1 mrad, yaw 2 mrad.
const Vector3 attitude_sigma(0.001, 0.001, 0.002);

struct AcrossCase {
    std::string name;
    Vector3 velocity_ned;
    bool contradicts;
};

class VelocityAcross : public testing::TestWithParam<AcrossCase> {};

// At 20 m/s east the yaw's 2 mrad turns 0.04 m/s sideways and the tilt about north's 1 mrad
// 0.02 m/s through the roof: across sigmas hypot(0.05, 0.04) = 0.0640 and hypot(0.05, 0.02) =
// 0.0539 m/s, limits 0.292 and 0.262 m/s with the 0.1-m/s allowance.
TEST_P(VelocityAcross, BeyondThreeSigmasAndTheAllowance) {
    const AcrossCase& c = GetParam();
    EXPECT_EQ(VelocityAcrossVehicle::contradicts(heading_east(), c.velocity_ned, velocity_sigma,
                                                 attitude_sigma),
              c.contradicts);
}

INSTANTIATE_TEST_SUITE_P(
    HandComputed, VelocityAcross,
    testing::Values(AcrossCase{"along_the_body", Vector3(0.0, 20.0, 0.0), false},
                    AcrossCase{"sideways_within", Vector3(0.28, 20.0, 0.0), false},
                    AcrossCase{"sideways_beyond", Vector3(0.30, 20.0, 0.0), true},
                    AcrossCase{"up_within", Vector3(0.0, 20.0, -0.25), false},
                    AcrossCase{"up_beyond", Vector3(0.0, 20.0, -0.27), true},
                    AcrossCase{"standing_within", Vector3(0.0, 0.0, 0.24), false},
                    AcrossCase{"standing_sliding", Vector3(0.26, 0.0, 0.0), true}),
    [](const testing::TestParamInfo<AcrossCase>& info) { return info.param.name; });

TEST(VelocityAcross, SigmasAreTheVelocitySigmasAndTheAttitudeSigmasTurnedIntoTheBody) {
    const Vector3 v(0.0, 20.0, 0.0);
    EXPECT_NEAR(VelocityAcrossVehicle::sigma(heading_east(), v, velocity_sigma, attitude_sigma, 1),
                std::hypot(0.05, 0.04), 1e-12);
    EXPECT_NEAR(VelocityAcrossVehicle::sigma(heading_east(), v, velocity_sigma, attitude_sigma, 2),
                std::hypot(0.05, 0.02), 1e-12);
}

// Positions at 2 Hz to 100 s; a velocity across the body beyond its sigmas at `at_s`.
UncoveredEarthRate contradicted_at(double at_s) {
    UncoveredEarthRate e;
    for (int k = 0; k <= 200; ++k) e.position_aided(k * ns_per_s / 2, 0.7, 0.5);
    const auto ns = static_cast<std::int64_t>(std::llround(at_s * 1e9));
    e.solution_velocity(ns, heading_east(), Vector3(0.0, 20.0, -0.5), velocity_sigma,
                        attitude_sigma);
    return e;
}

TEST(UncoveredEarthRate, AVelocityAcrossTheBodyFlagsALossUntilTheNextPosition) {
    // 1 s after the last position the receivers have not gone: their next epoch judges it.
    EXPECT_FALSE(contradicted_at(101.0).uncovered(101 * ns_per_s, 0.7, 0.5));

    UncoveredEarthRate e = contradicted_at(103.0);
    // 3 s without positions the Earth rate has carried the filter 0.03 mm: the velocity alone.
    EXPECT_TRUE(e.uncovered(103 * ns_per_s, 0.7, 0.5));
    e.solution_velocity(110 * ns_per_s, heading_east(), Vector3(0.0, 20.0, 0.0), velocity_sigma,
                        attitude_sigma);
    EXPECT_TRUE(e.uncovered(110 * ns_per_s, 0.7, 0.5)) << "what it carried off stays";
    e.position_aided(111 * ns_per_s, 0.7, 0.5);
    EXPECT_FALSE(e.uncovered(111 * ns_per_s, 0.7, 0.5)) << "the next position ends it";
}

// Level, the vehicle heading east, its IMU turned about the down axis by `turned_deg`: the
// body's forward axis points at east + turned_deg.
Matrix3 heading_east_turned(double turned_deg) {
    return Navigation::quaternion_to_dcm(
        Navigation::euler_to_quaternion(0.0, 0.0, (90.0 + turned_deg) * std::acos(-1.0) / 180.0));
}

struct TurnedCase {
    std::string name;
    double turned_deg;
    // The vehicle drove east at this speed while positions aided the filter (m/s).
    double aided_east_m_s;
    // Its velocity 3 s into a loss.
    Vector3 loss_velocity_ned;
    bool uncovered;
};

class TurnedImu : public testing::TestWithParam<TurnedCase> {};

// Positions at 2 Hz to 100 s with an output each 0.1 s after them, then an output 3 s into the
// loss: at 20 m/s east the limit across the vehicle is 0.292 m/s (above), whichever way the IMU
// sits in it.
TEST_P(TurnedImu, TheVehiclesForwardAxisIsLearntWhileAided) {
    const TurnedCase& c = GetParam();
    const Matrix3 body_to_ned = heading_east_turned(c.turned_deg);
    UncoveredEarthRate e;
    for (int k = 0; k <= 200; ++k) {
        e.position_aided(k * ns_per_s / 2, 0.7, 0.5);
        e.solution_velocity(k * ns_per_s / 2 + ns_per_s / 10, body_to_ned,
                            Vector3(0.0, c.aided_east_m_s, 0.0), velocity_sigma, attitude_sigma);
    }
    e.solution_velocity(103 * ns_per_s, body_to_ned, c.loss_velocity_ned, velocity_sigma,
                        attitude_sigma);
    EXPECT_EQ(e.uncovered(103 * ns_per_s, 0.7, 0.5), c.uncovered);
}

INSTANTIATE_TEST_SUITE_P(
    TwentyMetresPerSecondEast, TurnedImu,
    testing::Values(
        TurnedCase{"straight_forward", 0.0, 20.0, Vector3(0.0, 20.0, 0.0), false},
        TurnedCase{"turned_90_forward", 90.0, 20.0, Vector3(0.0, 20.0, 0.0), false},
        TurnedCase{"turned_minus_90_forward", -90.0, 20.0, Vector3(0.0, 20.0, 0.0), false},
        TurnedCase{"turned_180_forward", 180.0, 20.0, Vector3(0.0, 20.0, 0.0), false},
        TurnedCase{"straight_sliding", 0.0, 20.0, Vector3(0.4, 20.0, 0.0), true},
        TurnedCase{"turned_90_sliding", 90.0, 20.0, Vector3(0.4, 20.0, 0.0), true},
        TurnedCase{"turned_minus_90_sliding", -90.0, 20.0, Vector3(-0.4, 20.0, 0.0), true},
        TurnedCase{"turned_90_climbing", 90.0, 20.0, Vector3(0.0, 20.0, -0.4), true},
        // 3 deg is the filter's yaw error, not a turned IMU: learnt, it would hide the 1.05 m/s
        // that error turns sideways.
        TurnedCase{"yaw_3_deg_off_while_aided", 3.0, 20.0, Vector3(0.0, 20.0, 0.0), true},
        // Standing while aided teaches nothing: the body's own axis judges, as without learning.
        TurnedCase{"turned_90_unlearnt", 90.0, 0.0, Vector3(0.0, 20.0, 0.0), true}),
    [](const testing::TestParamInfo<TurnedCase>& info) { return info.param.name; });

}  // namespace velocity_across_vehicle_test
