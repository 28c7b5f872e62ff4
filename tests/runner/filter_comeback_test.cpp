// When a filter is back after a gap: receiver 1's solutions held against the filter's outputs,
// moved to the antenna, over a span of comeback_span_s.
#include "runner/filter_comeback.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace filter_comeback_test {

constexpr double t0 = 2300 * 604800.0 + 1000.0;
constexpr double latitude_deg = 47.0;
constexpr double metres_per_deg = 6378137.0 * 3.14159265358979323846 / 180.0;

// A vehicle standing at latitude 47 N facing east (yaw 90 deg), its antenna 1 m forward of the
// IMU; receiver 1 with 0.5-m and 0.05-m/s accuracies, the filter's outputs at 10 Hz, their
// position `north_off_m` north of the truth with a three-sigma of 0.3 m.
struct Recording {
    ZEB_Data in, out;
};

// How the receiver gives its solutions: its rate, and how far they scatter about the truth
// against the accuracy they claim (0: not at all; 1: as claimed), drawn from a fixed seed.
struct Receiver {
    double rate_hz = 2.0;
    double scatter_over_claim = 0.0;
    double seconds = 60.0;
};

// Normal draws from a generator whose output the standard fixes.
class Draws {
  public:
    double next() {
        const double u1 = (static_cast<double>(engine_()) + 1.0) / 4294967296.0;
        const double u2 = static_cast<double>(engine_()) / 4294967296.0;
        return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * 3.14159265358979 * u2);
    }

  private:
    std::mt19937 engine_{2026};
};

Recording standing(double north_off_m, const Receiver& receiver = {}) {
    Recording r;
    Draws draws;
    const double east_deg =
        1.0 / (metres_per_deg * std::cos(latitude_deg * 3.14159265358979 / 180));
    const double horizontal_m = 0.5, vertical_m = 1.0, speed_m_s = 0.05;
    const int solutions = static_cast<int>(std::lround(receiver.seconds * receiver.rate_hz));
    for (int k = 0; k <= solutions; ++k) {
        const double t = t0 + k / receiver.rate_hz;
        const double scatter = receiver.scatter_over_claim;
        zeb::data_gnss::PosLlh p;
        // The runner holds each axis at the accuracy claimed: each axis scatters that much.
        p.latitude = latitude_deg + scatter * horizontal_m * draws.next() / metres_per_deg;
        // The antenna, 1 m east of the IMU.
        p.longitude = 8.0 + east_deg * (1.0 + scatter * horizontal_m * draws.next());
        p.ellipsoid_height = 400.0 + scatter * vertical_m * draws.next();
        p.horizontal_accuracy = static_cast<float>(horizontal_m);
        p.vertical_accuracy = static_cast<float>(vertical_m);
        p.valid_flags = zeb::data_gnss::PosLlh::ValidFlags::all;
        r.in.gnss_pos_llh[0].add_entry(t, p);
        zeb::data_gnss::VelNed v;
        for (float* axis : {&v.v.x, &v.v.y, &v.v.z})
            *axis = static_cast<float>(scatter * speed_m_s * draws.next());
        v.speed_accuracy = static_cast<float>(speed_m_s);
        v.valid_flags = zeb::data_gnss::VelNed::ValidFlags::all;
        r.in.gnss_vel_ned[0].add_entry(t, v);
    }
    for (int k = 0; k <= static_cast<int>(std::lround(receiver.seconds * 10.0)); ++k) {
        const double t = t0 + 0.1 * k;
        r.out.filter_position_llh.add_entry(
            t, {latitude_deg + north_off_m / metres_per_deg, 8.0, 400.0, 1});
        r.out.filter_position_llh_uncertainty.add_entry(t, {0.3F, 0.3F, 0.6F, 1});
        r.out.filter_velocity_ned.add_entry(t, {0.0F, 0.0F, 0.0F, 1});
        r.out.filter_velocity_ned_uncertainty.add_entry(t, {0.02F, 0.02F, 0.02F, 1});
        r.out.filter_euler_angles.add_entry(
            t, {0.0F, 0.0F, static_cast<float>(3.14159265358979 / 2), 1});
    }
    return r;
}

const runner::ComebackJudge judge{{1.0, 0.0, 0.0}, 3.0};

TEST(FilterComeback, AFilterOnTheReceiversIsBackAfterOneSpan) {
    const Recording r = standing(0.0);
    const std::optional<double> back = runner::filter_back_at(r.in, r.out, t0 + 5.0, judge);
    ASSERT_TRUE(back.has_value());
    EXPECT_NEAR(*back - t0, 5.5 + runner::comeback_span_s, 1e-6);
}

TEST(FilterComeback, TheLeverArmIsTurnedByTheFiltersAttitude) {
    const Recording r = standing(0.0);
    runner::ComebackJudge forward_as_north = judge;
    forward_as_north.antenna_1_m = {0.0, 1.0, 0.0};  // to the right: south when facing east
    EXPECT_FALSE(runner::filter_back_at(r.in, r.out, t0 + 5.0, forward_as_north).has_value());
}

TEST(FilterComeback, AFilterOffByFiveOfItsSigmasIsNotBackThoughEachSolutionAgrees) {
    // 0.5 m north at a sigma of 0.1 m: within three combined sigmas of each 0.5-m solution
    // (1.53 m), beyond those of their mean over 41 solutions (0.33 m).
    const Recording r = standing(0.5);
    EXPECT_FALSE(runner::filter_back_at(r.in, r.out, t0 + 5.0, judge).has_value());
    const Recording near = standing(0.2);
    EXPECT_TRUE(runner::filter_back_at(near.in, near.out, t0 + 5.0, judge).has_value());
}

TEST(FilterComeback, OutputsFlaggedInvalidBreakTheSpan) {
    Recording r = standing(0.0);
    // Invalid outputs around 40 s: the span starts again after them.
    for (auto& [t, p] : r.out.filter_position_llh.samples)
        if (t > t0 + 19.9 && t < t0 + 20.1) p.valid_flags = 0;
    const std::optional<double> back = runner::filter_back_at(r.in, r.out, t0 + 5.0, judge);
    ASSERT_TRUE(back.has_value());
    EXPECT_NEAR(*back - t0, 20.5 + runner::comeback_span_s, 1e-6);
}

// Receivers that scatter 2.5 times what they claim (the campaign's noisy receivers scatter
// 2.5-2.9 times) beside a filter on the truth, or off by ten of its sigmas: each solution's
// residual is held at the scatter the receivers show, not at their claim. Held at their claim,
// the receivers of the first case never let a filter on the truth come back within 115 s.
struct ScatterCase {
    const char* name;
    double rate_hz;
    double north_off_m;
    bool back;
};

void PrintTo(const ScatterCase& c, std::ostream* out) { *out << c.name; }

class ReceiverScatter : public ::testing::TestWithParam<ScatterCase> {};

TEST_P(ReceiverScatter, AFilterOnTheTruthIsBackWithinTwoSpansAndOneOffIsNot) {
    const ScatterCase& c = GetParam();
    const Recording r = standing(c.north_off_m, {c.rate_hz, 2.5, 120.0});
    const std::optional<double> back = runner::filter_back_at(r.in, r.out, t0 + 5.0, judge);
    EXPECT_EQ(back.has_value(), c.back);
    if (back && c.back) {
        EXPECT_LE(*back - t0, 5.0 + 2.0 * runner::comeback_span_s);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReceiverScatter,
    ::testing::Values(ScatterCase{"noisy_at_2_hz_beside_a_filter_on_the_truth", 2.0, 0.0, true},
                      ScatterCase{"noisy_at_2_hz_beside_a_filter_ten_sigmas_off", 2.0, 1.0, false},
                      ScatterCase{"noisy_at_5_hz_beside_a_filter_ten_sigmas_off", 5.0, 1.0,
                                  false}),
    [](const auto& info) { return std::string(info.param.name); });

// Receivers true to their claims at 20 Hz beside a filter on the truth: each span tests 2,400
// residuals, and asked to hold every one within three combined sigmas the span broke on a lone
// one every few seconds, the filter never back within 115 s of the gap. Asked for their mean
// and spread, it is back after one span; a filter ten of its sigmas off still is not.
struct HonestCase {
    const char* name;
    double north_off_m;
    Navigation::SpanAsks asks;
    bool back;
};

void PrintTo(const HonestCase& c, std::ostream* out) { *out << c.name; }

class HonestReceivers : public ::testing::TestWithParam<HonestCase> {};

TEST_P(HonestReceivers, AtTwentyHertzAFilterOnTheTruthIsBackWithinTwoSpans) {
    const HonestCase& c = GetParam();
    const Recording r = standing(c.north_off_m, {20.0, 1.0, 120.0});
    runner::ComebackJudge asked = judge;
    asked.span_asks = c.asks;
    const std::optional<double> back = runner::filter_back_at(r.in, r.out, t0 + 5.0, asked);
    EXPECT_EQ(back.has_value(), c.back);
    if (back && c.back) {
        EXPECT_LE(*back - t0, 5.0 + 2.0 * runner::comeback_span_s);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HonestReceivers,
    ::testing::Values(
        HonestCase{"on_the_truth_asked_their_spread", 0.0,
                   Navigation::SpanAsks::spread_within_sigmas, true},
        HonestCase{"ten_sigmas_off_asked_their_spread", 1.0,
                   Navigation::SpanAsks::spread_within_sigmas, false},
        HonestCase{"on_the_truth_asked_each_within_sigmas", 0.0,
                   Navigation::SpanAsks::each_within_sigmas, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A build that holds its receivers to their claims (brantel_gnss_ins_dev) keeps the filter on
// the truth beside the noisy receivers withheld.
TEST(FilterComeback, ReceiversHeldToTheirClaimsKeepAFilterOnTheTruthFromComingBack) {
    const Recording r = standing(0.0, {2.0, 2.5, 120.0});
    runner::ComebackJudge held = judge;
    held.receivers_held_to_their_claims = true;
    EXPECT_FALSE(runner::filter_back_at(r.in, r.out, t0 + 5.0, held).has_value());
    EXPECT_TRUE(runner::filter_back_at(r.in, r.out, t0 + 5.0, judge).has_value());
}

// Why a filter that is not back after a gap ending at `gap_end_s` (seconds after t0) stays
// flagged: each case changes the standing recording one way.
struct NotBackCase {
    const char* name;
    double north_off_m;
    double gap_end_s;
    double last_solution_s;  // receiver 1's solutions end here (seconds after t0)
    const char* why;
};

void PrintTo(const NotBackCase& c, std::ostream* out) { *out << c.name; }

class FilterNotBack : public ::testing::TestWithParam<NotBackCase> {};

TEST_P(FilterNotBack, SaysWhyWordForWord) {
    const NotBackCase& c = GetParam();
    Recording r = standing(c.north_off_m);
    std::erase_if(r.in.gnss_pos_llh[0].samples,
                  [&](const auto& s) { return s.first > t0 + c.last_solution_s; });
    for (const auto& [t, p] : r.out.filter_position_llh.samples)
        r.out.filter_status.add_entry(t, {4, 2, 0});
    const double gap_end = t0 + c.gap_end_s;
    ASSERT_FALSE(runner::filter_back_at(r.in, r.out, gap_end, judge).has_value());
    EXPECT_EQ(runner::why_not_back(r.in, r.out, gap_end, t0), c.why);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FilterNotBack,
    ::testing::Values(
        NotBackCase{"no_solution_after_the_gap", 0.0, 5.0, 5.0,
                    "GNSS receiver 1 gave no position and velocity solution after it to hold "
                    "the filter's outputs against"},
        NotBackCase{"run_ends_12_s_after_the_gap", 0.0, 48.0, 60.0,
                    "the run ended 12 s after it, too soon for GNSS receiver 1's solutions to lie "
                    "within three combined sigmas of the filter's for 20 s"},
        NotBackCase{"solutions_stop_6_s_after_the_gap", 0.0, 5.0, 11.0,
                    "GNSS receiver 1's solutions after it cover only 5.5 s (between GPS "
                    "1391041005.5 s (5.5 s into the recording, week 2300, time of week 1005.5 s) "
                    "and GPS 1391041011 s (11 s into the recording, week 2300, time of week "
                    "1011 s)), short of the 20 s they must lie within three combined sigmas of "
                    "the filter's"},
        NotBackCase{"solutions_beside_a_filter_five_sigmas_off", 0.5, 5.0, 60.0,
                    "GNSS receiver 1's solutions never lay within three combined sigmas of the "
                    "filter's for 20 s after it"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace filter_comeback_test

namespace filter_comeback_test {

// A gap the filter starts after leaves nothing to come back from: the standing recording's
// outputs flagged invalid (aligning) up to `valid_from_s` after t0, a gap of 2.5 s from `gap_s`
// after t0, the receivers giving `speed_m_s` north all along.
struct StartCase {
    const char* name;
    double valid_from_s;
    double gap_s;
    double speed_m_s;
    bool starts_after;
};

void PrintTo(const StartCase& c, std::ostream* out) { *out << c.name; }

class GapAtTheStart : public ::testing::TestWithParam<StartCase> {};

TEST_P(GapAtTheStart, TheFilterStartsAfterItOnlyAtRestBeforeAnyValidOutput) {
    const StartCase& c = GetParam();
    Recording r = standing(0.0);
    for (auto& [t, p] : r.out.filter_position_llh.samples)
        if (t < t0 + c.valid_from_s) p.valid_flags = 0;
    for (auto& [t, v] : r.in.gnss_vel_ned[0].samples) v.v.x = static_cast<float>(c.speed_m_s);
    EXPECT_EQ(runner::filter_starts_after_the_gap(r.in, r.out, t0 + c.gap_s, t0 + c.gap_s + 2.5),
              c.starts_after);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GapAtTheStart,
    ::testing::Values(
        StartCase{"gap_2_s_in_while_aligning_at_rest", 30.0, 2.0, 0.0, true},
        StartCase{"gap_before_the_first_receiver_epoch", 30.0, -1.0, 0.0, true},
        StartCase{"gap_at_the_first_valid_output", 30.0, 30.0, 0.0, true},
        StartCase{"gap_a_tenth_after_the_first_valid_output", 30.0, 30.15, 0.0, false},
        StartCase{"gap_parked_after_minutes_of_navigation", 0.0, 50.0, 0.0, false},
        StartCase{"gap_while_aligning_in_motion", 30.0, 2.0, 4.0, false},
        StartCase{"gap_while_aligning_creeping_under_half_a_metre_a_second", 30.0, 2.0, 0.4, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace filter_comeback_test
