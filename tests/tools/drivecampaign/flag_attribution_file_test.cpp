// The runner's flag attribution written as simload writes it and read back by the judge's one
// reader: a record per output, with every rule that withheld it in the order the attribution
// lists them and the navigation its filter held there to the last bit; an output no rule withheld
// has no record, whatever its filter held; a trace written before the held navigation was told
// reads its rules alone.

#include "tools/drivecampaign/flag_attribution_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "runner/flag_attribution.h"

namespace {

using namespace drivecampaign;
namespace fs = std::filesystem;

constexpr double kFirstOutputGpsS = 1400000000.0;

fs::path written(const std::string& text) {
    const fs::path file =
        fs::path(::testing::TempDir()) / ("attribution_" + std::to_string(::getpid()) + ".csv");
    std::ofstream(file) << text;
    return file;
}

std::vector<AttributedOutput> read_back(const std::string& text) {
    const fs::path file = written(text);
    std::vector<AttributedOutput> read = read_flag_attribution(file);
    fs::remove(file);
    return read;
}

// Values no short decimal holds, so that a cell rounded anywhere shows.
SimHeldNavigation told_at(double t, double k) {
    return {t,
            45.0 + k / 3.0,
            7.0 - k / 7.0,
            300.0 + k / 9.0,
            {2.9 / 3.0, 3.1 / 3.0, static_cast<float>(k / 11.0)},
            {-1.0 / 7.0, 0.1 * k, static_cast<float>(1.0 / 13.0)},
            {0.3, 0.2 / 3.0, 0.7 / 3.0}};
}

void expect_carries(const AttributedOutput& read, const SimHeldNavigation& told) {
    ASSERT_TRUE(read.held.has_value());
    const HeldNavigation& h = *read.held;
    EXPECT_EQ(h.position.latitude, told.latitude_deg);
    EXPECT_EQ(h.position.longitude, told.longitude_deg);
    EXPECT_EQ(h.position.ellipsoid_height, told.height_m);
    const float position_sigma[] = {h.position_sigma.north, h.position_sigma.east,
                                    h.position_sigma.down};
    const float velocity[] = {h.velocity.north, h.velocity.east, h.velocity.down};
    const float velocity_sigma[] = {h.velocity_sigma.north, h.velocity_sigma.east,
                                    h.velocity_sigma.down};
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(position_sigma[k], static_cast<float>(told.position_sigma_m[k]));
        EXPECT_EQ(velocity[k], static_cast<float>(told.velocity_ned_m_s[k]));
        EXPECT_EQ(velocity_sigma[k], static_cast<float>(told.velocity_sigma_m_s[k]));
    }
}

// Outputs at 0.1 s steps: the filter withholds the first under no rule of its own, its monitor
// the second and third, the receivers' claims the third as well; the filter held navigation at
// the second, the third and the fourth, which no rule withheld.
TEST(FlagAttributionFile, EachOutputReadsBackOnceWithItsRulesAndWhatTheFilterHeld) {
    runner::FlagAttribution a;
    for (int k = 1; k <= 4; ++k) a.output_times_s.push_back(kFirstOutputGpsS + 0.1 * k);
    a.by_rule = {{"gnss_disagreement", {1, 2}}, {"receiver_claims", {2}}, {"filter", {0}}};
    a.held_navigation = {told_at(a.output_times_s[2], 2.0), told_at(a.output_times_s[1], 1.0),
                         told_at(a.output_times_s[3], 3.0)};
    const std::vector<AttributedOutput> read = read_back(runner::flag_attribution_csv(a));
    ASSERT_EQ(read.size(), 3u);
    for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(read[k].gps_time_s, a.output_times_s[k]);
    EXPECT_EQ(read[0].rules, std::vector<std::string>{"filter"});
    EXPECT_FALSE(read[0].held.has_value());
    EXPECT_EQ(read[1].rules, std::vector<std::string>{"gnss_disagreement"});
    expect_carries(read[1], a.held_navigation[1]);
    EXPECT_EQ(read[2].rules, (std::vector<std::string>{"gnss_disagreement", "receiver_claims"}));
    expect_carries(read[2], a.held_navigation[0]);
}

TEST(FlagAttributionFile, ATraceWithoutHeldNavigationReadsItsRules) {
    const std::vector<AttributedOutput> read =
        read_back("rule,gps_time_s\nclock_lag,1400000000.5\nnot a row\nfilter,1400000000.5\n");
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].gps_time_s, kFirstOutputGpsS + 0.5);
    EXPECT_EQ(read[0].rules, (std::vector<std::string>{"clock_lag", "filter"}));
    EXPECT_FALSE(read[0].held.has_value());
}

TEST(FlagAttributionFile, NoFileIsNoOutput) {
    EXPECT_TRUE(
        read_flag_attribution(fs::path(::testing::TempDir()) / "no_such_trace.csv").empty());
}

}  // namespace
