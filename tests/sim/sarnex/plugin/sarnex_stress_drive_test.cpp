// Given the stress drives (2-Hz receivers with raw observations of both antennas; a 10-s window
// of three satellites and a cycle slip, with and without GLONASS; a 15-s outage inside a turn),
// when simload replays each through sarnex_1103 tightly coupled with its dual-antenna rows on,
// then from 60 s on attitude and position keep the stress limits and the horizontal errors lie
// within the filter's own position uncertainty (which it reports as three sigma). sarnex_1102 is
// built from the same sources: one drive shows it reaches exactly the same. A drive loaded and
// saved again by the recording writer gives the same solution as the drive itself.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <tuple>

#include "runner/process_runner.h"
#include "support/case_name.h"
#include "support/loader_replay.h"
#include "support/stress_drive.h"
#include "zebdata/zeb_data.h"

namespace {

constexpr double kReportedSigmas = 3.0;

// Tight coupling and the dual antenna need raw observations; without them the drive is replayed
// loosely coupled.
nlohmann::json sarnex_settings(const nlohmann::json& scenario) {
    const int raw = stress_drive::has_raw_observations(scenario) ? 1 : 0;
    return {{"Sensor Configuration", loader_replay::antenna_lever_arms(scenario)},
            {"Quenby Filter Configuration",
             {{"GNSS Coupling Tight", raw}, {"Dual Antenna Measurements Enabled", raw}}}};
}

// A build's judgement of a drive, replayed once for the program: the builds' comparison takes
// sarnex_1103's from the drive's own case when the program runs whole.
drivecompare::DriveErrors judged(const std::string& build, const stress_drive::Scenario& drive) {
    static std::map<std::string, drivecompare::DriveErrors> judged_before;
    const std::string key = build + " " + drive.name;
    if (const auto before = judged_before.find(key); before != judged_before.end())
        return before->second;
    const std::string path = std::string(ZEB_SCENARIO_DIR) + "/" + drive.file;
    const nlohmann::json scenario = nlohmann::json::parse(runner_test::read_text(path));
    const loader_replay::Replay run =
        loader_replay::replay(DRIVEGEN_PROGRAM, {SIMLOAD_PROGRAM, build}, path,
                              sarnex_settings(scenario), build + "_stress_" + drive.name);
    EXPECT_TRUE(run.ok) << run.error;
    if (!run.ok) return {};
    const drivecompare::DriveErrors e =
        stress_drive::judged_errors(run.out, run.truth, kReportedSigmas);
    std::cout << build << " " << drive.name << ": " << stress_drive::figures_line(e) << "\n";
    judged_before.emplace(key, e);
    return e;
}

class SarnexStressDrive : public ::testing::TestWithParam<stress_drive::Scenario> {};

TEST_P(SarnexStressDrive, KeepsTheStressLimits) {
    stress_drive::expect_within_limits(judged("sarnex_1103", GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Drives, SarnexStressDrive, ::testing::ValuesIn(stress_drive::scenarios),
                         case_name::ByName());

// The receiver-rate and GPS-day drives, judged for both builds (each drive made once per build).
class SarnexRateAndDayDrive
    : public ::testing::TestWithParam<std::tuple<const char*, stress_drive::Scenario>> {};

// Loosely coupled, the filter takes half the receiver's reported accuracy as a position's
// sigma (the device's own weighting). On the 1-Hz drive, where every other epoch has no fix,
// 96.2 % of the horizontal errors still lie within three sigmas (docs/sarnex.md), so the drive
// is judged by the limits of every drive; the share within three sigmas, 95 %, lies just under it.
TEST_P(SarnexRateAndDayDrive, KeepsTheStressLimits) {
    const stress_drive::Scenario& drive = std::get<1>(GetParam());
    stress_drive::expect_within_limits(judged(std::get<0>(GetParam()), drive), {});
}

INSTANTIATE_TEST_SUITE_P(
    Drives, SarnexRateAndDayDrive,
    ::testing::Combine(::testing::Values("sarnex_1103", "sarnex_1102"),
                       ::testing::ValuesIn(stress_drive::rate_and_day_scenarios)),
    [](const auto& info) {
        return std::string(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name;
    });

TEST(SarnexStressBuilds, BothGiveTheSameSolution) {
    const drivecompare::DriveErrors a = judged("sarnex_1103", stress_drive::scenarios[0]);
    const drivecompare::DriveErrors b = judged("sarnex_1102", stress_drive::scenarios[0]);
    ASSERT_GT(a.outputs, 0u);
    EXPECT_EQ(stress_drive::figures_line(a), stress_drive::figures_line(b));
    EXPECT_EQ(a.horizontal_m.rms, b.horizontal_m.rms);
    EXPECT_EQ(a.yaw_deg.rms, b.yaw_deg.rms);
}

// A drive that starts in motion, replayed by sarnex_1103 with its heading from the GNSS course,
// judged by its flags from the first output. Without the dual-antenna rows the antennas'
// baseline does not measure the heading at every epoch.
void replay_with_course_heading(const nlohmann::json& scenario, const std::string& run_name,
                                stress_drive::FlagHonesty& honesty,
                                bool dual_antenna_rows = true) {
    const std::filesystem::path folder = runner_test::fresh_dir(run_name + "_scenario");
    const std::filesystem::path file = folder / "scenario.json";
    runner_test::write_text(file, scenario.dump());
    nlohmann::json settings = sarnex_settings(scenario);
    settings["Quenby Filter Configuration"]["Heading Alignment Selector"] = 2;
    if (!dual_antenna_rows)
        settings["Quenby Filter Configuration"]["Dual Antenna Measurements Enabled"] = 0;
    const loader_replay::Replay run = loader_replay::replay(
        DRIVEGEN_PROGRAM, {SIMLOAD_PROGRAM, "sarnex_1103"}, file.string(), settings, run_name);
    std::filesystem::remove_all(folder);
    ASSERT_TRUE(run.ok) << run.error;
    honesty = stress_drive::flag_honesty(run.out, run.truth, kReportedSigmas);
}

// Given the long-outage stress drive's first 160 s without its outages, recorded from 65 s on:
// at 12 m/s inside a 9-deg/s turn (its centripetal acceleration leans the specific force by 11
// deg), a straight from 76 s, then a figure of eight; when sarnex_1103 replays it tightly coupled
// with its dual-antenna rows and takes its heading from the GNSS course, then from the first
// output on its valid outputs tell the truth: at most 5 % beyond three of their own sigmas, no
// position over 3 m off, and at least the share valid it gives (73.4 %, just under). The yaw
// entering the figure of eight, 11 s after the course heading, lies 2.1 deg off within its own
// sigmas: the attitude is bounded at 2.5 deg. Levelled at once: 57.0 % beyond, roll 10.9 deg off
// at 0.4 deg; levelled once the turn eased but with the EKF's covariance of the wait kept: 100 %
// beyond (pitch 0.3 deg off at 0.016 deg).
TEST(SarnexStressBuilds, AStartInsideATurnTellsTheTruthOnceItHasAligned) {
    const std::string path = std::string(ZEB_SCENARIO_DIR) + "/stress_long_outages.json";
    nlohmann::json scenario = nlohmann::json::parse(runner_test::read_text(path));
    scenario["gnss"].erase("outages");
    nlohmann::json segments = nlohmann::json::array();
    for (const auto& segment : scenario["segments"]) {
        segments.push_back(segment);
        if (segment["type"] == "figure_eight") break;
    }
    segments.push_back({{"type", "constant_speed"}, {"duration_s", 9.0}});
    scenario["segments"] = segments;
    scenario["recorder"] = {{"starts_at_s", 65.0}};
    stress_drive::FlagHonesty h;
    replay_with_course_heading(scenario, "sarnex_start_in_turn", h);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    std::cout << "start inside a turn: " << stress_drive::honesty_line(h) << "\n";
    stress_drive::expect_honest_flags(h);
    stress_drive::expect_flag_floor(
        h, {.valid_percent = 73.0, .position_bound_m = 3.0, .attitude_bound_deg = 2.5});
}

// The long-outage stress drive's start without its outages, driving off to 5 m/s, then speeding
// up to 15 m/s over 20 s (1 m/s^2 at its peak, 68 s: the specific force leans 5.8 deg along the
// track), a straight and a figure of eight, recorded from 67 s on: replayed by sarnex_1103 with
// its heading from the GNSS course, its valid outputs tell the truth from the first on, none
// over 3 m or 2 deg off, and at least the share valid it gives (71.2 %, just under; none beyond
// three sigmas, 0.21 m and 0.39 deg at worst). Levelled while it sped up: 49.2 % beyond, pitch
// 5.8 deg off at a sigma of 0.4 deg.
// The long-outage stress drive's start without its outages, on segments of its own.
nlohmann::json long_outage_start_on(const nlohmann::json& segments) {
    const std::string path = std::string(ZEB_SCENARIO_DIR) + "/stress_long_outages.json";
    nlohmann::json scenario = nlohmann::json::parse(runner_test::read_text(path));
    scenario["gnss"].erase("outages");
    scenario["segments"] = segments;
    return scenario;
}

nlohmann::json segment(const char* type, double duration_s) {
    return nlohmann::json{{"type", type}, {"duration_s", duration_s}};
}

nlohmann::json accelerate(double duration_s, double speed_m_s) {
    nlohmann::json a = segment("accelerate", duration_s);
    a["target_speed_m_s"] = speed_m_s;
    return a;
}

TEST(SarnexStressBuilds, AStartWhileSpeedingUpTellsTheTruthOnceItHasAligned) {
    nlohmann::json scenario = long_outage_start_on(
        {segment("static", 40), accelerate(8, 5), segment("constant_speed", 10),
         accelerate(20, 15), segment("constant_speed", 10), segment("figure_eight", 40),
         segment("constant_speed", 6)});
    scenario["recorder"] = {{"starts_at_s", 67.0}};
    stress_drive::FlagHonesty h;
    replay_with_course_heading(scenario, "sarnex_speeding_up", h);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    std::cout << "start while speeding up: " << stress_drive::honesty_line(h) << "\n";
    stress_drive::expect_honest_flags(h);
    stress_drive::expect_flag_floor(
        h, {.valid_percent = 71.0, .position_bound_m = 3.0, .attitude_bound_deg = 2.0});
}

// The same start from rest, driving off at 1.5 m/s^2 to 15 m/s, then a straight and a figure of
// eight, its receivers at 5 Hz with velocities to 0.02 m/s, replayed without the dual-antenna
// rows: the heading from the GNSS course comes as it drives off, and 3.5 s on the speed changes
// put it 0.23 deg off at a sigma of 0.27 deg, against the filter's yaw sigma of 0.41 deg, which
// ends the gate's 10-s wait early: 95.2 % of the outputs valid (88.1 % with the whole wait), 3.2 % of them
// beyond three sigma (0.3 %), the height still converging (0.94 m off at a one-sigma of 0.26 m).
TEST(SarnexStressBuilds, ADriveOffWhoseSpeedChangesConfirmTheCourseHeadingGoesOutValidEarly) {
    nlohmann::json scenario =
        long_outage_start_on({segment("static", 40), accelerate(10, 15),
                              segment("constant_speed", 10), segment("figure_eight", 40),
                              segment("constant_speed", 6)});
    scenario["gnss"]["rate_hz"] = 5;
    scenario["gnss"]["velocity_noise_m_s"] = 0.02;
    stress_drive::FlagHonesty h;
    replay_with_course_heading(scenario, "sarnex_drive_off_confirmed", h, false);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    std::cout << "drive-off confirmed: " << stress_drive::honesty_line(h) << "\n";
    stress_drive::expect_honest_flags(h);
    stress_drive::expect_flag_floor(
        h, {.valid_percent = 95.0, .position_bound_m = 1.0, .attitude_bound_deg = 0.5});
}

// Receiver solutions that claim their position and velocity valid but give no accuracy (0),
// as a receiver may log them when it has none, in a stretch of the recording.
void clear_accuracies(ZEB_Data& recording, double from_s, double to_s) {
    const double start_s = recording.gnss_pos_ecef[0].time_at_index(0);
    const auto inside = [&](double t) { return t - start_s >= from_s && t - start_s < to_s; };
    for (int r = 0; r < 2; ++r) {
        for (auto& [t, p] : recording.gnss_pos_ecef[r].samples)
            if (inside(t)) p.x_accuracy = 0.0f;
        for (auto& [t, v] : recording.gnss_vel_ecef[r].samples)
            if (inside(t)) v.v_accuracy = 0.0f;
        for (auto& [t, p] : recording.gnss_pos_llh[r].samples)
            if (inside(t)) p.horizontal_accuracy = p.vertical_accuracy = 0.0f;
        for (auto& [t, v] : recording.gnss_vel_ned[r].samples)
            if (inside(t)) v.speed_accuracy = 0.0f;
    }
}

// Given the 1-Hz loosely coupled drive with the receivers' solutions from 65 s to 75 s giving
// an accuracy of 0, when sarnex_1103 replays it, then those solutions are no fix (the accuracy
// would become the measurement's sigma, and a zero would weigh them without bound): the filter
// coasts through the 10 s and the drive keeps the limits of the drive as recorded. Taken as
// measurements, the heading goes 4 deg rms off and the tilt 0.38 deg.
TEST(SarnexStressBuilds, SolutionsWithoutAnAccuracyAreNoFix) {
    const stress_drive::Scenario& drive = stress_drive::rate_and_day_scenarios[0];
    ASSERT_EQ(std::string(drive.name), "one_hz_loose");
    const std::string path = std::string(ZEB_SCENARIO_DIR) + "/" + drive.file;
    const nlohmann::json scenario = nlohmann::json::parse(runner_test::read_text(path));
    const std::filesystem::path dir = runner_test::fresh_dir("sarnex_no_accuracy_drive");
    const auto made =
        runner_test::run_process(DRIVEGEN_PROGRAM, {path, "drive.bin", "truth.csv"}, dir);
    ASSERT_EQ(made.exit_code, 0) << made.err;
    const drivegen::TruthLoad truth = drivegen::read_truth_file((dir / "truth.csv").string());
    ASSERT_TRUE(truth.ok) << truth.error;
    ZEB_Data recording;
    ASSERT_TRUE(recording.load_binary_file((dir / "drive.bin").string(), nullptr));
    clear_accuracies(recording, 65.0, 75.0);
    ASSERT_TRUE(recording.save_binary_file((dir / "no_accuracy.bin").string(), nullptr));

    const nlohmann::json settings = {{"zeb_input_binary_filename", "no_accuracy.bin"},
                                     {"zeb_output_binary_filename", "out.bin"},
                                     {"simulation_settings", sarnex_settings(scenario)}};
    runner_test::write_text(dir / "settings.json", settings.dump(2));
    const auto run =
        runner_test::run_process(SIMLOAD_PROGRAM, {"sarnex_1103", "settings.json"}, dir);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    ZEB_Data out;
    ASSERT_TRUE(out.load_binary_file((dir / "out.bin").string(), nullptr));
    const drivecompare::DriveErrors e =
        stress_drive::judged_errors(out, truth.truth, kReportedSigmas);
    std::cout << "sarnex_1103 one_hz_loose, no accuracy from 65 to 75 s: "
              << stress_drive::figures_line(e) << "\n";
    stress_drive::expect_within_limits(e, {});
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}

// A generated drive loaded and saved again by the recording writer is the same drive to the
// filter. Its receivers send the leap seconds between their ephemerides, in packets without a
// time: a writer that dropped them left the GLONASS reference times 18 s off in the saved copy.
TEST(SarnexSavedDrive, GivesTheSameSolutionAsTheOriginal) {
    const stress_drive::Scenario& drive = stress_drive::rate_and_day_scenarios[1];
    ASSERT_EQ(std::string(drive.name), "one_hz_tight_dual");
    const std::string path = std::string(ZEB_SCENARIO_DIR) + "/" + drive.file;
    const nlohmann::json scenario = nlohmann::json::parse(runner_test::read_text(path));
    const loader_replay::GeneratedDrive generated(DRIVEGEN_PROGRAM, scenario, "sarnex_saved_drive");
    ASSERT_TRUE(generated.ok()) << generated.error();
    const std::vector<std::string> command = {SIMLOAD_PROGRAM, "sarnex_1103"};
    const loader_replay::Replay original =
        generated.replay(command, sarnex_settings(scenario), "original");
    ASSERT_TRUE(original.ok) << original.error;

    ZEB_Data store;
    ASSERT_TRUE(store.load_binary_file(generated.recording().string(), nullptr));
    ASSERT_TRUE(store.save_binary_file(generated.recording().string(), nullptr));
    const loader_replay::Replay saved =
        generated.replay(command, sarnex_settings(scenario), "saved");
    ASSERT_TRUE(saved.ok) << saved.error;

    const drivecompare::DriveErrors a =
        stress_drive::judged_errors(original.out, original.truth, kReportedSigmas);
    const drivecompare::DriveErrors b =
        stress_drive::judged_errors(saved.out, saved.truth, kReportedSigmas);
    std::cout << "original: " << stress_drive::figures_line(a) << "\n"
              << "saved:    " << stress_drive::figures_line(b) << "\n";
    ASSERT_GT(a.outputs, 0u);
    EXPECT_EQ(a.outputs, b.outputs);
    EXPECT_EQ(stress_drive::figures_line(a), stress_drive::figures_line(b));
    EXPECT_EQ(a.tilt_deg.rms, b.tilt_deg.rms);
    EXPECT_EQ(a.yaw_deg.rms, b.yaw_deg.rms);
    EXPECT_EQ(a.horizontal_m.rms, b.horizontal_m.rms);
}

}  // namespace
