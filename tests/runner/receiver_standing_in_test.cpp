// When receiver 2 judges the filter at a run's end: receiver 1 without a fix for 2.5 s before
// it, receiver 2 fixing after that.
#include "runner/receiver_standing_in.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>

namespace receiver_standing_in_test {

constexpr double t0 = 2300 * 604800.0 + 1000.0;
constexpr double run_s = 60.0;

// A receiver at 2 Hz over the run, with a fix from `fix_from_s` to `fix_to_s` (s after t0) and
// records with their flags clear around it where `records_without_fix`.
void receiver(ZEB_Data& in, int index, double fix_from_s, double fix_to_s,
              bool records_without_fix) {
    for (int k = 0; k <= static_cast<int>(2 * run_s); ++k) {
        const double t_s = 0.5 * k;
        const bool fix = t_s >= fix_from_s && t_s <= fix_to_s;
        if (!fix && !records_without_fix) continue;
        zeb::data_gnss::PosLlh p;
        p.latitude = 47.0;
        p.longitude = 8.0;
        p.ellipsoid_height = 400.0;
        p.horizontal_accuracy = 1.0F;
        p.vertical_accuracy = 2.0F;
        p.valid_flags = fix ? zeb::data_gnss::PosLlh::ValidFlags::all : 0;
        in.gnss_pos_llh[index].add_entry(t0 + t_s, p);
    }
}

constexpr double never = -1.0;

struct Case {
    const char* name;
    double receiver_1_fix_to_s;  // `never`: no fix at all
    bool receiver_1_records_without_fix;
    double receiver_2_fix_to_s;
    std::optional<double> receiver_1_last_fix_s;  // expected, s after t0
    std::optional<double> judging_from_s;         // expected, s after t0; nothing: not judging
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ReceiverStandingIn : public ::testing::TestWithParam<Case> {};

TEST_P(ReceiverStandingIn, Receiver2JudgesOnceReceiver1HasBeenSilentFor2point5s) {
    const Case& c = GetParam();
    ZEB_Data in;
    if (c.receiver_1_fix_to_s != never)
        receiver(in, 0, 0.0, c.receiver_1_fix_to_s, c.receiver_1_records_without_fix);
    receiver(in, 1, 0.0, c.receiver_2_fix_to_s, false);
    const std::optional<runner::ReceiverStandingIn> judging =
        runner::receiver_2_judging_at_end(in, t0, t0 + run_s);
    ASSERT_EQ(judging.has_value(), c.judging_from_s.has_value());
    if (!judging) return;
    EXPECT_NEAR(judging->judging_from_s - t0, *c.judging_from_s, 1e-6);
    ASSERT_EQ(judging->receiver_1_last_fix_s.has_value(), c.receiver_1_last_fix_s.has_value());
    if (c.receiver_1_last_fix_s) {
        EXPECT_NEAR(*judging->receiver_1_last_fix_s - t0, *c.receiver_1_last_fix_s, 1e-6);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, ReceiverStandingIn,
    ::testing::Values(
        Case{"receiver_1_silent_over_the_last_20_s", 40.0, false, run_s, 40.0, 42.5},
        Case{"receiver_1_recording_without_a_fix", 40.0, true, run_s, 40.0, 42.5},
        Case{"receiver_1_never_fixed", never, false, run_s, std::nullopt, 2.5},
        Case{"receiver_1_fixing_to_the_end", run_s, false, run_s, std::nullopt, std::nullopt},
        Case{"receiver_1_silent_for_2_s_at_the_end", 58.0, false, run_s, std::nullopt,
             std::nullopt},
        Case{"both_silent_at_the_end", 40.0, false, 42.0, std::nullopt, std::nullopt}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace receiver_standing_in_test
