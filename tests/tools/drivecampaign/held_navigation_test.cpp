// The navigation a build's filter held at the outputs its monitors withheld, as the runner's
// attribution carries it, shown to the judge: a hand-made run of a vehicle standing still, whose
// outputs at 20 s and 25 s a monitor withheld and wrote as zeros at sigmas of 0 (as
// brantel_gnss_ins_dev does). The filter held the position at 20 s 4.5 m off at a one-sigma of
// 1 m, at 25 s 0.5 m off: judged by their attitude alone both are right outputs withheld; with
// what the filter held, the first is a catch.

#include "tools/drivecampaign/held_navigation.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "runner/flag_attribution.h"
#include "tools/drivecampaign/rule_judgement.h"
#include "tools/drivecampaign/run_judgement.h"
#include "tools/drivecompare/drive_comparison.h"
#include "zebdata/zeb_data.h"

namespace {

using namespace drivecampaign;
namespace fs = std::filesystem;
namespace filter = zeb::data_filter;

constexpr int kWeek = 2300;
constexpr double kTowS = 100000.0;
constexpr double kStartGpsS = kWeek * 604800.0 + kTowS;
constexpr double kLatitudeDeg = 45.0, kLongitudeDeg = 7.0, kHeightM = 300.0;
constexpr double kYawDeg = 30.0;
constexpr double kMetresPerDegree = 6378137.0 * M_PI / 180.0;  // far finer than the margins
constexpr double kDegToRad = M_PI / 180.0;
constexpr int kLastOutputS = 40;
constexpr unsigned kFullNavigation = static_cast<unsigned>(filter::FilterMode::FULL_NAV);
constexpr const char* kMonitor = "gnss_disagreement";

drivegen::TruthFile vehicle_standing_still() {
    drivegen::TruthFile truth;
    for (int k = 0; k <= kLastOutputS * 100; ++k) {
        drivegen::TruthRow row;
        row.gps_week = kWeek;
        row.time_of_week_s = kTowS + 0.01 * k;
        row.latitude_deg = kLatitudeDeg;
        row.longitude_deg = kLongitudeDeg;
        row.height_m = kHeightM;
        row.yaw_deg = kYawDeg;
        truth.rows.push_back(row);
    }
    return truth;
}

// The position `north_m` north of the truth, 1 m one-sigma written as three (the build's own
// multiple), and a velocity of 0.01 m/s at 0.1 m/s.
HeldNavigation navigation_north_of_truth(double north_m) {
    return {{kLatitudeDeg + north_m / kMetresPerDegree, kLongitudeDeg, kHeightM, 0},
            {3.0F, 3.0F, 3.0F, 0},
            {0.01F, 0.0F, 0.0F, 0},
            {0.1F, 0.1F, 0.1F, 0}};
}

// An output every second, in full navigation at the truth, except the withheld ones: status
// initialising, position and velocity zeros at sigmas of 0, the attitude at the truth flagged
// invalid; written to a recording and read back.
ZEB_Data run_output(const std::vector<int>& withheld_s) {
    ZEB_Data out;
    for (int s = 0; s <= kLastOutputS; ++s) {
        const double t = kStartGpsS + s;
        const bool withheld =
            std::find(withheld_s.begin(), withheld_s.end(), s) != withheld_s.end();
        const std::uint16_t valid = withheld ? 0 : 1;
        out.filter_gps_timestamp.add_entry(
            t, zeb::data_shared::GpsTimestamp{kTowS + s, static_cast<std::uint16_t>(kWeek), 3});
        out.filter_status.add_entry(
            t, {static_cast<std::uint16_t>(withheld ? 1 : kFullNavigation), 0, 0});
        HeldNavigation shown = navigation_north_of_truth(0.0);
        if (withheld) shown = HeldNavigation{};
        shown.position.valid_flags = shown.position_sigma.valid_flags = valid;
        shown.velocity.valid_flags = shown.velocity_sigma.valid_flags = valid;
        out.filter_position_llh.add_entry(t, shown.position);
        out.filter_position_llh_uncertainty.add_entry(t, shown.position_sigma);
        out.filter_velocity_ned.add_entry(t, shown.velocity);
        out.filter_velocity_ned_uncertainty.add_entry(t, shown.velocity_sigma);
        out.filter_euler_angles.add_entry(
            t, {0.0F, 0.0F, static_cast<float>(kYawDeg * kDegToRad), valid});
        const auto sigma = static_cast<float>(0.5 * kDegToRad);
        out.filter_euler_angles_uncertainty.add_entry(t, {sigma, sigma, sigma, valid});
    }
    // As the campaign reads it: from the recording the run wrote.
    const fs::path file =
        fs::path(::testing::TempDir()) / ("held_run_" + std::to_string(::getpid()) + ".bin");
    EXPECT_TRUE(out.save_binary_file(file.string(), nullptr));
    ZEB_Data read;
    EXPECT_TRUE(read.load_binary_file(file.string(), nullptr));
    fs::remove(file);
    return read;
}

// What the filter held at `t`, as the judge reads it.
AttributedOutput held_at(double t, const HeldNavigation& h) { return {t, {}, h}; }

SimHeldNavigation as_plugin_tells(const AttributedOutput& a) {
    const HeldNavigation& h = *a.held;
    return {a.gps_time_s,
            h.position.latitude,
            h.position.longitude,
            h.position.ellipsoid_height,
            {h.position_sigma.north, h.position_sigma.east, h.position_sigma.down},
            {h.velocity.north, h.velocity.east, h.velocity.down},
            {h.velocity_sigma.north, h.velocity_sigma.east, h.velocity_sigma.down}};
}

// The runner's attribution of the run, the monitor's outputs with what the filter held there,
// written as simload writes it and read back.
fs::path attribution_file(const std::vector<int>& withheld_s,
                          const std::vector<AttributedOutput>& held) {
    runner::FlagAttribution a;
    for (int s = 0; s <= kLastOutputS; ++s) a.output_times_s.push_back(kStartGpsS + s);
    runner::FlagAttribution::Withheld monitor{kMonitor, {}};
    for (const int s : withheld_s) monitor.outputs.push_back(static_cast<std::size_t>(s));
    a.by_rule = {monitor};
    for (const AttributedOutput& h : held) a.held_navigation.push_back(as_plugin_tells(h));
    const fs::path file =
        fs::path(::testing::TempDir()) / ("held_" + std::to_string(::getpid()) + ".csv");
    std::ofstream(file) << runner::flag_attribution_csv(a);
    return file;
}

struct RunAndMonitor {
    RunFigures run;
    RuleFigures monitor;
};

// `also_shown`: held navigation handed to the judge besides the attribution's.
RunAndMonitor judge(const std::vector<int>& withheld_s, const std::vector<AttributedOutput>& held,
                    const std::vector<AttributedOutput>& also_shown = {}) {
    const drivegen::TruthFile truth = vehicle_standing_still();
    ZEB_Data out = run_output(withheld_s);
    const fs::path file = attribution_file(withheld_s, held);
    const std::vector<AttributedOutput> attributed = read_flag_attribution(file);
    fs::remove(file);
    std::vector<AttributedOutput> shown = attributed;
    shown.insert(shown.end(), also_shown.begin(), also_shown.end());
    show_held_navigation(out, shown);
    const auto readings = drivecompare::read_outputs(out, truth, {.position_sigma_multiple = 3.0});
    RunAndMonitor j{judge_run(readings, kFullNavigation), {}};
    const RuleTally tally = judge_rules(readings, drivecompare::drive_start_gps_s(truth),
                                        j.run.allowance_ends_s, attributed);
    if (tally.contains(kMonitor)) j.monitor = tally.at(kMonitor);
    return j;
}

TEST(HeldNavigation, AWithheldPositionBeyondItsSigmasIsACatchAndOneWithinAFalseAlarm) {
    const RunAndMonitor j =
        judge({20, 25}, {held_at(kStartGpsS + 20, navigation_north_of_truth(4.5)),
                         held_at(kStartGpsS + 25, navigation_north_of_truth(0.5))});
    EXPECT_EQ(j.monitor.withheld, 2u);
    EXPECT_EQ(j.monitor.catches, 1u);
    EXPECT_EQ(j.monitor.false_alarms, 1u);
    EXPECT_EQ(j.monitor.no_navigation, 0u);
    EXPECT_EQ(j.run.withheld, 1u);  // right outputs withheld: the one at 25 s alone
    // Shown, they stay withheld: no valid output and no NEES gains them.
    EXPECT_EQ(j.run.valid_outputs, static_cast<std::size_t>(kLastOutputS - 1));
    EXPECT_EQ(j.run[Quantity::position].valid, static_cast<std::size_t>(kLastOutputS - 1));
    EXPECT_EQ(j.run[Quantity::position].beyond, 0u);
}

// What the filter held is shown only where the output withheld it: an output flagged valid is
// judged by what it carries, whatever the attribution says.
TEST(HeldNavigation, AnOutputFlaggedValidKeepsWhatItCarries) {
    const RunAndMonitor j = judge({20}, {held_at(kStartGpsS + 20, navigation_north_of_truth(0.5))},
                                  {held_at(kStartGpsS + 30, navigation_north_of_truth(40.0))});
    EXPECT_EQ(j.run[Quantity::position].valid, static_cast<std::size_t>(kLastOutputS));
    EXPECT_EQ(j.run[Quantity::position].beyond, 0u);
    EXPECT_EQ(j.run.gross, 0u);
    EXPECT_EQ(j.run.valid_outputs, static_cast<std::size_t>(kLastOutputS));
    EXPECT_EQ(j.monitor.false_alarms, 1u);
}

// The attribution's cells carry the output's own floats to the last bit.
TEST(HeldNavigation, TheAttributionCarriesTheHeldValuesExactly) {
    HeldNavigation h = navigation_north_of_truth(1.0 / 3.0);
    h.position_sigma.north = 2.9F / 3.0F;
    h.velocity.down = -1.0F / 7.0F;
    const fs::path file = attribution_file({20}, {held_at(kStartGpsS + 20, h)});
    const std::vector<AttributedOutput> read = read_flag_attribution(file);
    fs::remove(file);
    ASSERT_EQ(read.size(), 1u);
    ASSERT_TRUE(read[0].held.has_value());
    EXPECT_EQ(read[0].gps_time_s, kStartGpsS + 20);
    EXPECT_EQ(read[0].held->position.latitude, h.position.latitude);
    EXPECT_EQ(read[0].held->position_sigma.north, h.position_sigma.north);
    EXPECT_EQ(read[0].held->velocity.down, h.velocity.down);
    EXPECT_EQ(read[0].held->velocity_sigma.east, h.velocity_sigma.east);
}

}  // namespace
