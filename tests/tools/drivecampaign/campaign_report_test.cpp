// The campaign's adding up: a run's figures read back as written, counts added over runs, and
// the NEES's chi-square bounds against hand-computed values.

#include "tools/drivecampaign/campaign_report.h"

#include <gtest/gtest.h>

namespace {

using namespace drivecampaign;

BuildRun run_with(std::size_t outputs, std::size_t valid, std::size_t beyond, double nees_sum) {
    BuildRun r{"sarnex_1103", "", {}, {}};
    r.figures.outputs = outputs;
    r.figures.valid_outputs = valid;
    r.figures[Quantity::yaw] = {valid, beyond, nees_sum, valid};
    r.figures.gross = beyond;
    r.figures.allowance_ends_s = 12.5;
    r.figures.judged_for_withholding = outputs - 10;
    r.figures.withheld = outputs - valid;
    r.figures.valid_beyond = beyond;
    return r;
}

TEST(CampaignReport, AFiguresRowReadsBackAsWritten) {
    BuildRun written = run_with(100, 80, 4, 123.25);
    written.problem = "simload exit 1: Error; the recording";
    std::string drive;
    BuildRun read;
    ASSERT_TRUE(read_figures_row(figures_row("0042", written), drive, read));
    EXPECT_EQ(drive, "0042");
    EXPECT_EQ(read.build, written.build);
    EXPECT_EQ(read.problem, written.problem);
    EXPECT_EQ(read.figures.outputs, 100u);
    EXPECT_EQ(read.figures[Quantity::yaw].beyond, 4u);
    EXPECT_DOUBLE_EQ(read.figures[Quantity::yaw].nees_sum, 123.25);
    EXPECT_DOUBLE_EQ(read.figures.allowance_ends_s, 12.5);
    EXPECT_EQ(read.figures.withheld, 20u);
    EXPECT_EQ(read.figures.valid_beyond, 4u);
    EXPECT_FALSE(read_figures_row("0042,sarnex_1103,", drive, read));
}

TEST(CampaignReport, TotalsAddCountsAndAverageTheRunsNees) {
    Totals t;
    t.add("0001", run_with(100, 80, 4, 80.0));    // NEES 1 per output
    t.add("0002", run_with(300, 100, 0, 300.0));  // NEES 3 per output
    EXPECT_EQ(t.runs, 2u);
    EXPECT_EQ(t.drives_with_gross, 1u);
    EXPECT_DOUBLE_EQ(t.valid_percent(), 100.0 * 180 / 400);
    EXPECT_DOUBLE_EQ(t.beyond_percent(Quantity::yaw), 100.0 * 4 / 180);
    EXPECT_DOUBLE_EQ(t.withheld_percent(), 100.0 * 220 / 380);
    EXPECT_DOUBLE_EQ(t.nees_per_axis(Quantity::yaw), 2.0);  // each run one draw
    // Two runs of one axis: chi-square of 2 degrees of freedom over 2, whose 2.5 % and 97.5 %
    // points are 0.0506 and 7.378 (tables); the approximation the report uses is within 0.02.
    const auto bounds = t.nees_bounds(Quantity::yaw);
    EXPECT_NEAR(bounds[0], 0.0506 / 2, 0.02);
    EXPECT_NEAR(bounds[1], 7.378 / 2, 0.1);
}

}  // namespace
