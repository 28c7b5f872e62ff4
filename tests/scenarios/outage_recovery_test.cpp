// Given one drive with GNSS outages of 20, 25 and 60 s (2-Hz receivers with raw observations of
// both antennas, GPS and Galileo), generated once for the program, when each build that couples
// tightly replays it with tight coupling on, then after every outage GNSS brings the
// horizontal error back under 1 m within 30 s and keeps it there until the next outage, and
// from GNSS's return on at least 95 % of the horizontal errors lie within three of the build's
// own sigmas. After the minute without GNSS the clock drift, unobserved, couples to the other
// variables by numbers beyond the normal range; the estimator must come through it.
// And the edge of a lost raw epoch at 1 Hz: delta ranges that reach back before the motion
// history are not applied.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "runner/process_runner.h"
#include "support/case_name.h"
#include "support/loader_replay.h"
#include "support/stress_drive.h"
#include "zebdata/zeb_data.h"

namespace {

using case_name::PrintTo;

constexpr const char* kScenario = "stress_long_outages.json";
constexpr double kSettleS = 30.0;
constexpr double kRecoveredHorizontalM = 1.0;
constexpr double kWithin3SigmaPercent = 95.0;

struct Outage {
    double start_s, duration_s;
};

struct Build {
    const char* name;
    std::vector<std::string> command;  // program, then the plug-in for simload
    double reported_sigmas;            // what the recorded position sigmas stand for
};

nlohmann::json scenario() {
    return nlohmann::json::parse(
        runner_test::read_text(std::string(ZEB_SCENARIO_DIR) + "/" + kScenario));
}

nlohmann::json settings_for(const Build& build, const nlohmann::json& s) {
    if (std::string(build.name).rfind("sarnex", 0) == 0) {
        return {{"Sensor Configuration", loader_replay::antenna_lever_arms(s)},
                {"Quenby Filter Configuration",
                 {{"GNSS Coupling Tight", 1}, {"Dual Antenna Measurements Enabled", 1}}}};
    }
    return stress_drive::brantel_settings(s);
}

// The drive is made once; every build replays the same file.
class OutageRecovery : public ::testing::TestWithParam<Build> {
  protected:
    static void SetUpTestSuite() {
        dir_ = runner_test::fresh_dir("outage_recovery_drive");
        const auto drive = runner_test::run_process(
            DRIVEGEN_PROGRAM,
            {std::string(ZEB_SCENARIO_DIR) + "/" + kScenario, "drive.bin", "truth.csv"}, dir_);
        ASSERT_EQ(drive.exit_code, 0) << drive.err;
        const drivegen::TruthLoad t = drivegen::read_truth_file((dir_ / "truth.csv").string());
        ASSERT_TRUE(t.ok) << t.error;
        truth_ = new drivegen::TruthFile(t.truth);
    }
    static void TearDownTestSuite() {
        delete truth_;
        truth_ = nullptr;
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    static ZEB_Data replay(const Build& build) {
        const nlohmann::json settings = {
            {"zeb_input_binary_filename", "drive.bin"},
            {"zeb_output_binary_filename", build.name + std::string(".bin")},
            {"simulation_settings", settings_for(build, scenario())}};
        const std::string file = build.name + std::string(".json");
        runner_test::write_text(dir_ / file, settings.dump(2));
        std::vector<std::string> arguments(build.command.begin() + 1, build.command.end());
        arguments.push_back(file);
        const auto run = runner_test::run_process(build.command.front(), arguments, dir_);
        ZEB_Data out;
        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_TRUE(
            out.load_binary_file((dir_ / (build.name + std::string(".bin"))).string(), nullptr));
        return out;
    }

    static inline std::filesystem::path dir_;
    static inline drivegen::TruthFile* truth_ = nullptr;
};

TEST_P(OutageRecovery, GnssBringsThePositionBackAfterEveryOutage) {
    ASSERT_NE(truth_, nullptr);
    const nlohmann::json s = scenario();
    std::vector<Outage> outages;
    for (const auto& o : s["gnss"]["outages"]) outages.push_back({o["start_s"], o["duration_s"]});
    ASSERT_EQ(outages.size(), 3u);
    const ZEB_Data out = replay(GetParam());

    for (std::size_t i = 0; i < outages.size(); ++i) {
        const double back = outages[i].start_s + outages[i].duration_s;
        const double until = i + 1 < outages.size() ? outages[i + 1].start_s : 1e300;
        const drivecompare::ComparisonOptions options{GetParam().reported_sigmas};
        const drivecompare::DriveErrors after =
            drivecompare::compare_with_truth(out, *truth_, {back, until}, options);
        const drivecompare::DriveErrors settled =
            drivecompare::compare_with_truth(out, *truth_, {back + kSettleS, until}, options);
        std::cout << GetParam().name << " after the " << outages[i].duration_s
                  << "-s outage: " << stress_drive::figures_line(after)
                  << "; from 30 s after it, horizontal max " << settled.horizontal_m.max << " m\n";
        ASSERT_GT(settled.outputs, 0u);
        EXPECT_EQ(settled.horizontal_m.count, settled.outputs) << "outputs without a position";
        EXPECT_LT(settled.horizontal_m.max, kRecoveredHorizontalM)
            << outages[i].duration_s << "-s outage: horizontal error 30 s after GNSS returned";
        // SARNEX marks its position invalid for a few seconds while it takes GNSS back after
        // the minute's outage: no position is judged there, but every position has its sigma.
        EXPECT_EQ(after.position_coverage.count, after.horizontal_m.count)
            << "positions without a sigma";
        EXPECT_GE(after.position_coverage.percent_horizontal_within_3_sigma(), kWithin3SigmaPercent)
            << outages[i].duration_s << "-s outage: share within three sigma after it";
    }
}

INSTANTIATE_TEST_SUITE_P(
    TightlyCoupledBuilds, OutageRecovery,
    ::testing::Values(Build{"brantel_gnss_ins_dev", {SIMRUNNER_PROGRAM}, 3.0},
                      Build{"sarnex_1103", {SIMLOAD_PROGRAM, "sarnex_1103"}, 3.0}),
    case_name::ByName());

// Given the 1-Hz stress drive (raw observations of both antennas, tight coupling, the dual
// antenna) braking hard twice, 15 m/s to a stop in 2 s from 60 s and from 81 s, with the raw
// epochs of both receivers lost from the recording 1 s into each braking, their lock kept, when
// brantel_gnss_ins_dev replays it, then the delta ranges across each lost epoch (2 s, two
// receiver periods) reach back before the filter's 2-s motion history, whose records arrive
// some 0.6 s after their epoch: they are not applied and the run says how many, and the drive
// keeps the stress limits. Applied, the motion of their first 0.6 s would be extrapolated from
// the oldest record's rates, while the vehicle brakes at 7.5 m/s2.
TEST(LostRawEpochs, DeltaRangesAcrossALostEpochReachBeforeTheHistoryAndAreNotApplied) {
    const std::filesystem::path dir = runner_test::fresh_dir("lost_raw_epochs_drive");
    nlohmann::json scenario = nlohmann::json::parse(
        runner_test::read_text(std::string(ZEB_SCENARIO_DIR) + "/stress_one_hz_tight_dual.json"));
    const auto segment = [](const char* type, double duration_s) {
        return nlohmann::json{{"type", type}, {"duration_s", duration_s}};
    };
    const auto accelerate = [&](double duration_s, double speed_m_s) {
        nlohmann::json s = segment("accelerate", duration_s);
        s["target_speed_m_s"] = speed_m_s;
        return s;
    };
    scenario["segments"] = {
        segment("static", 40), accelerate(8, 15), segment("constant_speed", 12), accelerate(2, 0),
        segment("static", 5),  accelerate(6, 15), segment("constant_speed", 8),  accelerate(2, 0),
        segment("static", 5),  accelerate(6, 10), segment("constant_speed", 6)};
    const double lost_epochs_s[] = {61.0, 82.0};
    runner_test::write_text(dir / "scenario.json", scenario.dump(2));
    const auto drive = runner_test::run_process(DRIVEGEN_PROGRAM,
                                                {"scenario.json", "drive.bin", "truth.csv"}, dir);
    ASSERT_EQ(drive.exit_code, 0) << drive.err;
    const drivegen::TruthLoad truth = drivegen::read_truth_file((dir / "truth.csv").string());
    ASSERT_TRUE(truth.ok) << truth.error;

    ZEB_Data recording;
    ASSERT_TRUE(recording.load_binary_file((dir / "drive.bin").string(), nullptr));
    // The receivers log their first raw epoch at the drive's start.
    const double start_s = recording.gnss_raw[0].time_at_index(0);
    std::size_t lost = 0;
    for (auto& series : recording.gnss_raw) {
        auto& samples = series.samples;
        const auto in_lost_epoch = [&](const auto& sample) {
            const double t = sample.first - start_s;
            return std::any_of(std::begin(lost_epochs_s), std::end(lost_epochs_s),
                               [&](double lost_s) { return std::abs(t - lost_s) < 0.5; });
        };
        const auto before = samples.size();
        samples.erase(std::remove_if(samples.begin(), samples.end(), in_lost_epoch), samples.end());
        lost += before - samples.size();
        series.read_index = 0;
        series.insert_hint = 0;
    }
    ASSERT_EQ(lost, 4u) << "one raw epoch of each receiver at each of the two times";
    ASSERT_TRUE(recording.save_binary_file((dir / "lost_epochs.bin").string(), nullptr));

    const nlohmann::json settings = {
        {"zeb_input_binary_filename", "lost_epochs.bin"},
        {"zeb_output_binary_filename", "out.bin"},
        {"simulation_settings", stress_drive::brantel_settings(scenario)}};
    runner_test::write_text(dir / "settings.json", settings.dump(2));
    const auto run = runner_test::run_process(SIMRUNNER_PROGRAM, {"settings.json"}, dir);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // One set of the primary receiver's delta ranges at the epoch after each lost one.
    EXPECT_NE(run.err.find("2 delta-range sets spanned more than the filter's motion history"),
              std::string::npos)
        << run.err;

    ZEB_Data out;
    ASSERT_TRUE(out.load_binary_file((dir / "out.bin").string(), nullptr));
    const drivecompare::DriveErrors e = stress_drive::judged_errors(out, truth.truth, 3.0);
    std::cout << "brantel_gnss_ins_dev 1-Hz hard braking, raw epochs lost at 61 and 82 s: "
              << stress_drive::figures_line(e) << "\n";
    stress_drive::expect_within_limits(e);
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}

}  // namespace
