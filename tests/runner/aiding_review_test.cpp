// What the run says before it starts about a receiver 2 that writes no raw observations:
// only brantel_gnss_ins_dev needs them, and only where it would take raw observations at all.
#include "runner/aiding_review.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <vector>

namespace aiding_review_test {

struct Case {
    const char* name;
    const char* build;
    nlohmann::json filter_keys;
    bool receiver_2_writes;
    bool warned;
    bool vertical_gyro_said = false;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class ReceiverTwoReview : public ::testing::TestWithParam<Case> {};

// Ten epochs of raw observation sets: receiver 1 one observation each, receiver 2 an empty set
// each (an outage) or nothing at all.
ZEB_Data epochs(bool receiver_2_writes) {
    ZEB_Data in;
    for (int k = 0; k < 10; ++k) {
        const double t = 1000.0 + 0.5 * k;
        in.gnss_raw[0].add_entry(t, {zeb::data_gnss::Raw{}});
        if (receiver_2_writes) in.gnss_raw[1].add_entry(t, {});
    }
    return in;
}

bool holds(const std::vector<std::string>& warnings, const char* text) {
    for (const std::string& w : warnings)
        if (w.find(text) != std::string::npos) return true;
    return false;
}

TEST_P(ReceiverTwoReview, WarnsOnlyWhereTheBuildWouldTakeRawObservations) {
    const Case& c = GetParam();
    runner::RunnerSettings settings;
    settings.simulation_settings = {{"Quenby Filter Configuration", c.filter_keys}};
    const std::vector<std::string> warnings = runner::review_aiding(
        settings, c.build, epochs(c.receiver_2_writes), runner::SettledSpan{1000.0, 1005.0});
    EXPECT_EQ(holds(warnings, "GNSS receiver 2 writes no raw observations"), c.warned);
    EXPECT_EQ(holds(warnings, "stays in vertical-gyro mode"), c.vertical_gyro_said);
}

const nlohmann::json course = {{"Heading Alignment Selector", 2}};
const nlohmann::json dual_only = {{"Heading Alignment Selector", 1}};
const nlohmann::json nothing_raw = {{"Heading Alignment Selector", 2},
                                    {"Dual Antenna Measurements Enabled", false},
                                    {"Enable Tight Coupling", false}};

INSTANTIATE_TEST_SUITE_P(
    Settings, ReceiverTwoReview,
    ::testing::Values(
        Case{"receiver_2_silent", "brantel_gnss_ins_dev", course, false, true},
        Case{"receiver_2_silent_dual_only", "brantel_gnss_ins_dev", dual_only, false, true, true},
        Case{"receiver_2_in_an_outage", "brantel_gnss_ins_dev", course, true, false},
        Case{"neither_dual_nor_tight", "brantel_gnss_ins_dev", nothing_raw, false, false},
        Case{"brantel_dev", "brantel_dev", course, false, false}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace aiding_review_test
