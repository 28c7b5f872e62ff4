// How far a bridged gap turned the yaw off: receiver 1's course at the IMU less the recorded
// gyros' yaw, either side of the gap, on hand-made recordings whose true turn is known.
#include "runner/gap_yaw_jump.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "support/case_name.h"

namespace gap_yaw_jump_test {

using case_name::PrintTo;

constexpr double t0 = 2300 * 604800.0 + 1000.0;
constexpr double deg = std::numbers::pi / 180.0;

// A vehicle at `speed_m_s` turning at `rate_before_deg_s` up to `switch_s` and at
// `rate_after_deg_s` from there; the IMU at 100 Hz (each sample the turn since the one before),
// receiver 1 at 2 Hz on the antenna `antenna_m` (forward, right, down) with 0.05 m/s of speed
// accuracy. The gap: no IMU sample after `gap_from_s` up to `gap_to_s` but the bridge's, which
// turn at `bridged_deg_s`; the receiver silent from `gap_from_s` to `receivers_back_s`.
struct Drive {
    double speed_m_s = 8.0;
    double rate_before_deg_s = 18.0, rate_after_deg_s = 18.0, switch_s = 31.0;
    double gap_from_s = 30.0, gap_to_s = 33.0, receivers_back_s = 33.0;
    double bridged_deg_s = 18.0;
    std::array<double, 3> antenna_m{};
};

double yaw_rad(const Drive& d, double s) {
    return (d.rate_before_deg_s * std::min(s, d.switch_s) +
            d.rate_after_deg_s * std::max(0.0, s - d.switch_s)) *
           deg;
}

double rate_rad_s(const Drive& d, double s) {
    return (s < d.switch_s ? d.rate_before_deg_s : d.rate_after_deg_s) * deg;
}

ZEB_Data recorded(const Drive& d) {
    ZEB_Data in;
    for (int k = 1; k <= 6000; ++k) {
        const double s = 0.01 * k;
        zeb::data_sensor::DeltaTheta theta;
        const bool bridged = s > d.gap_from_s + 1e-9 && s < d.gap_to_s + 1e-9;
        theta.delta_theta.z = static_cast<float>(
            bridged ? d.bridged_deg_s * deg * 0.01 : yaw_rad(d, s) - yaw_rad(d, s - 0.01));
        in.delta_theta.add_entry(t0 + s, theta);
    }
    for (int k = 1; k <= 120; ++k) {
        const double s = 0.5 * k;
        if (s > d.gap_from_s && s < d.receivers_back_s) continue;
        const double psi = yaw_rad(d, s), w = rate_rad_s(d, s);
        const double c = std::cos(psi), sn = std::sin(psi);
        // The antenna's velocity: the IMU's along the yaw, and the arm's about it in the turn.
        const double arm_n = c * d.antenna_m[0] - sn * d.antenna_m[1];
        const double arm_e = sn * d.antenna_m[0] + c * d.antenna_m[1];
        zeb::data_gnss::VelNed v;
        v.v.x = static_cast<float>(d.speed_m_s * c - w * arm_e);
        v.v.y = static_cast<float>(d.speed_m_s * sn + w * arm_n);
        v.speed_accuracy = 0.05F;
        v.valid_flags = zeb::data_gnss::VelNed::ValidFlags::all;
        in.gnss_vel_ned[0].add_entry(t0 + s, v);
    }
    return in;
}

runner::SensorGap gap_of(const Drive& d) {
    return {t0 + d.gap_from_s, t0 + d.gap_to_s, 0.01, 0};
}

struct JumpCase {
    const char* name;
    Drive drive;
    double jump_deg;  // the turn the bridge missed, less the one it added
};

class GapYawJump : public testing::TestWithParam<JumpCase> {};

TEST_P(GapYawJump, IsTheTurnTheBridgeMissed) {
    const Drive& d = GetParam().drive;
    const std::optional<runner::GapYawJump> jump =
        runner::gap_yaw_jump(recorded(d), gap_of(d), d.antenna_m);
    ASSERT_TRUE(jump.has_value());
    EXPECT_NEAR(jump->jump_rad / deg, GetParam().jump_deg, 0.02);
    // Seven courses a side at 0.05 m/s and 8 m/s: 0.36 deg each.
    EXPECT_NEAR(jump->sigma_rad, 0.05 / 8.0 * std::sqrt(2.0 / 7.0), 1e-5);
}

Drive with(Drive d, auto change) {
    change(d);
    return d;
}

INSTANTIATE_TEST_SUITE_P(
    Drives, GapYawJump,
    testing::Values(
        JumpCase{"steady_turn_bridged_right", {}, 0.0},
        // The figure of eight reversing 1 s into a 3-s gap, bridged as the turn before it: the
        // bridge turns 54 deg where the vehicle turned -18.
        JumpCase{"reversal_inside_the_gap",
                 with(Drive{}, [](Drive& d) { d.rate_after_deg_s = -18.0; }), -72.0},
        JumpCase{"straight_bridged_as_a_turn",
                 with(Drive{},
                      [](Drive& d) {
                          d.rate_before_deg_s = d.rate_after_deg_s = 0.0;
                          d.bridged_deg_s = 1.0;
                      }),
                 -3.0},
        // From a turn of 18 deg/s into a straight, with the antenna 1.5 m ahead: its course
        // leans 3.4 deg into the turn before the gap and none after, which is no jump.
        JumpCase{"antenna_ahead_out_of_a_turn",
                 with(Drive{},
                      [](Drive& d) {
                          d.rate_after_deg_s = 0.0;
                          d.switch_s = 30.25;
                          d.bridged_deg_s = 0.0;
                          d.antenna_m = {1.5, 0.0, -1.4};
                          d.gap_from_s = 30.5;
                      }),
                 0.0},
        // Receivers back only 15 s after the gap: their course there is held against the
        // gyros' yaw carried on from the gap.
        JumpCase{"receivers_back_15s_after",
                 with(Drive{},
                      [](Drive& d) {
                          d.bridged_deg_s = 8.0;
                          d.receivers_back_s = 48.0;
                      }),
                 30.0}),
    case_name::ByName());

TEST(GapYawJumpUnjudged, AtRestTheCourseSaysNothing) {
    const Drive d = with(Drive{}, [](Drive& x) {
        x.speed_m_s = 0.0;
        x.rate_before_deg_s = x.rate_after_deg_s = x.bridged_deg_s = 0.0;
    });
    EXPECT_FALSE(runner::gap_yaw_jump(recorded(d), gap_of(d), d.antenna_m).has_value());
}

struct LeftOffCase {
    const char* name;
    double jump_deg, jump_sigma_deg, filter_sigma_deg;
    bool left_off;
};

class YawLeftOff : public testing::TestWithParam<LeftOffCase> {};

TEST_P(YawLeftOff, BeyondThreeCombinedSigmasAndTheLeastJump) {
    const LeftOffCase& c = GetParam();
    const runner::GapYawJump jump{c.jump_deg * deg, c.jump_sigma_deg * deg};
    EXPECT_EQ(runner::yaw_left_off(jump, c.filter_sigma_deg * deg), c.left_off);
}

INSTANTIATE_TEST_SUITE_P(
    Jumps, YawLeftOff,
    testing::Values(
        // The condition matrix's 3.5-s gap where the turn reverses, and the demo drive's 3-s one.
        LeftOffCase{"reversal_3_5s", 4.19, 0.20, 0.125, true},
        LeftOffCase{"demo_reversal", -11.6, 0.25, 0.09, true},
        // Taken back by every build: the 3-s gap where the turn reverses (0.85 deg measured).
        LeftOffCase{"taken_back_0_85", 0.85, 0.20, 0.07, false},
        // Beyond the least jump, within a filter sigma that grew across the gap.
        LeftOffCase{"covered_by_its_sigma", 2.0, 0.2, 1.0, false}),
    case_name::ByName());

}  // namespace gap_yaw_jump_test
