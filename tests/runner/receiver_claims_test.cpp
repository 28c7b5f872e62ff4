// The receivers' scatter against the accuracy they claim: solutions drawn about a standing
// vehicle with a known noise, held against a filter that sits on the truth.
#include "runner/receiver_claims.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "runner/raw_observation_groups.h"

namespace receiver_claims_test {

constexpr double t0 = 2300 * 604800.0 + 1000.0;
constexpr double latitude_deg = 47.0;
constexpr double metres_per_deg = 6378137.0 * 3.14159265358979323846 / 180.0;
constexpr double claimed_m = 0.5, claimed_vertical_m = 1.0, claimed_m_s = 0.05;
constexpr double second_half_s = 150.0;

// A vehicle standing at 47 N facing north, both antennas over the IMU; receivers at 2 Hz for
// 100 s whose noise is `noise_factor` times what they claim, with `jumps` epochs 50 m off; the
// filter's outputs at 10 Hz `filter_north_off_m` north of the truth with sigmas of millimetres.
struct Recording {
    ZEB_Data in, out;
};

Recording standing(double noise_factor, int jumps = 0, double filter_north_off_m = 0.0) {
    Recording r;
    std::mt19937 draw(7);
    std::normal_distribution<double> normal;
    for (int k = 0; k <= 200; ++k) {
        const double t = t0 + 0.5 * k;
        for (std::size_t receiver = 0; receiver < 2; ++receiver) {
            const double off_m = k < jumps ? 50.0 : 0.0;
            zeb::data_gnss::PosLlh p;
            p.latitude =
                latitude_deg + (noise_factor * claimed_m * normal(draw) + off_m) / metres_per_deg;
            p.longitude = 8.0 + noise_factor * claimed_m * normal(draw) /
                                    (metres_per_deg * std::cos(latitude_deg * 3.14159265 / 180));
            p.ellipsoid_height = 400.0 + noise_factor * claimed_vertical_m * normal(draw);
            p.horizontal_accuracy = static_cast<float>(claimed_m);
            p.vertical_accuracy = static_cast<float>(claimed_vertical_m);
            p.valid_flags = zeb::data_gnss::PosLlh::ValidFlags::all;
            r.in.gnss_pos_llh[receiver].add_entry(t, p);
            zeb::data_gnss::VelNed v;
            v.v = {static_cast<float>(noise_factor * claimed_m_s * normal(draw)),
                   static_cast<float>(noise_factor * claimed_m_s * normal(draw)),
                   static_cast<float>(noise_factor * claimed_m_s * normal(draw))};
            v.speed_accuracy = static_cast<float>(claimed_m_s);
            v.valid_flags = zeb::data_gnss::VelNed::ValidFlags::all;
            r.in.gnss_vel_ned[receiver].add_entry(t, v);
        }
    }
    for (int k = 0; k <= 1000; ++k) {
        const double t = t0 + 0.1 * k;
        r.out.filter_status.add_entry(t, {4, 0, 0});
        r.out.filter_position_llh.add_entry(
            t, {latitude_deg + filter_north_off_m / metres_per_deg, 8.0, 400.0, 1});
        r.out.filter_position_llh_uncertainty.add_entry(t, {0.01F, 0.01F, 0.01F, 1});
        r.out.filter_velocity_ned.add_entry(t, {0.0F, 0.0F, 0.0F, 1});
        r.out.filter_velocity_ned_uncertainty.add_entry(t, {0.001F, 0.001F, 0.001F, 1});
        r.out.filter_euler_angles.add_entry(t, {0.0F, 0.0F, 0.0F, 1});
    }
    return r;
}

std::array<runner::ReceiverClaims, 2> claims_of(const Recording& r) {
    return runner::receiver_claims(r.in, r.out, t0, t0 + 100.0, {}, 3.0);
}

TEST(ReceiverClaims, TheRatioIsTheNoiseOverTheClaim) {
    for (const double factor : {0.5, 1.0, 2.0, 3.0, 5.0}) {
        SCOPED_TRACE(factor);
        for (const runner::ReceiverClaims& c : claims_of(standing(factor))) {
            EXPECT_EQ(c.horizontal.solutions, 201u);
            EXPECT_TRUE(c.horizontal.judged());
            // 400 draws of a normal tell its spread from their median to some 8 %.
            EXPECT_NEAR(c.horizontal.ratio, factor, 0.15 * factor);
            EXPECT_NEAR(c.vertical.ratio, factor, 0.2 * factor);
            EXPECT_NEAR(c.velocity.ratio, factor, 0.15 * factor);
        }
    }
}

TEST(ReceiverClaims, HonestReceiversWithJumpsAreNotOverclaiming) {
    // A tenth of the epochs 50 m off (a hundred of their sigmas) moves the median little.
    const auto claims = claims_of(standing(1.0, 20));
    EXPECT_LT(claims[0].horizontal.ratio, 1.4);
    const runner::Overclaimed o = runner::overclaimed(claims, false);
    EXPECT_FALSE(o.positions);
    EXPECT_FALSE(o.velocities);
    EXPECT_TRUE(runner::overclaiming_warnings(claims, false).empty());
}

TEST(ReceiverClaims, AFilterOffItsHonestReceiversIsNoReceiversScatter) {
    // 2 m off, four of the receivers' sigmas: the residuals lie off together, their changes
    // from one solution to the next stay within the claims.
    const auto claims = claims_of(standing(1.0, 0, 2.0));
    EXPECT_GT(claims[0].horizontal.ratio, 2.0);
    EXPECT_NEAR(claims[0].horizontal.change_ratio, 1.0, 0.15);
    EXPECT_FALSE(runner::overclaimed(claims, false).positions);
}

TEST(ReceiverClaims, TooFewSolutionsAreNotJudged) {
    Recording r = standing(5.0);
    const auto claims = runner::receiver_claims(r.in, r.out, t0, t0 + 20.0, {}, 3.0);
    EXPECT_EQ(claims[0].horizontal.solutions, 41u);
    EXPECT_FALSE(claims[0].horizontal.judged());
    EXPECT_FALSE(runner::overclaimed(claims, false).positions);
}

TEST(ReceiverClaims, OverclaimingIsSaidAndItsOutputsFlaggedInvalid) {
    Recording r = standing(3.0);
    const auto claims = claims_of(r);
    const runner::Overclaimed o = runner::overclaimed(claims, false);
    ASSERT_TRUE(o.positions);
    ASSERT_TRUE(o.velocities);
    const std::vector<std::string> warnings = runner::overclaiming_warnings(claims, false);
    ASSERT_EQ(warnings.size(), 4u);
    EXPECT_NE(warnings[0].find("GNSS receiver 1's positions scatter 3."), std::string::npos)
        << warnings[0];
    EXPECT_NE(warnings[0].find("times the accuracy it claims"), std::string::npos);
    EXPECT_NE(warnings[3].find("GNSS receiver 2's velocities scatter"), std::string::npos)
        << warnings[3];
    // The last output's position invalid before: its status word says nothing of it.
    r.out.filter_position_llh.samples.back().second.valid_flags = 0;
    r.out.filter_velocity_ned.samples.back().second.valid_flags = 0;
    runner::flag_overclaimed_outputs(r.out, o);
    for (const auto& [t, p] : r.out.filter_position_llh.samples) EXPECT_EQ(p.valid_flags, 0);
    for (const auto& [t, v] : r.out.filter_velocity_ned.samples) EXPECT_EQ(v.valid_flags, 0);
    for (const auto& [t, a] : r.out.filter_euler_angles.samples) EXPECT_NE(a.valid_flags, 0);
    EXPECT_EQ(r.out.filter_status.samples.front().second.status_flags, 0x30);
    EXPECT_EQ(r.out.filter_status.samples.back().second.status_flags, 0);
}

TEST(ReceiverClaims, OnlyTheOverclaimedKindIsFlagged) {
    Recording r = standing(1.0);
    runner::flag_overclaimed_outputs(r.out, {.positions = true, .velocities = false});
    EXPECT_EQ(r.out.filter_position_llh.samples[5].second.valid_flags, 0);
    EXPECT_NE(r.out.filter_velocity_ned.samples[5].second.valid_flags, 0);
    EXPECT_NE(r.out.filter_euler_angles.samples[5].second.valid_flags, 0);
    EXPECT_EQ(r.out.filter_status.samples[5].second.status_flags, 0x10);
}

TEST(ReceiverClaims, ABuildThatTakesItsAttitudeFromTheVelocitiesLosesItToo) {
    Recording r = standing(3.0);
    const auto claims = claims_of(r);
    EXPECT_FALSE(runner::overclaimed(claims, false).attitude);
    const runner::Overclaimed o = runner::overclaimed(claims, true);
    ASSERT_TRUE(o.attitude);
    EXPECT_NE(runner::overclaiming_warnings(claims, true)[1].find("attitude outputs are flagged"),
              std::string::npos);
    runner::flag_overclaimed_outputs(r.out, o);
    EXPECT_EQ(r.out.filter_euler_angles.samples[5].second.valid_flags, 0);
    EXPECT_EQ(r.out.filter_status.samples[5].second.status_flags, 0x70);
}

// Receivers `noise_m` noisy in each axis (both claiming a fifth of it), about a standing vehicle
// for 300 s at 2 Hz; a filter at 10 Hz whose position swings about the truth by `error_m` (root
// mean square per axis, a 40-s period) while its sigma says `sigma_m`; from `second_half_s` on it
// swings by `later_error_m` instead. Until then its height sits `start_bias_m` high besides, as a
// start that took overclaiming solutions at their word leaves it. Its velocity sits on the truth
// at a sigma of 1 cm/s.
struct Swing {
    double noise_m, error_m, sigma_m, later_error_m;
    double start_bias_m = 0.0;
};

Recording swinging(const Swing& s) {
    Recording r;
    std::mt19937 draw(11);
    std::normal_distribution<double> normal;
    const double east_m_per_deg = metres_per_deg * std::cos(latitude_deg * 3.14159265358979 / 180);
    for (int k = 0; k <= 600; ++k) {
        const double t = t0 + 0.5 * k;
        for (std::size_t receiver = 0; receiver < 2; ++receiver) {
            zeb::data_gnss::PosLlh p;
            p.latitude = latitude_deg + s.noise_m * normal(draw) / metres_per_deg;
            p.longitude = 8.0 + s.noise_m * normal(draw) / east_m_per_deg;
            p.ellipsoid_height = 400.0 + s.noise_m * normal(draw);
            p.horizontal_accuracy = p.vertical_accuracy = static_cast<float>(s.noise_m / 5.0);
            p.valid_flags = zeb::data_gnss::PosLlh::ValidFlags::all;
            r.in.gnss_pos_llh[receiver].add_entry(t, p);
        }
    }
    for (int k = 0; k <= 3000; ++k) {
        const double t = t0 + 0.1 * k;
        const bool first_half = t - t0 < second_half_s;
        const double amplitude_m = std::sqrt(2.0) * (first_half ? s.error_m : s.later_error_m);
        const double bias_m = first_half ? s.start_bias_m : 0.0;
        const double phase = 2.0 * 3.14159265358979 * (t - t0) / 40.0;
        r.out.filter_status.add_entry(t, {4, 0, 0});
        r.out.filter_position_llh.add_entry(
            t, {latitude_deg + amplitude_m * std::sin(phase) / metres_per_deg,
                8.0 + amplitude_m * std::cos(phase) / east_m_per_deg,
                400.0 - amplitude_m * std::sin(phase + 1.0) + bias_m, 1});
        const float sigma = static_cast<float>(s.sigma_m);
        r.out.filter_position_llh_uncertainty.add_entry(t, {sigma, sigma, sigma, 1});
        r.out.filter_velocity_ned.add_entry(t, {0.0F, 0.0F, 0.0F, 1});
        r.out.filter_velocity_ned_uncertainty.add_entry(t, {0.01F, 0.01F, 0.01F, 1});
        r.out.filter_euler_angles.add_entry(t, {0.0F, 0.0F, 0.0F, 1});
        r.out.filter_euler_angles_uncertainty.add_entry(t, {1e-5F, 1e-5F, 1e-5F, 1});
    }
    return r;
}

// The share of the valid positions among the outputs in [from_s, to_s) of the run.
double valid_share(const ZEB_Data& out, double from_s, double to_s) {
    int outputs = 0, valid = 0;
    for (const auto& [t, p] : out.filter_position_llh.samples) {
        if (t - t0 < from_s || t - t0 >= to_s) continue;
        ++outputs;
        valid += p.valid_flags != 0 ? 1 : 0;
    }
    return outputs == 0 ? 0.0 : static_cast<double>(valid) / outputs;
}

// Receivers five times noisier than they claim, the positions flagged for it; the filter's own
// error against its sigma decides which stand. Its error is known here, the swing laid on it.
struct FilterErrorCase {
    const char* name;
    Swing swing;
    double valid_before_s, valid_after_s;  // the least share of valid positions
    // Whether the positions rest on raw observations that hold to their claims.
    runner::Resting resting = {};
};
void PrintTo(const FilterErrorCase& c, std::ostream* out) { *out << c.name; }

class FilterErrorAgainstItsSigma : public ::testing::TestWithParam<FilterErrorCase> {};

TEST_P(FilterErrorAgainstItsSigma, PositionsStandWhereTheFilterKeepsToItsSigma) {
    const FilterErrorCase& c = GetParam();
    Recording r = swinging(c.swing);
    const auto seen = runner::filter_error_seen(r.in, r.out, t0, t0 + 300.0, {}, 1.0, c.resting);
    runner::flag_overclaimed_outputs(r.out, {.positions = true}, seen);
    // Away from the change at second_half_s by the window's half and the reach of an epoch; a
    // window's estimate falls short of sure on some tenth of a filter at its sigma.
    EXPECT_NEAR(valid_share(r.out, 0.0, second_half_s - 20.0), c.valid_before_s, 0.1);
    EXPECT_NEAR(valid_share(r.out, second_half_s + 20.0, 300.0), c.valid_after_s, 0.1);
    // The status word says so where the positions were flagged, and only there.
    for (std::size_t k = 0; k < r.out.filter_status.samples.size(); ++k)
        EXPECT_EQ(r.out.filter_status.samples[k].second.status_flags & 0x10,
                  r.out.filter_position_llh.samples[k].second.valid_flags == 0 ? 0x10 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    ReceiverClaims, FilterErrorAgainstItsSigma,
    ::testing::Values(
        // Raw ranges keep the filter to its sigma however the solutions scatter.
        FilterErrorCase{"filter_keeps_to_its_sigma", {0.15, 0.1, 0.1, 0.1}, 1.0, 1.0},
        // A filter that rests on the solutions is off by as much more as they scatter.
        FilterErrorCase{"filter_three_sigmas_off", {0.15, 0.3, 0.1, 0.3}, 0.0, 0.0},
        // Off for the second half only: flagged there, given back before.
        FilterErrorCase{"filter_off_in_the_second_half", {0.15, 0.1, 0.1, 0.3}, 1.0, 0.0},
        // Solutions so much noisier than the filter's sigma hide its error: flagged, as the
        // claims say.
        FilterErrorCase{"noise_hides_the_filter", {3.0, 0.01, 0.01, 0.01}, 0.0, 0.0},
        // Receivers four sigmas noisy hide the filter from a 30-s window but not from a longer
        // span: a filter at its sigma stands.
        FilterErrorCase{"noise_hides_the_filter_from_a_window", {0.4, 0.1, 0.1, 0.1}, 1.0, 1.0},
        // Behind the same noise, a filter twice its sigma off is not given back by the longer span.
        FilterErrorCase{"noise_hides_a_filter_twice_its_sigma_off", {0.4, 0.2, 0.1, 0.2}, 0.0, 0.0},
        // Receivers ten sigmas noisy hide a filter at its sigma from every window's spread; with
        // the positions resting on honest raw observations, the error the window's epochs share
        // decides, and behind such noise only the longest window is sure of it within: three
        // quarters stand in the first half, where that window reaches past the run's start, as
        // many as before in the second. (Before the shared error was asked, what no spread could
        // tell stood, 0.85 of the first half; a window's estimate reads sure beyond by chance on a few stretches, as its
        // test is one of one and a half standard errors: flagged there.)
        FilterErrorCase{"noise_hides_a_filter_resting_on_honest_raw",
                        {1.0, 0.1, 0.1, 0.1},
                        0.75,
                        0.85,
                        {true, false}},
        // Resting on them does not give back a filter its receivers see off.
        FilterErrorCase{"filter_three_sigmas_off_resting_on_honest_raw",
                        {0.15, 0.3, 0.1, 0.3},
                        0.0,
                        0.0,
                        {true, false}},
        FilterErrorCase{"filter_off_in_the_second_half_resting_on_honest_raw",
                        {0.15, 0.1, 0.1, 0.3},
                        1.0,
                        0.0,
                        {true, false}},
        // Positions resting on them after a start that leaned on the solutions, behind receivers
        // five sigmas noisy: the bias the start left (three sigmas in height) shows in the error
        // the window's epochs share where their spread cannot tell it; flagged while it lasts,
        // given back once it is gone.
        FilterErrorCase{"noise_hides_a_start_bias_resting_on_honest_raw",
                        {0.5, 0.1, 0.1, 0.1, 0.3},
                        0.0,
                        0.85,
                        {true, false}},
        // Only the group that rests on them: the velocities resting do not give back positions.
        FilterErrorCase{"noise_hides_a_filter_whose_velocities_rest_on_raw",
                        {1.0, 0.1, 0.1, 0.1},
                        0.0,
                        0.0,
                        {false, true}}),
    [](const ::testing::TestParamInfo<FilterErrorCase>& info) { return info.param.name; });

TEST(ReceiverClaims, WithOneReceiverSilentTheClaimsAloneDecide) {
    Recording r = swinging({0.15, 0.1, 0.1, 0.1});
    r.in.gnss_pos_llh[1].samples.clear();
    const auto seen = runner::filter_error_seen(r.in, r.out, t0, t0 + 300.0, {}, 1.0);
    runner::flag_overclaimed_outputs(r.out, {.positions = true}, seen);
    EXPECT_EQ(valid_share(r.out, 0.0, 300.0), 0.0);
}

// One receiver silent, the other's solutions five times noisier than they claim: no spread tells
// the filter's error from one receiver's noise, and the claims alone decide, unless the positions
// rest on honest raw observations: then the error the silent receiver's partner shares with the
// filter over a window tells a bias from a filter that keeps to its sigma.
// The positions resting as a build that weighs them by the ranges has them, the receivers' ranges
// holding to their claims and their range rates read `rates_1` and `rates_2` times theirs over
// 300 pairs of epochs.
runner::Resting resting_as_read(double rates_1, double rates_2) {
    const std::array<runner::RawObservationClaims, 2> raw = {
        runner::RawObservationClaims{1, {300, 1.0, 0.0}, {300, rates_1, 0.0}},
        runner::RawObservationClaims{2, {300, 1.0, 0.0}, {300, rates_2, 0.0}}};
    return runner::resting_on({true, false}, raw);
}

struct SilentCase {
    const char* name;
    Swing swing;
    runner::Resting resting;
    double valid_before_s, valid_after_s;  // the share of valid positions
};
void PrintTo(const SilentCase& c, std::ostream* out) { *out << c.name; }

class OneReceiverSilent : public ::testing::TestWithParam<SilentCase> {};

TEST_P(OneReceiverSilent, PositionsStandWhereTheOtherSharesNoErrorWithTheFilter) {
    const SilentCase& c = GetParam();
    Recording r = swinging(c.swing);
    r.in.gnss_pos_llh[1].samples.clear();
    const auto seen = runner::filter_error_seen(r.in, r.out, t0, t0 + 300.0, {}, 1.0, c.resting);
    runner::flag_overclaimed_outputs(r.out, {.positions = true}, seen);
    EXPECT_NEAR(valid_share(r.out, 0.0, second_half_s - 20.0), c.valid_before_s, 0.1);
    EXPECT_NEAR(valid_share(r.out, second_half_s + 20.0, 300.0), c.valid_after_s, 0.1);
}

INSTANTIATE_TEST_SUITE_P(
    ReceiverClaims, OneReceiverSilent,
    ::testing::Values(SilentCase{"resting_on_the_solutions", {0.15, 0.1, 0.1, 0.1}, {}, 0.0, 0.0},
                      SilentCase{"filter_keeps_to_its_sigma_resting_on_honest_raw",
                                 {0.15, 0.1, 0.1, 0.1},
                                 {true, false},
                                 1.0,
                                 1.0},
                      SilentCase{"start_bias_resting_on_honest_raw",
                                 {0.15, 0.1, 0.1, 0.1, 0.3},
                                 {true, false},
                                 0.0,
                                 1.0},
                      // Receiver 2 heard only through a braking start, its range rates read 1.7
                      // times their claims over a few pairs: receiver 1's own hold, and where it
                      // solves alone they are the only ones that reach the filter.
                      SilentCase{"the_heard_receivers_own_raw_hold",
                                 {0.15, 0.1, 0.1, 0.1},
                                 resting_as_read(1.1, 1.7),
                                 1.0,
                                 1.0},
                      // The silent receiver's holding says nothing of the one heard.
                      SilentCase{"only_the_silent_receivers_raw_hold",
                                 {0.15, 0.1, 0.1, 0.1},
                                 resting_as_read(1.7, 1.1),
                                 0.0,
                                 0.0}),
    [](const ::testing::TestParamInfo<SilentCase>& info) { return info.param.name; });

// Both receivers silent over [from_s, to_s) of the run (an outage), or only receiver 2.
void silence(Recording& r, double from_s, double to_s, bool both = true) {
    const auto silent = [&](const auto& sample) {
        return sample.first - t0 >= from_s && sample.first - t0 < to_s;
    };
    for (std::size_t receiver = both ? 0 : 1; receiver < 2; ++receiver) {
        std::erase_if(r.in.gnss_pos_llh[receiver].samples, silent);
        std::erase_if(r.in.gnss_vel_ned[receiver].samples, silent);
    }
}

// Velocities of both receivers at each position epoch, `noise_m_s` noisy about the standing
// vehicle while claiming a fifth of it; the filter's velocity `filter_off_m_s` north of it at a
// sigma of 1 cm/s.
void add_velocities(Recording& r, double noise_m_s, double filter_off_m_s) {
    std::mt19937 draw(13);
    std::normal_distribution<double> normal;
    for (std::size_t receiver = 0; receiver < 2; ++receiver) {
        for (const auto& [t, p] : r.in.gnss_pos_llh[receiver].samples) {
            zeb::data_gnss::VelNed v;
            v.v = {static_cast<float>(noise_m_s * normal(draw)),
                   static_cast<float>(noise_m_s * normal(draw)),
                   static_cast<float>(noise_m_s * normal(draw))};
            v.speed_accuracy = static_cast<float>(noise_m_s / 5.0);
            v.valid_flags = zeb::data_gnss::VelNed::ValidFlags::all;
            r.in.gnss_vel_ned[receiver].add_entry(t, v);
        }
    }
    for (auto& [t, v] : r.out.filter_velocity_ned.samples)
        v.north = static_cast<float>(filter_off_m_s);
}

// Receivers five times noisier than they claim fall silent for 100 s; the filter's error before
// decides what it carries through the silence, where no receiver reaches it.
struct OutageCase {
    const char* name;
    Swing swing;
    double filter_velocity_off_m_s;
    bool both_silent;
    double valid_in_outage;  // the share of valid positions inside it
    double drift_m = 0.0;    // how far north the filter's position drifts off by the outage's end
    // Where above zero, the position sigma grows from the swing's through the outage to this,
    // and keeps it after, as an IMU's noise grows it.
    double sigma_grows_to_m = 0.0;
    bool receiver_2_never_heard = false;
};
void PrintTo(const OutageCase& c, std::ostream* out) { *out << c.name; }

class ThroughAnOutage : public ::testing::TestWithParam<OutageCase> {};

TEST_P(ThroughAnOutage, PositionsCarryTheVerdictOfTheLastEpochBefore) {
    const OutageCase& c = GetParam();
    Recording r = swinging(c.swing);
    add_velocities(r, 0.02, c.filter_velocity_off_m_s);
    silence(r, 100.0, 200.0, c.both_silent);
    if (c.receiver_2_never_heard) silence(r, 0.0, 300.0, false);
    for (auto& [t, p] : r.out.filter_position_llh.samples)
        if (t - t0 >= 100.0 && t - t0 < 200.0)
            p.latitude += c.drift_m * (t - t0 - 100.0) / 100.0 / metres_per_deg;
    for (auto& [t, sigma] : r.out.filter_position_llh_uncertainty.samples) {
        if (c.sigma_grows_to_m <= 0.0 || t - t0 < 100.0) continue;
        const double grown = std::min(1.0, (t - t0 - 100.0) / 100.0);
        sigma.north = sigma.east = sigma.down = static_cast<float>(
            c.swing.sigma_m + (c.sigma_grows_to_m - c.swing.sigma_m) * grown);
    }
    const auto seen = runner::filter_error_seen(r.in, r.out, t0, t0 + 300.0, {}, 1.0);
    runner::flag_overclaimed_outputs(
        r.out, {.positions = true, .velocities = true, .claims_ratio = 5.0}, seen);
    EXPECT_NEAR(valid_share(r.out, 102.0, 198.0), c.valid_in_outage, 0.02);
}

INSTANTIATE_TEST_SUITE_P(
    ReceiverClaims, ThroughAnOutage,
    ::testing::Values(
        // A filter at its sigma when both receivers fall silent: its sigmas take up what the IMU
        // adds, and nothing of the receivers reaches it: its positions stand through the silence.
        OutageCase{"filter_within_before", {0.15, 0.1, 0.1, 0.1}, 0.0, true, 1.0},
        // A filter three sigmas off when they fall silent stays off: flagged through it.
        OutageCase{"filter_beyond_before", {0.15, 0.3, 0.1, 0.3}, 0.0, true, 0.0},
        // Its velocity five sigmas off drives the position off: flagged though the position was
        // within.
        OutageCase{"velocity_beyond_before", {0.15, 0.1, 0.1, 0.1}, 0.05, true, 0.0},
        // Its sigma grew too little for what the IMU added: the receivers' first epoch after the
        // outage sees it ten sigmas off, and the outage stays flagged.
        OutageCase{"filter_drifts_off_in_the_outage", {0.15, 0.1, 0.1, 0.1}, 0.0, true, 0.0, 1.0},
        // One receiver silent still feeds the filter its overclaimed solutions: no outage.
        OutageCase{"one_receiver_silent", {0.15, 0.1, 0.1, 0.1}, 0.0, false, 0.0},
        // Three sigmas off when they fall silent, but the sigma grows to 10 m through the outage:
        // what receivers five times noisier than they claim can have left (five of its 0.1 m,
        // carried on by the velocity's and the tilt's sigmas) is outgrown 6.5 s in, and the
        // positions stand from there (91.5 of the 96 s judged).
        OutageCase{"filter_beyond_before_outgrown", {0.15, 0.3, 0.1, 0.3}, 0.0, true, 0.95, 0.0,
                   10.0},
        // The same with receiver 2 never heard: no epoch of both judges anything, and the
        // outage's start is receiver 1's last solution before it.
        OutageCase{"outgrown_with_one_receiver_never_heard",
                   {0.15, 0.3, 0.1, 0.3},
                   0.0,
                   true,
                   0.95,
                   0.0,
                   10.0,
                   true},
        // A sigma grown to 0.5 m never outgrows what they can have left: flagged through it.
        OutageCase{"filter_beyond_before_grown_too_little",
                   {0.15, 0.3, 0.1, 0.3},
                   0.0,
                   true,
                   0.0,
                   0.0,
                   0.5},
        // Outgrown, but the receivers' first epoch after the outage sees the filter 60 m off, six
        // of its grown sigmas: its sigma grew too little for what the IMU added, and the outage
        // stays flagged.
        OutageCase{"outgrown_but_seen_off_after", {0.15, 0.3, 0.1, 0.3}, 0.0, true, 0.0, 60.0,
                   10.0}),
    [](const ::testing::TestParamInfo<OutageCase>& info) { return info.param.name; });

// The valid outputs of a group: positions or velocities.
template <class Series>
std::size_t valid_outputs(const Series& series) {
    std::size_t valid = 0;
    for (const auto& [t, value] : series.samples) valid += value.valid_flags != 0 ? 1 : 0;
    return valid;
}

// What a run says it kept on the raw observations its groups rest on: the outputs that stand with
// them and are flagged without them, counted by flagging the same outputs both ways.
struct KeptCase {
    const char* name;
    Recording (*recording)();
    runner::Resting resting;
};
void PrintTo(const KeptCase& c, std::ostream* out) { *out << c.name; }

class KeptOnRawObservations : public ::testing::TestWithParam<KeptCase> {};

TEST_P(KeptOnRawObservations, AreThoseTheyGiveBack) {
    const KeptCase& c = GetParam();
    const runner::Overclaimed both{.positions = true, .velocities = true};
    Recording with = c.recording();
    Recording without = with;
    const runner::KeptOnRaw kept = runner::flag_overclaimed_outputs(
        with.out, both,
        runner::filter_error_seen(with.in, with.out, t0, t0 + 300.0, {}, 1.0, c.resting));
    runner::flag_overclaimed_outputs(
        without.out, both,
        runner::filter_error_seen(without.in, without.out, t0, t0 + 300.0, {}, 1.0));
    const std::size_t positions = valid_outputs(with.out.filter_position_llh) -
                                  valid_outputs(without.out.filter_position_llh);
    const std::size_t velocities = valid_outputs(with.out.filter_velocity_ned) -
                                   valid_outputs(without.out.filter_velocity_ned);
    EXPECT_EQ(kept.positions, positions);
    EXPECT_EQ(kept.velocities, velocities);
    // Each case gives back hundreds of outputs of the group that rests on them, none of another.
    EXPECT_EQ(kept.positions > 100, c.resting.positions_on_raw) << kept.positions;
    EXPECT_EQ(kept.velocities > 100, c.resting.velocities_on_raw) << kept.velocities;
}

INSTANTIATE_TEST_SUITE_P(
    ReceiverClaims, KeptOnRawObservations,
    ::testing::Values(
        // Receivers ten sigmas noisy about a filter at its sigma: its positions stand where the
        // error the window's epochs share is surely within.
        KeptCase{"positions_behind_noise",
                 [] {
                     return swinging({1.0, 0.1, 0.1, 0.1});
                 },
                 {true, false}},
        // One receiver silent: the other's shared error alone gives them back.
        KeptCase{"positions_behind_one_receiver",
                 [] {
                     Recording r = swinging({0.15, 0.1, 0.1, 0.1});
                     r.in.gnss_pos_llh[1].samples.clear();
                     return r;
                 },
                 {true, false}},
        // Receivers fifty of the filter's velocity sigmas noisy: no window tells its velocity
        // error, and velocities resting on honest range rates stand.
        KeptCase{"velocities_behind_noise", [] { return standing(5.0); }, {false, true}}),
    [](const ::testing::TestParamInfo<KeptCase>& info) { return info.param.name; });

}  // namespace receiver_claims_test
