// Which outputs each validity rule withheld, told on hand-made outputs: the build's filter for
// what it flagged itself (each output under the rule of its own the plug-in names for it), each
// runner pass for what it turned invalid that was valid before it, a rule the filter applies
// never run by the runner, and the times written exactly.

#include "runner/flag_attribution.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "runner/build_validity_rules.h"
#include "runner/flag_passes.h"
#include "runner/sensor_gaps.h"
#include "support/case_name.h"

namespace {

using namespace runner;
using case_name::PrintTo;

// GPS seconds of a recording: the attribution must name them to the last bit.
constexpr double kFirstOutputS = 1400000000.1;
constexpr double kOutputPeriodS = 0.1;
constexpr int kOutputs = 6;

double output_time_s(int i) { return kFirstOutputS + i * kOutputPeriodS; }

// Six outputs, all valid but the attitude of output 1, which the filter withheld itself.
ZEB_Data six_outputs() {
    ZEB_Data out;
    for (int i = 0; i < kOutputs; ++i) {
        const double t = output_time_s(i);
        out.filter_status.add_entry(t, {4, 0, 0});
        out.filter_position_llh.add_entry(t, {0.5, 0.2, 10.0, 1});
        out.filter_velocity_ned.add_entry(t, {1.0F, 0.0F, 0.0F, 1});
        out.filter_euler_angles.add_entry(
            t, {0.0F, 0.0F, 0.0F, static_cast<std::uint16_t>(i == 1 ? 0 : 1)});
    }
    return out;
}

// A run of the passes over `out`, the rest of what a run holds left empty.
struct PassRunFixture {
    RunnerSettings settings;
    Build build{"test_build", nullptr};
    ZEB_Data in;
    ZEB_Data out = six_outputs();
    SettledSpan span;
    std::vector<SensorGap> gaps;
    ImuTurnLag clock_lag;
    AntennaHeights heights;
    RunFindings findings;
    std::vector<std::string> said;
    FlagPassRun run{.settings = settings,
                    .build = build,
                    .in = in,
                    .out = out,
                    .span = span,
                    .gaps = gaps,
                    .clock_lag = clock_lag,
                    .heights = heights,
                    .findings = findings,
                    .said_after_the_run = said};
};

std::vector<std::size_t> withheld_by(const FlagAttribution& a, const std::string& rule) {
    for (const FlagAttribution::Withheld& w : a.by_rule)
        if (w.rule == rule) return w.outputs;
    ADD_FAILURE() << rule << " is not in the attribution";
    return {};
}

// Outputs 2 and 3 in full, by the runner's own flagging between two times.
void flag_outputs_2_and_3(FlagPassRun& r) {
    flag_outputs_invalid_between(r.out, output_time_s(2) - 0.01, output_time_s(3) + 0.01);
}
// The velocity of outputs 3 (already withheld) and 4.
void flag_velocity_of_3_and_4(FlagPassRun& r) {
    r.out.filter_velocity_ned.samples[3].second.valid_flags = 0;
    r.out.filter_velocity_ned.samples[4].second.valid_flags = 0;
}

const std::vector<ValidityRule> kRules = {
    {"levelling", "a turn", "the levelling", "where it eases", "the filter", nullptr},
    {"first", "-", "-", "-", "-", flag_outputs_2_and_3},
    {"second", "-", "-", "-", "-", flag_velocity_of_3_and_4},
};

TEST(FlagAttribution, EachRuleIsToldTheOutputsItTurnedInvalid) {
    PassRunFixture f;
    const FlagAttribution a = apply_flag_passes(kRules, f.run);
    ASSERT_EQ(a.output_times_s.size(), static_cast<std::size_t>(kOutputs));
    ASSERT_EQ(a.by_rule.size(), 3u);  // the filter, then the two passes in their order
    EXPECT_EQ(a.by_rule[0].rule, filter_rule_key);
    EXPECT_EQ(a.by_rule[1].rule, "first");
    EXPECT_EQ(a.by_rule[2].rule, "second");
    EXPECT_EQ(withheld_by(a, filter_rule_key), std::vector<std::size_t>({1}));
    EXPECT_EQ(withheld_by(a, "first"), std::vector<std::size_t>({2, 3}));
    // Output 3 was no longer valid in any group the second pass turned: only output 4 is its.
    EXPECT_EQ(withheld_by(a, "second"), std::vector<std::size_t>({4}));
    EXPECT_EQ(f.out.filter_velocity_ned.samples[4].second.valid_flags, 0);
}

TEST(FlagAttribution, NamesEveryWithheldOutputAtItsExactTime) {
    PassRunFixture f;
    const std::string csv = flag_attribution_csv(apply_flag_passes(kRules, f.run));
    std::istringstream lines(csv);
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, std::string("rule,gps_time_s,") + held_navigation_columns);
    std::vector<std::pair<std::string, double>> rows;
    while (std::getline(lines, line)) {
        const std::size_t comma = line.find(',');
        rows.emplace_back(line.substr(0, comma), std::stod(line.substr(comma + 1)));
    }
    const std::vector<std::pair<std::string, double>> expected = {{"filter", output_time_s(1)},
                                                                  {"first", output_time_s(2)},
                                                                  {"first", output_time_s(3)},
                                                                  {"second", output_time_s(4)}};
    EXPECT_EQ(rows, expected);
}

// What the plug-in names for the outputs its filter withheld (output 1's attitude, in
// six_outputs, and in some cases more), and which rule the attribution then gives each output.
struct FilterRuleCase {
    const char* name;
    std::vector<int> also_withheld_by_filter;  // outputs whose position the filter withheld too
    std::vector<std::pair<double, std::string>> told;
    std::vector<std::pair<std::string, std::vector<std::size_t>>> expected;  // in order
};

const FilterRuleCase kFilterRuleCases[] = {
    {"an_output_named_goes_to_its_rule",
     {},
     {{output_time_s(1), "gnss_disagreement"}},
     {{"gnss_disagreement", {1}}, {filter_rule_key, {}}}},
    {"an_output_named_by_nothing_stays_the_filters", {}, {}, {{filter_rule_key, {1}}}},
    // The plug-in names what held its outputs; where an output went out valid nothing was
    // withheld, and only the runner's flags say what went out so.
    {"a_name_for_an_output_that_went_out_valid_withholds_nothing",
     {},
     {{output_time_s(0), "heading_check"}, {output_time_s(1), "levelling_wait"}},
     {{"heading_check", {}}, {"levelling_wait", {1}}, {filter_rule_key, {}}}},
    // A time a bit off is another output's (or one the runner removed, as at a bridged gap).
    {"a_name_off_the_outputs_time_by_a_bit_is_not_taken",
     {},
     {{std::nextafter(output_time_s(1), 2e9), "contradicted_fix"}},
     {{"contradicted_fix", {}}, {filter_rule_key, {1}}}},
    {"names_told_out_of_time_order_find_their_outputs",
     {3, 5},
     {{output_time_s(5), "uncovered_earth_rate"},
      {output_time_s(1), "device_state"},
      {output_time_s(3), "device_state"}},
     {{"uncovered_earth_rate", {5}}, {"device_state", {1, 3}}, {filter_rule_key, {}}}},
};

class FilterRules : public ::testing::TestWithParam<FilterRuleCase> {};

TEST_P(FilterRules, EachOutputTheFilterWithheldGoesToTheRuleThePluginNames) {
    const FilterRuleCase& c = GetParam();
    PassRunFixture f;
    for (const int i : c.also_withheld_by_filter)
        f.out.filter_position_llh.samples[static_cast<std::size_t>(i)].second.valid_flags = 0;
    std::vector<FilterWithholding> told;
    for (const auto& [t, rule] : c.told) told.push_back({t, rule});
    const std::vector<ValidityRule> no_passes;
    const FlagAttribution a = apply_flag_passes(no_passes, f.run, told);
    std::vector<std::pair<std::string, std::vector<std::size_t>>> got;
    for (const FlagAttribution::Withheld& w : a.by_rule) got.emplace_back(w.rule, w.outputs);
    EXPECT_EQ(got, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, FilterRules, ::testing::ValuesIn(kFilterRuleCases),
                         case_name::ByName());

// The attribution goes by the rules' keys: two rules of one build under one key would be told
// apart by nobody, and the runner's passes must stand in every build's list, once, in order.
TEST(BuildValidityRules, EveryBuildListsTheRunnersPassesAfterItsOwnUnderKeysOfTheirOwn) {
    const std::vector<ValidityRule>& passes = runner_flag_passes();
    for (const char* build : {"brantel_gnss_ins_dev", "brantel_dev", "sarnex_1103", "sarnex_1102",
                              "a_build_the_runner_does_not_know"}) {
        SCOPED_TRACE(build);
        const std::vector<ValidityRule>& rules = validity_rules(build);
        ASSERT_GE(rules.size(), passes.size());
        std::vector<std::string> keys;
        for (const ValidityRule& r : rules) {
            EXPECT_EQ(std::count(keys.begin(), keys.end(), r.key), 0) << r.key;
            EXPECT_NE(std::string(r.key), filter_rule_key);
            keys.emplace_back(r.key);
        }
        const std::size_t own = rules.size() - passes.size();
        for (std::size_t i = 0; i < own; ++i) EXPECT_EQ(rules[i].pass, nullptr) << rules[i].key;
        for (std::size_t i = 0; i < passes.size(); ++i)
            EXPECT_EQ(rules[own + i].pass, passes[i].pass) << passes[i].key;
    }
}

}  // namespace
