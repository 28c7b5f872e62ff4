// Whether a filter's yaw after a gap is where it was before it, held against receiver 1's course,
// on hand-made recordings: a vehicle in a figure of eight whose true yaw is known, receivers with
// seeded noise, and outputs whose yaw is off by a chosen amount after the gap.
#include "runner/yaw_after_gap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>

#include "support/case_name.h"

namespace yaw_after_gap_test {

using case_name::PrintTo;

constexpr double t0 = 2300 * 604800.0 + 1000.0;
constexpr double deg = std::numbers::pi / 180.0;
constexpr double gap_from_s = 100.0, gap_to_s = 103.0, back_s = 123.0, end_s = 300.0;

// 8 m/s, turning at 18 deg/s, the turn reversing every 20 s; receiver 1 at 2 Hz on an antenna
// 0.6 m ahead, claiming 0.05 m/s and scattering `noise_m_s`; outputs at 10 Hz whose yaw is the
// truth `stamp_ahead_s` later, off by `off_after_gap_deg` after the gap, at a sigma of
// `sigma_deg`.
struct Drive {
    double off_after_gap_deg = 0.0;
    double sigma_deg = 0.036;
    // Before the gap: the yaw off so far at that sigma.
    double off_before_gap_deg = 0.0;
    double sigma_before_gap_deg = 0.036;
    double noise_m_s = 0.05;
    double stamp_ahead_s = 0.0;
    // The vehicle stands between these (no epoch at speed); the yaw is off only up to off_until_s.
    double stand_from_s = 0.0, stand_to_s = 0.0;
    double off_until_s = std::numeric_limits<double>::infinity();
    // The gap, the comeback and the run's end moved later by so much.
    double gap_later_s = 0.0;
};

double end_of(const Drive& d) { return end_s + d.gap_later_s; }

bool standing(const Drive& d, double s) { return s >= d.stand_from_s && s < d.stand_to_s; }

double rate_rad_s(double s) { return (static_cast<int>(s / 20.0) % 2 == 0 ? 18.0 : -18.0) * deg; }

double yaw_rad(double s) {
    // Each 20 s of turn adds 360 deg one way and takes it back the next.
    const double phase = std::fmod(s, 40.0);
    return (phase < 20.0 ? phase : 40.0 - phase) * 18.0 * deg;
}

struct Recordings {
    ZEB_Data in, out;
};

Recordings recorded(const Drive& d) {
    Recordings r;
    std::mt19937 random(72);
    std::normal_distribution<double> noise(0.0, d.noise_m_s);
    const std::array<double, 3> arm{0.6, 0.0, 0.0};
    for (int k = 1; k <= static_cast<int>(end_of(d) * 2); ++k) {
        const double s = 0.5 * k;
        if (s > gap_from_s + d.gap_later_s && s < gap_to_s + d.gap_later_s) continue;
        const double psi = yaw_rad(s), w = standing(d, s) ? 0.0 : rate_rad_s(s);
        const double speed = standing(d, s) ? 0.0 : 8.0;
        zeb::data_gnss::VelNed v;
        v.v.x =
            static_cast<float>(speed * std::cos(psi) - w * std::sin(psi) * arm[0] + noise(random));
        v.v.y =
            static_cast<float>(speed * std::sin(psi) + w * std::cos(psi) * arm[0] + noise(random));
        v.speed_accuracy = 0.05F;
        v.valid_flags = zeb::data_gnss::VelNed::ValidFlags::all;
        r.in.gnss_vel_ned[0].add_entry(t0 + s, v);
    }
    for (int k = 1; k <= static_cast<int>(end_of(d) * 10); ++k) {
        const double s = 0.1 * k;
        const bool after = s > gap_to_s + d.gap_later_s && s < d.off_until_s;
        zeb::data_filter::EulerAngles a;
        a.yaw = static_cast<float>(
            std::remainder(yaw_rad(s + d.stamp_ahead_s) +
                               (after ? d.off_after_gap_deg : d.off_before_gap_deg) * deg,
                           2.0 * std::numbers::pi));
        a.valid_flags = 1;
        r.out.filter_euler_angles.add_entry(t0 + s, a);
        zeb::data_filter::EulerAnglesUncertainty u;
        u.yaw = static_cast<float>(
            (s > gap_to_s + d.gap_later_s ? d.sigma_deg : d.sigma_before_gap_deg) * deg);
        u.valid_flags = 1;
        r.out.filter_euler_angles_uncertainty.add_entry(t0 + s, u);
        r.out.filter_status.add_entry(t0 + s, zeb::data_filter::Status{});
    }
    return r;
}

std::vector<runner::YawOffSpan> spans_off(const Drive& d, bool held_until_confirmed = true) {
    const Recordings r = recorded(d);
    const double later_s = d.gap_later_s;
    const runner::SensorGap gap{t0 + gap_from_s + later_s, t0 + gap_to_s + later_s, 0.01, 300};
    return runner::yaw_off_after_gap(r.in, r.out, gap, t0 + back_s + later_s, t0 + end_of(d),
                                     {0.6, 0.0, 0.0}, held_until_confirmed);
}

// The seconds after `back_s` the judgement finds the yaw off.
double seconds_off(const Drive& d) {
    double seconds = 0.0;
    for (const auto& span : spans_off(d)) seconds += span.to_s - span.from_s;
    return seconds;
}

struct YawCase {
    const char* name;
    Drive drive;
    bool off;  // whether the outputs after the gap hold a yaw beyond their sigma
};

class YawAfterGap : public testing::TestWithParam<YawCase> {};

// Given a filter back after a gap by its positions and velocities, when its yaw is a few tenths
// of a degree off at a sigma of 0.036 deg, then the course shows it off over most of the rest of
// the run (from where 60 s of epochs after the gap resolve it); when the yaw is right, also with a
// clock that leans the course in the turns, receivers noisier than they claim, a sigma that
// covers the error, or a yaw before the gap off within its wider sigma there, not a second; also
// where the vehicle stood for minutes before the gap.
TEST_P(YawAfterGap, FlagsAYawOffBeyondItsSigmaAndNoneWithin) {
    const YawCase& c = GetParam();
    const double off_s = seconds_off(c.drive);
    if (c.off) {
        EXPECT_GT(off_s, 0.6 * (end_s - back_s));
    } else {
        EXPECT_EQ(off_s, 0.0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, YawAfterGap,
    testing::Values(
        YawCase{"yaw_0_3_deg_off", {.off_after_gap_deg = 0.3}, true},
        YawCase{"yaw_0_3_deg_off_other_way", {.off_after_gap_deg = -0.3}, true},
        YawCase{"yaw_right", {}, false},
        YawCase{"yaw_right_stamps_0_1_s_ahead", {.stamp_ahead_s = 0.1}, false},
        YawCase{"yaw_right_receivers_three_times_noisier", {.noise_m_s = 0.15}, false},
        YawCase{"yaw_0_3_deg_off_at_a_sigma_of_0_15_deg",
                {.off_after_gap_deg = 0.3, .sigma_deg = 0.15},
                false},
        YawCase{"yaw_right_after_a_yaw_0_9_deg_off_at_1_deg_before",
                {.off_before_gap_deg = 0.9, .sigma_before_gap_deg = 1.0},
                false},
        // The vehicle stood 190 s and drove on a moment before the gap: the reference lies
        // before the stand.
        YawCase{"yaw_0_5_deg_off_after_a_long_stand_before_the_gap",
                {.off_after_gap_deg = 0.5,
                 .stand_from_s = 110.0,
                 .stand_to_s = 300.0,
                 .gap_later_s = 200.0},
                true},
        YawCase{"yaw_right_after_a_long_stand_before_the_gap",
                {.stand_from_s = 110.0, .stand_to_s = 300.0, .gap_later_s = 200.0},
                false}),
    case_name::ByName());

// A comeback at a stand: the receivers' positions and velocities are back within their sigmas,
// the course says nothing until the vehicle drives on.
struct StandCase {
    const char* name;
    Drive drive;
    double held_from_s, held_to_s;     // the outputs held, none where both are 0
    bool held_until_confirmed = true;  // false for a build that gives an unconfirmed yaw back
};

class YawAfterGapAtAStand : public testing::TestWithParam<StandCase> {};

// Given a filter back after a gap while the vehicle stands, when its yaw is 0.3 deg off at a
// sigma of 0.036 deg through the stand and right from the moment it drives on, then the outputs
// are held from the comeback through the stand and given back within the 5 s of 2-Hz epochs the
// first judgement needs; when the vehicle also stood through the minute before the gap (no
// reference to judge by), or the build gives an unconfirmed yaw back, nothing is held.
TEST_P(YawAfterGapAtAStand, HoldsTheYawUntilTheCourseConfirmsIt) {
    const StandCase& c = GetParam();
    const std::vector<runner::YawOffSpan> spans = spans_off(c.drive, c.held_until_confirmed);
    if (c.held_to_s == 0.0) {
        EXPECT_TRUE(spans.empty());
        return;
    }
    ASSERT_EQ(spans.size(), 1U);
    EXPECT_NEAR(spans[0].from_s - t0, c.held_from_s, 0.01);
    EXPECT_GE(spans[0].to_s - t0, c.held_to_s);
    EXPECT_LE(spans[0].to_s - t0, c.held_to_s + 5.0);
    EXPECT_FALSE(spans[0].worst.has_value());
}

INSTANTIATE_TEST_SUITE_P(Cases, YawAfterGapAtAStand,
                         testing::Values(StandCase{"yaw_0_3_deg_off_through_the_stand",
                                                   {.off_after_gap_deg = 0.3,
                                                    .stand_from_s = 110.0,
                                                    .stand_to_s = 200.0,
                                                    .off_until_s = 200.0},
                                                   back_s,
                                                   200.0},
                                         StandCase{"stood_before_the_gap_too",
                                                   {.stand_from_s = 0.0, .stand_to_s = 200.0},
                                                   0.0,
                                                   0.0},
                                         StandCase{"a_build_that_gives_an_unconfirmed_yaw_back",
                                                   {.off_after_gap_deg = 0.3,
                                                    .stand_from_s = 110.0,
                                                    .stand_to_s = 200.0,
                                                    .off_until_s = 200.0},
                                                   0.0,
                                                   0.0,
                                                   false}),
                         case_name::ByName());

}  // namespace yaw_after_gap_test
