// The campaign's judgement of a run on hand-made outputs: what counts as beyond three sigma, as
// beyond both three sigma and 3 m / 2 deg, as withheld, and the NEES.

#include "tools/drivecampaign/run_judgement.h"

#include <gtest/gtest.h>

#include <cmath>

#include "support/case_name.h"

namespace {

using namespace drivecampaign;
using drivecompare::QuantityReading;

constexpr unsigned kFull = 4;
constexpr unsigned kAligning = 2;

// An output at t_s with every group valid, its errors half a sigma (of 1 m, 0.1 m/s, 0.5 deg,
// 1 deg) off.
OutputReading output_at(double t_s, unsigned filter_state = kFull) {
    OutputReading r;
    r.t_s = t_s;
    r.status.filter_state = static_cast<std::uint8_t>(filter_state);
    const std::array<double, 4> sigma = {1.0, 0.1, 0.5, 1.0};
    for (const Quantity q : drivecompare::quantities) {
        QuantityReading& g = r.quantities[static_cast<std::size_t>(q)];
        const double s = sigma[static_cast<std::size_t>(q)];
        g = {true, true, true, true, group_axes(q), {0.5 * s, 0.5 * s, 0.5 * s}, {s, s, s}};
    }
    return r;
}

QuantityReading& group(OutputReading& r, Quantity q) {
    return r.quantities[static_cast<std::size_t>(q)];
}

struct JudgementCase {
    const char* name;
    void (*change)(OutputReading&);  // the judged output, at 100 s
    std::size_t position_beyond, yaw_beyond, gross, withheld;
};
using case_name::PrintTo;

const JudgementCase kCases[] = {
    {"as_claimed", [](OutputReading&) {}, 0, 0, 0, 0},
    {"position_4_sigma_and_4_m_off",
     [](OutputReading& r) { group(r, Quantity::position).error[0] = 4.0; }, 1, 0, 1, 0},
    {"position_4_sigma_but_0_4_m_off",
     [](OutputReading& r) {
         auto& p = group(r, Quantity::position);
         p.sigma = {0.1, 0.1, 0.1};
         p.error = {0.4, 0.0, 0.0};
     },
     1, 0, 0, 0},
    {"yaw_4_sigma_and_4_deg_off", [](OutputReading& r) { group(r, Quantity::yaw).error[0] = -4.0; },
     0, 1, 1, 0},
    {"yaw_2_9_sigma_off", [](OutputReading& r) { group(r, Quantity::yaw).error[0] = 2.9; }, 0, 0, 0,
     0},
    {"yaw_claimed_exact", [](OutputReading& r) { group(r, Quantity::yaw).sigma[0] = 0.0; }, 0, 1, 0,
     0},
    {"invalid_within_sigma", [](OutputReading& r) { group(r, Quantity::position).valid = false; },
     0, 0, 0, 1},
    {"invalid_beyond_sigma",
     [](OutputReading& r) {
         group(r, Quantity::position).valid = false;
         group(r, Quantity::position).error[2] = 4.0;
     },
     0, 0, 0, 0},
    {"invalid_where_the_heading_is_unknown",
     [](OutputReading& r) {
         group(r, Quantity::yaw).valid = false;
         group(r, Quantity::roll_pitch).valid = false;
         group(r, Quantity::yaw).sigma[0] = 90.0;
     },
     0, 0, 0, 0},
    {"invalid_beyond_sigma_is_not_judged_as_valid",
     [](OutputReading& r) {
         group(r, Quantity::yaw).valid = false;
         group(r, Quantity::yaw).error[0] = 10.0;
     },
     0, 0, 0, 0},
};

class Judgement : public ::testing::TestWithParam<JudgementCase> {};

TEST_P(Judgement, CountsTheOutput) {
    const JudgementCase& c = GetParam();
    OutputReading judged = output_at(100.0);
    c.change(judged);
    const RunFigures f = judge_run({output_at(0.0), judged}, kFull);
    EXPECT_EQ(f.outputs, 2u);
    EXPECT_EQ(f[Quantity::position].beyond, c.position_beyond);
    EXPECT_EQ(f[Quantity::yaw].beyond, c.yaw_beyond);
    EXPECT_EQ(f.gross, c.gross);
    EXPECT_EQ(f.withheld, c.withheld);
}

INSTANTIATE_TEST_SUITE_P(Table, Judgement, ::testing::ValuesIn(kCases), case_name::ByName());

// Outputs withheld before the build first reaches full navigation, or before 80 s when it does
// not, are the alignment's documented wait, not navigation withheld.
TEST(Judgement, WithheldCountsFromFullNavigationOrAfter80s) {
    std::vector<OutputReading> run;
    for (int t = 0; t < 100; ++t) {
        OutputReading r = output_at(10.0 + t, t < 30 ? kAligning : kFull);
        group(r, Quantity::velocity).valid = false;
        run.push_back(r);
    }
    RunFigures f = judge_run(run, kFull);
    EXPECT_DOUBLE_EQ(f.allowance_ends_s, 30.0);
    EXPECT_EQ(f.judged_for_withholding, 70u);
    EXPECT_EQ(f.withheld, 70u);
    for (OutputReading& r : run) r.status.filter_state = kAligning;
    f = judge_run(run, kFull);
    EXPECT_DOUBLE_EQ(f.allowance_ends_s, start_allowance_s);
    EXPECT_EQ(f.withheld, 20u);
}

// The NEES of a valid group: its errors over its sigmas squared and summed over its axes.
TEST(Judgement, TheNeesSumsTheSquaredErrorsInSigmas) {
    OutputReading r = output_at(0.0);
    group(r, Quantity::position).error = {1.0, 2.0, 2.0};  // sigma 1 m
    group(r, Quantity::yaw).error[0] = 3.0;                // sigma 1 deg
    const RunFigures f = judge_run({r}, kFull);
    EXPECT_DOUBLE_EQ(f[Quantity::position].nees_sum, 9.0);
    EXPECT_DOUBLE_EQ(f[Quantity::yaw].nees_sum, 9.0);
    EXPECT_DOUBLE_EQ(f[Quantity::roll_pitch].nees_sum, 0.5);  // two axes half a sigma off
    EXPECT_EQ(f[Quantity::yaw].nees_count, 1u);
}

// The per-second series for the plots.
TEST(Judgement, SecondsHoldTheValidShareAndTheWorstValidError) {
    std::vector<OutputReading> run = {output_at(5.0), output_at(5.5), output_at(6.2)};
    group(run[1], Quantity::velocity).valid = false;
    group(run[2], Quantity::yaw).error[0] = 2.0;
    std::vector<SecondOfRun> seconds;
    judge_run(run, kFull, &seconds);
    ASSERT_EQ(seconds.size(), 2u);
    EXPECT_EQ(seconds[0].outputs, 2u);
    EXPECT_EQ(seconds[0].valid, 1u);
    EXPECT_DOUBLE_EQ(seconds[0].worst_valid_sigmas, 0.5);
    EXPECT_DOUBLE_EQ(seconds[1].t_s, 1.0);
    EXPECT_DOUBLE_EQ(seconds[1].worst_valid_sigmas, 2.0);
}

}  // namespace
