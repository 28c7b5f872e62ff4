// Where a clock's lag carries the BRANTEL builds' positions beyond their sigmas: receiver 1 at
// 1 Hz, its positions gone from 30 s to 40 s, the outputs at 10 Hz with a horizontal three-sigma
// of 0.3 m. Braking at 4 m/s² into the gap, a lag of 0.1 s leaves a velocity error of 0.4 m/s,
// whose drift passes the one-sigma of 0.1 m 0.25 s into the gap; at a steady speed it leaves
// none.
#include "runner/clock_lag_positions.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "support/case_name.h"

namespace clock_lag_positions_test {

using case_name::PrintTo;

struct Case {
    const char* name;
    double braking_m_s2;  // over the 5 s before the gap, northward speed falling
    double lag_s;
    std::optional<runner::HeldSpan> held;
};

struct Recording {
    ZEB_Data in, out;
};

Recording gap_after(double braking_m_s2) {
    Recording r;
    for (int t = 0; t <= 60; ++t) {
        if (t > 30 && t < 40) continue;
        zeb::data_gnss::PosLlh p;
        p.latitude = 47.0;
        p.longitude = 8.0;
        p.valid_flags = zeb::data_gnss::PosLlh::ValidFlags::all;
        r.in.gnss_pos_llh[0].add_entry(t, p);
        zeb::data_gnss::VelNed v;
        v.v[0] = static_cast<float>(t < 25 ? 30.0 : 30.0 - braking_m_s2 * std::min(t - 25, 5));
        v.valid_flags = zeb::data_gnss::VelNed::ValidFlags::all;
        r.in.gnss_vel_ned[0].add_entry(t, v);
    }
    for (int k = 0; k <= 600; ++k)
        r.out.filter_position_llh_uncertainty.add_entry(0.1 * k, {0.3F, 0.3F, 0.6F, 1});
    return r;
}

class ClockLagPositions : public ::testing::TestWithParam<Case> {};

TEST_P(ClockLagPositions, HoldsWhereTheLagsDriftPassesTheSigma) {
    const Case& c = GetParam();
    const Recording r = gap_after(c.braking_m_s2);
    const std::vector<runner::HeldSpan> spans =
        runner::positions_carried_by_lag(r.in, r.out, c.lag_s, 3.0);
    if (!c.held) {
        EXPECT_TRUE(spans.empty()) << spans.front().from_s;
        return;
    }
    ASSERT_EQ(spans.size(), 1U);
    EXPECT_NEAR(spans.front().from_s, c.held->from_s, 1e-6);
    EXPECT_NEAR(spans.front().to_s, c.held->to_s, 1e-6);
    EXPECT_FALSE(runner::within(spans, 30.2));
    EXPECT_TRUE(runner::within(spans, 45.0));
    EXPECT_FALSE(runner::within(spans, 50.1));
}

// Held from 30.3 s (0.4 m/s times 0.3 s passes 0.1 m) to 10 s after the positions are back.
INSTANTIATE_TEST_SUITE_P(
    Gaps, ClockLagPositions,
    ::testing::Values(Case{"braking_clock_ahead", 4.0, 0.1, runner::HeldSpan{30.3, 50.0}},
                      Case{"braking_clock_behind", 4.0, -0.1, runner::HeldSpan{30.3, 50.0}},
                      Case{"steady_speed", 0.0, 0.1, std::nullopt}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace clock_lag_positions_test
