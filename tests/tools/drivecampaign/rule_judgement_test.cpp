// Each validity rule judged by the outputs it withheld, on hand-made outputs: a withheld output
// within three sigma is a false alarm, one beyond is a catch, one judged by what it carries where
// a build writes placeholders, none of them where it carries no navigation; the start allowance
// and outputs the recording does not hold are not judged; and over a hand-made campaign, a rule's
// misses are the valid outputs beyond three sigma on the drives of the classes it watches only.

#include "tools/drivecampaign/rule_judgement.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "runner/build_validity_rules.h"
#include "runner/flag_attribution.h"
#include "runner/flag_passes.h"
#include "support/case_name.h"
#include "tools/drivecampaign/campaign_builds.h"
#include "tools/drivecampaign/campaign_manifest.h"
#include "tools/drivecampaign/campaign_report.h"
#include "tools/drivecampaign/rule_classes.h"

namespace {

using namespace drivecampaign;
using drivecompare::QuantityReading;
namespace fs = std::filesystem;

constexpr double kDriveStartGpsS = 1400000000.0;
constexpr double kAllowanceS = 10.0;

// An output every second from 0 to 40 s, every group half a sigma (1 m, 0.1 m/s, 0.5 deg, 1 deg)
// off the truth.
std::vector<OutputReading> outputs() {
    std::vector<OutputReading> readings;
    const std::array<double, 4> sigma = {1.0, 0.1, 0.5, 1.0};
    for (int t = 0; t <= 40; ++t) {
        OutputReading r;
        r.t_s = t;
        for (const Quantity q : drivecompare::quantities) {
            const double s = sigma[static_cast<std::size_t>(q)];
            r.quantities[static_cast<std::size_t>(q)] = {
                true, false, true, false, group_axes(q), {0.5 * s, 0.5 * s, 0.5 * s}, {s, s, s}};
        }
        readings.push_back(r);
    }
    return readings;
}

QuantityReading& reading_of(std::vector<OutputReading>& readings, double t_s, Quantity q) {
    return readings[static_cast<std::size_t>(t_s)].quantities[static_cast<std::size_t>(q)];
}

// The output at t_s as a build that withholds its position and velocity writes them: zeros with
// zero sigmas, read against the truth thousands of kilometres off.
void withhold_as_placeholders(std::vector<OutputReading>& readings, double t_s) {
    for (const Quantity q : {Quantity::position, Quantity::velocity}) {
        QuantityReading& g = reading_of(readings, t_s, q);
        g.error = {-6.4e6, 1.2e6, 120.0};
        g.sigma = {0.0, 0.0, 0.0};
    }
}

struct RuleCase {
    const char* name;
    double withheld_at_s;  // after the drive's start, as the attribution gives it
    void (*change)(std::vector<OutputReading>&);  // the outputs as the truth judges them
    RuleFigures expected;
};
using case_name::PrintTo;

const RuleCase kRuleCases[] = {
    {"within_three_sigma_is_a_false_alarm", 20.0, [](std::vector<OutputReading>&) {}, {1, 1, 0, 0}},
    {"position_four_sigma_off_is_a_catch",
     20.0,
     [](std::vector<OutputReading>& r) { reading_of(r, 20, Quantity::position).error[0] = 4.0; },
     {1, 0, 1, 0}},
    {"yaw_four_sigma_off_is_a_catch",
     20.0,
     [](std::vector<OutputReading>& r) { reading_of(r, 20, Quantity::yaw).error[0] = -4.0; },
     {1, 0, 1, 0}},
    {"within_sigmas_without_a_heading_known_is_neither",
     20.0,
     [](std::vector<OutputReading>& r) {
         auto& yaw = reading_of(r, 20, Quantity::yaw);
         yaw.sigma[0] = 90.0;
         yaw.error[0] = 45.0;
     },
     {1, 0, 0, 0}},
    {"placeholder_position_and_velocity_judged_by_the_attitude_within",
     20.0,
     [](std::vector<OutputReading>& r) { withhold_as_placeholders(r, 20); },
     {1, 1, 0, 0}},
    {"placeholder_position_and_velocity_judged_by_the_attitude_beyond",
     20.0,
     [](std::vector<OutputReading>& r) {
         withhold_as_placeholders(r, 20);
         reading_of(r, 20, Quantity::roll_pitch).error[1] = 2.0;
     },
     {1, 0, 1, 0}},
    {"placeholders_and_no_heading_known_are_no_navigation",
     20.0,
     [](std::vector<OutputReading>& r) {
         withhold_as_placeholders(r, 20);
         reading_of(r, 20, Quantity::yaw).sigma[0] = 180.0;
     },
     {1, 0, 0, 1}},
    {"in_the_start_allowance_is_not_judged",
     5.0,
     [](std::vector<OutputReading>& r) { reading_of(r, 5, Quantity::position).error[0] = 4.0; },
     {0, 0, 0, 0}},
    {"an_output_the_recording_does_not_hold_is_not_judged",
     20.5,
     [](std::vector<OutputReading>&) {},
     {0, 0, 0, 0}},
    {"the_recordings_rounding_of_the_time_still_matches",
     20.00002,
     [](std::vector<OutputReading>&) {},
     {1, 1, 0, 0}},
};

class RuleJudgement : public ::testing::TestWithParam<RuleCase> {};

TEST_P(RuleJudgement, CountsTheOutputTheRuleWithheld) {
    const RuleCase& c = GetParam();
    std::vector<OutputReading> readings = outputs();
    c.change(readings);
    // The filter withheld the output at 30 s, right: the rule's figures must not take it.
    const std::vector<AttributedOutput> attributed = {
        {kDriveStartGpsS + c.withheld_at_s, {"receiver_claims"}, {}},
        {kDriveStartGpsS + 30.0, {"filter"}, {}}};
    const RuleTally tally = judge_rules(readings, kDriveStartGpsS, kAllowanceS, attributed);
    ASSERT_TRUE(tally.contains("receiver_claims"));
    const RuleFigures& f = tally.at("receiver_claims");
    EXPECT_EQ(f.withheld, c.expected.withheld);
    EXPECT_EQ(f.false_alarms, c.expected.false_alarms);
    EXPECT_EQ(f.catches, c.expected.catches);
    EXPECT_EQ(f.no_navigation, c.expected.no_navigation);
    EXPECT_EQ(tally.at("filter").false_alarms, 1u);
}

INSTANTIATE_TEST_SUITE_P(Table, RuleJudgement, ::testing::ValuesIn(kRuleCases),
                         case_name::ByName());

// An output two rules withheld is judged for each: both take its catch, neither takes it twice.
TEST(RuleJudgementOutput, AnOutputTwoRulesWithheldCountsForBoth) {
    std::vector<OutputReading> readings = outputs();
    reading_of(readings, 20, Quantity::velocity).error[2] = 0.5;
    const RuleTally tally =
        judge_rules(readings, kDriveStartGpsS, kAllowanceS,
                    {{kDriveStartGpsS + 20.0, {"gnss_disagreement", "receiver_claims"}, {}}});
    for (const char* rule : {"gnss_disagreement", "receiver_claims"}) {
        SCOPED_TRACE(rule);
        ASSERT_TRUE(tally.contains(rule));
        EXPECT_EQ(tally.at(rule).withheld, 1u);
        EXPECT_EQ(tally.at(rule).catches, 1u);
    }
}

// The attribution as simload writes it reads back to the same outputs.
TEST(RuleJudgementFile, TheRunnersAttributionReadsBack) {
    runner::FlagAttribution a;
    a.output_times_s = {kDriveStartGpsS + 0.1, kDriveStartGpsS + 0.2};
    a.by_rule = {{"filter", {0}}, {"clock_lag", {1}}};
    const fs::path file =
        fs::path(::testing::TempDir()) / ("attribution_" + std::to_string(::getpid()) + ".csv");
    std::ofstream(file) << runner::flag_attribution_csv(a);
    const std::vector<AttributedOutput> read = read_flag_attribution(file);
    fs::remove(file);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].rules, std::vector<std::string>{"filter"});
    EXPECT_EQ(read[0].gps_time_s, a.output_times_s[0]);
    EXPECT_EQ(read[1].rules, std::vector<std::string>{"clock_lag"});
    EXPECT_EQ(read[1].gps_time_s, a.output_times_s[1]);
}

// Every rule of a build's list, its filter's own and the runner's, is judged on that build under
// the name the attribution gives it, and no other but "filter" (what the filter withheld under
// no rule of its own).
TEST(RuleJudgementFile, TheCampaignJudgesEveryRuleOfEachBuild) {
    for (const CampaignBuild& build : campaign_builds()) {
        SCOPED_TRACE(build.key);
        std::vector<std::string> judged;
        for (const JudgedRule& r : judged_rules())
            if (judged_for(r, build.plugin)) judged.emplace_back(r.key);
        std::vector<std::string> expected = {runner::filter_rule_key};
        for (const runner::ValidityRule& r : runner::validity_rules(build.plugin))
            expected.emplace_back(r.key);
        std::ranges::sort(judged);
        std::ranges::sort(expected);
        EXPECT_EQ(judged, expected);
    }
}

BuildRun run_of(const char* build, std::size_t outputs, std::size_t valid_beyond) {
    BuildRun run{build, "", {}, {}};
    run.figures.outputs = outputs;
    run.figures.valid_beyond = valid_beyond;
    return run;
}

void write_drive(const fs::path& campaign, const std::string& drive, const BuildRun& run,
                 const std::string& rules_rows) {
    const fs::path folder = drive_folder(campaign, drive);
    fs::create_directories(folder);
    std::ofstream(folder / "figures.csv") << figures_header << '\n'
                                          << figures_row(drive, run) << '\n';
    std::ofstream(folder / "rules.csv") << rules_header << '\n' << rules_rows;
}

TEST(RuleJudgementCampaign, ARuleMissesOnlyOnTheDrivesOfItsClasses) {
    const fs::path campaign =
        fs::path(::testing::TempDir()) / ("rule_campaign_" + std::to_string(::getpid()));
    fs::remove_all(campaign);
    fs::create_directories(campaign);
    std::ofstream(campaign / "manifest.csv") << "drive,duration_s,recording_starts_s,classes\n"
                                             << "0001,100,0,recorder:gaps start:rest\n"
                                             << "0002,100,0,clean\n";
    write_drive(campaign, "0001", run_of("sarnex_1103", 100, 7),
                "0001,sarnex_1103,comeback_after_gap,5,1,4\n0001,sarnex_1103,filter,3,0,3\n");
    write_drive(campaign, "0002", run_of("sarnex_1103", 100, 3), "0002,sarnex_1103,filter,2,2,0\n");
    std::string problem;
    const CampaignTotals totals = add_up(campaign, problem);
    fs::remove_all(campaign);
    ASSERT_EQ(problem, "");
    EXPECT_EQ(totals.drives_with_rules, 2u);
    const auto& rules = totals.rules_by_build.at("sarnex_1103");
    const RuleTotals& comeback = rules.at("comeback_after_gap");
    EXPECT_EQ(comeback.withheld.withheld, 5u);
    EXPECT_EQ(comeback.withheld.false_alarms, 1u);
    EXPECT_EQ(comeback.withheld.catches, 4u);
    EXPECT_EQ(comeback.drives_watched, 1u);
    EXPECT_EQ(comeback.misses, 7u);
    const RuleTotals& filter = rules.at("filter");
    EXPECT_EQ(filter.withheld.withheld, 5u);
    EXPECT_EQ(filter.withheld.false_alarms, 2u);
    EXPECT_EQ(filter.drives_watched, 2u);
    EXPECT_EQ(filter.misses, 10u);
    // The report's table of the build's rules, whole after its heading.
    const std::string report = markdown_report(totals, "campaign", "");
    EXPECT_NE(report.find("the rule watches.\n\n### sarnex_1103\n\n| rule |"), std::string::npos);
    EXPECT_NE(report.find("| comeback_after_gap | recorder:gaps, start:after_gap | 5 | 1 ("),
              std::string::npos);
    // No drive of its class: nothing it could have missed.
    EXPECT_EQ(rules.contains("clock_lag") ? rules.at("clock_lag").misses : 0u, 0u);
    // Each run keeps its own drive's rules, for the causes the targets' misses name.
    const auto& runs = totals.runs_by_build.at("sarnex_1103");
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].run.rules.at("comeback_after_gap").false_alarms, 1u);
    EXPECT_EQ(runs[1].run.rules.at("filter").false_alarms, 2u);
    EXPECT_FALSE(runs[1].run.rules.contains("comeback_after_gap"));
}

// A rule's row holds the classes it watches and a bench campaign's counts: past 256 characters
// for the Earth rate's, and it is written whole, the next row on a line of its own.
TEST(RuleJudgementCampaign, ALongRowOfTheRulesTableIsWhole) {
    const fs::path campaign =
        fs::path(::testing::TempDir()) / ("rule_row_" + std::to_string(::getpid()));
    fs::remove_all(campaign);
    fs::create_directories(campaign);
    std::ofstream(campaign / "manifest.csv") << "drive,duration_s,recording_starts_s,classes\n"
                                             << "0001,100,0,gnss:outage_long\n";
    write_drive(campaign, "0001", run_of("brantel_dev", 4163175, 506738),
                "0001,brantel_dev,uncovered_earth_rate,189853,17824,172029,2148\n");
    std::string problem;
    const CampaignTotals totals = add_up(campaign, problem);
    fs::remove_all(campaign);
    ASSERT_EQ(problem, "");
    const std::string table = rules_tables(totals, "###");
    const std::size_t row = table.find("| uncovered_earth_rate | gnss:outage_short, ");
    ASSERT_NE(row, std::string::npos);
    const std::string line = table.substr(row, table.find('\n', row) - row);
    EXPECT_GT(line.size(), 256u);
    EXPECT_TRUE(
        line.ends_with(" | 189853 | 17824 (0.00 %) | 172029 | 2148 | 506738 (12.2 % of "
                       "4163175 outputs on 1 drives) |"))
        << line;
}

}  // namespace
