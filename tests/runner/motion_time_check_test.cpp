// A device clock off GPS time told from the motion: on a recording made here of a vehicle
// weaving at 8 m/s (yaw rate 0.3 sin(0.5 t) rad/s), the IMU stamped `offset_s` off GPS time and
// the receivers' antennas `forward_m` ahead of the IMU, the lag found against the known offset.
#include "runner/motion_time_check.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "support/case_name.h"

namespace {

using case_name::PrintTo;

constexpr double speed_m_s = 8.0;
constexpr double start_s = 2300 * 604800.0;

double yaw_rate(double t) { return 0.3 * std::sin(0.5 * t); }
double yaw(double t) { return 0.6 * (1.0 - std::cos(0.5 * t)); }

ZEB_Data weaving(double offset_s, double forward_m, double duration_s = 120.0,
                 bool turning = true) {
    ZEB_Data in;
    const double scale = turning ? 1.0 : 0.0;
    for (int k = 0; k * 0.01 <= duration_s; ++k) {
        const double t = k * 0.01;
        in.scaled_gyro.add_entry(start_s + t + offset_s,
                                 {{0.0F, 0.0F, static_cast<float>(scale * yaw_rate(t))}});
    }
    for (int k = 0; k * 0.5 <= duration_s; ++k) {
        const double t = k * 0.5;
        // The antenna ahead moves sideways with the turn: ω·forward across the course.
        const double h = scale * yaw(t);
        const double across = scale * yaw_rate(t) * forward_m;
        zeb::data_gnss::VelNed v;
        v.v = {static_cast<float>(speed_m_s * std::cos(h) - across * std::sin(h)),
               static_cast<float>(speed_m_s * std::sin(h) + across * std::cos(h)), 0.0F};
        v.valid_flags = zeb::data_gnss::VelNed::ValidFlags::velocity;
        in.gnss_vel_ned[0].add_entry(start_s + t, v);
    }
    return in;
}

struct Case {
    const char* name;
    double offset_s;
    double forward_m;
    runner::TurnLagCause cause;
};

constexpr runner::TurnLagCause none = runner::TurnLagCause::none;
constexpr runner::TurnLagCause clock = runner::TurnLagCause::device_clock;
constexpr runner::TurnLagCause arms = runner::TurnLagCause::lever_arms;

class ImuTurnLagTest : public ::testing::TestWithParam<Case> {};

TEST_P(ImuTurnLagTest, FindsTheClockOffsetWithTheAntennaAheadTakenIn) {
    const Case c = GetParam();
    const ZEB_Data in = weaving(c.offset_s, c.forward_m);
    const runner::ImuTurnLag lag =
        runner::imu_turn_lag(in, start_s + 1.0, start_s + 119.0, {c.forward_m, 0.0});
    ASSERT_TRUE(lag.judged);
    EXPECT_NEAR(lag.lag_s, c.offset_s, 0.005);
    EXPECT_EQ(runner::turn_lag_cause(lag), c.cause);
    EXPECT_EQ(runner::device_clock_off_warning(lag).has_value(),
              c.cause == runner::TurnLagCause::device_clock);
}

INSTANTIATE_TEST_SUITE_P(
    Offsets, ImuTurnLagTest,
    ::testing::Values(Case{"in_time", 0.0, 0.0, none},
                      // The settings leave the arms at zero: at one
                      // speed antennas ahead would turn as early.
                      Case{"offset_0_2_s", 0.2, 0.0, arms}, Case{"offset_0_1_s", 0.1, 0.0, arms},
                      Case{"offset_minus_0_1_s", -0.1, 0.0, arms},
                      Case{"antenna_1_5_m_ahead", 0.0, 1.5, none},
                      Case{"offset_0_2_s_antenna_1_8_m_behind", 0.2, -1.8, clock},
                      Case{"offset_0_1_s_antenna_0_6_m_ahead", 0.1, 0.6, clock},
                      Case{"offset_minus_0_1_s_antenna_0_6_m_ahead", -0.1, 0.6, clock}),
    case_name::ByName());

TEST(ImuTurnLag, AnAntennaAheadLeftOutLooksLikeAClockAhead) {
    // 1.5 m at 8 m/s: the course turns 0.19 s early.
    const ZEB_Data in = weaving(0.0, 1.5);
    const runner::ImuTurnLag lag = runner::imu_turn_lag(in, start_s + 1.0, start_s + 119.0, {});
    ASSERT_TRUE(lag.judged);
    EXPECT_NEAR(lag.lag_s, 1.5 / speed_m_s, 0.02);
}

// Given a drive longer than the check compares (35 minutes of weaving, 4199 pairs of epochs),
// when its lag is found, then the pairs are thinned to the most compared, taken evenly, and the
// warning says how many of how many the lag stands on: the clock's with the antenna set 0.6 m
// ahead, and the arms' with the settings leaving them at zero (antennas ahead would turn as
// early at one speed).
TEST(ImuTurnLag, ALongDriveComparesAtMostItsShareOfPairsAndSaysSo) {
    const double duration_s = 2100.0;
    const auto long_lag = [&](double forward_m) {
        return runner::imu_turn_lag(weaving(0.1, forward_m, duration_s), start_s + 1.0,
                                    start_s + duration_s - 1.0, {forward_m, 0.0});
    };
    const runner::ImuTurnLag arms_set = long_lag(0.6);
    const runner::ImuTurnLag arms_at_zero = long_lag(0.0);
    for (const runner::ImuTurnLag& lag : {arms_set, arms_at_zero}) {
        ASSERT_TRUE(lag.judged);
        EXPECT_NEAR(lag.lag_s, 0.1, 0.005);
        EXPECT_EQ(lag.compared, runner::most_pairs_compared);
    }
    const auto clock = runner::device_clock_off_warning(arms_set);
    const auto arms = runner::lever_arms_off_warning(arms_at_zero);
    ASSERT_TRUE(clock.has_value());
    ASSERT_TRUE(arms.has_value());
    const std::string says = "(" + std::to_string(arms_set.epochs) +
                             " pairs of receiver epochs at speed, 4000 of them compared)";
    EXPECT_NE(clock->find(says), std::string::npos) << *clock;
    EXPECT_NE(arms->find(says), std::string::npos) << *arms;
}

// A recorder's IMU stamps come unevenly and with pauses: the weaving drive's gyro stamped up to
// 4 ms off its 10-ms grid, with pauses of 0.3 s every 17 s and one of 2.5 s, still tells the
// 0.1-s clock offset. The rate is read between stamps wherever they fall, on either side of a
// pause.
TEST(ImuTurnLag, AnImuStampedUnevenlyAndWithPausesTellsTheOffset) {
    const ZEB_Data even = weaving(0.1, 0.6);
    ZEB_Data uneven = even;
    uneven.scaled_gyro.clear();
    for (std::size_t k = 0; k < even.scaled_gyro.samples.size(); ++k) {
        const auto& [t, gyro] = even.scaled_gyro.samples[k];
        const double into_s = t - start_s - 0.1;
        const bool paused = std::fmod(into_s, 17.0) > 16.7 || (into_s > 60.0 && into_s < 62.5);
        if (paused) continue;
        const double off_grid_s = 0.004 * std::sin(1.7 * static_cast<double>(k));
        uneven.scaled_gyro.add_entry(t + off_grid_s, gyro);
    }
    const runner::ImuTurnLag lag =
        runner::imu_turn_lag(uneven, start_s + 1.0, start_s + 119.0, {0.6, 0.0});
    ASSERT_TRUE(lag.judged);
    EXPECT_NEAR(lag.lag_s, 0.1, 0.005);
    EXPECT_EQ(runner::turn_lag_cause(lag), runner::TurnLagCause::device_clock);
}

TEST(ImuTurnLag, StraightDrivingTellsNothing) {
    const ZEB_Data in = weaving(0.2, 0.0, 120.0, false);
    const runner::ImuTurnLag lag = runner::imu_turn_lag(in, start_s + 1.0, start_s + 119.0, {});
    EXPECT_FALSE(lag.judged);
    EXPECT_FALSE(runner::device_clock_off_warning(lag).has_value());
}

TEST(ImuTurnLag, ReadsTheForwardArmsFromTheSettings) {
    const nlohmann::json s = {
        {"Sensor Configuration",
         {{"GNSS Antenna 1", {0.6, 0, -1.4}}, {"GNSS Antenna 2", {-0.5, 0.1, -1.4}}}}};
    EXPECT_EQ(runner::antennas_forward_m(s), (std::array<double, 2>{0.6, -0.5}));
    EXPECT_EQ(runner::antennas_forward_m(nlohmann::json::object()), (std::array<double, 2>{}));
    // Given in the axes of an IMU turned in the vehicle: x cos(yaw) - y sin(yaw) forward.
    const std::array<double, 2> backwards = runner::antennas_forward_m(s, 180.0);
    EXPECT_NEAR(backwards[0], -0.6, 1e-12);
    EXPECT_NEAR(backwards[1], 0.5, 1e-12);
    const std::array<double, 2> right = runner::antennas_forward_m(s, 90.0);
    EXPECT_NEAR(right[0], 0.0, 1e-12);
    EXPECT_NEAR(right[1], -0.1, 1e-12);
}

}  // namespace
