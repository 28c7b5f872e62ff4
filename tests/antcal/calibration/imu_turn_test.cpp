// The IMU's turn in the vehicle from hand-made accelerations: a vehicle that speeds up, then
// turns right and left at a steady speed, seen by an IMU turned by a known angle (and rolled
// upside down), with the receivers' velocity every half second.
#include "antcal/calibration/imu_turn.h"

#include <gtest/gtest.h>

#include <cmath>

namespace AntCal {
namespace {

constexpr double kG = 9.80665;
constexpr double kImuStep_s = 0.01;

struct Drive {
    double turn_deg = 0.0;  // the IMU's x axis to the right of the vehicle's forward axis
    bool upside_down = false;
    double glitch_at_s = -1.0;  // one IMU step with an absurd delta velocity
};

// Heading rate (rad/s) and speed change (m/s²) of the vehicle at time t.
void motion(double t, double& yaw_rate, double& accel) {
    accel = t < 5.0 ? 1.0 : 0.0;
    yaw_rate = t < 8.0 ? 0.0 : (std::fmod(t, 20.0) < 10.0 ? 0.4 : -0.4);
}

ImuTurnEstimate run(const Drive& d, double length_s = 60.0) {
    ImuTurnEstimate e;
    // Levelling as the initialisation finds it: upside down reads roll 180°.
    e.level(d.upside_down ? M_PI : 0.0, 0.0);
    double heading = 0.3, speed = 0.0;
    const double turn = d.turn_deg * M_PI / 180.0;
    e.add_receivers(0.0, 0.0, 0.0);
    int step = 0;
    for (double t = kImuStep_s; t < length_s + 1e-9; t += kImuStep_s) {
        double yaw_rate = 0.0, accel = 0.0;
        motion(t, yaw_rate, accel);
        // Along and across the vehicle (m/s²), gravity's reaction up.
        const double along = accel, across = yaw_rate * speed;
        // In the IMU's axes: turned by `turn` about down, then rolled upside down.
        double x = std::cos(turn) * along + std::sin(turn) * across;
        double y = -std::sin(turn) * along + std::cos(turn) * across;
        double z = -kG;
        if (d.upside_down) {
            y = -y;
            z = -z;
        }
        double dv[3] = {x * kImuStep_s, y * kImuStep_s, z * kImuStep_s};
        if (d.glitch_at_s >= 0.0 && std::fabs(t - d.glitch_at_s) < kImuStep_s / 2)
            dv[0] = dv[1] = 1.0e4;
        e.add_imu(dv, t);
        speed += accel * kImuStep_s;
        heading += yaw_rate * kImuStep_s;
        if (++step % 50 == 0)
            e.add_receivers(t, speed * std::cos(heading), speed * std::sin(heading));
    }
    return e;
}

TEST(ImuTurn, TheDriveShowsTheTurnWhicheverWayTheImuFaces) {
    for (double turn : {0.0, 3.0, -30.0, 90.0, 150.0, 170.0, 180.0, -170.0}) {
        for (bool upside_down : {false, true}) {
            SCOPED_TRACE(testing::Message() << turn << " deg, upside down " << upside_down);
            const std::optional<double> shown = run({turn, upside_down}).turn_deg();
            ASSERT_TRUE(shown.has_value());
            EXPECT_NEAR(std::remainder(*shown - turn, 360.0), 0.0, 0.5);
        }
    }
}

TEST(ImuTurn, OneAbsurdImuSampleDoesNotTurnTheEstimate) {
    const std::optional<double> shown = run({0.0, false, 30.0}).turn_deg();
    ASSERT_TRUE(shown.has_value());
    EXPECT_NEAR(*shown, 0.0, 1.0);
}

TEST(ImuTurn, StandingStillOrASteadyStraightStretchShowsNoTurn) {
    // Speeding up for five seconds and driving straight shows too little to judge.
    EXPECT_FALSE(run({90.0}, 7.5).turn_deg().has_value());
    EXPECT_FALSE(ImuTurnEstimate{}.turn_deg().has_value());
}

}  // namespace
}  // namespace AntCal
