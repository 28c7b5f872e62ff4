// Given one drive with GNSS outages of 20, 25 and 60 s (2-Hz receivers with raw observations of
// both antennas, GPS and Galileo), generated once for the program, when each build that couples
// tightly replays it with tight coupling on, then after every outage GNSS brings the
// horizontal error back under 1 m within 30 s and keeps it there until the next outage, and
// from GNSS's return on at least 95 % of the horizontal errors lie within three of the build's
// own sigmas. After the minute without GNSS the clock drift, unobserved, couples to the other
// variables by numbers beyond the normal range; the estimator must come through it.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "runner/process_runner.h"
#include "support/loader_replay.h"
#include "support/stress_drive.h"

namespace {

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

void PrintTo(const Build& b, std::ostream* out) { *out << b.name; }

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
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
