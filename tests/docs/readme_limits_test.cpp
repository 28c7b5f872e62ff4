// README.md's list of what the system does not do yet, tested as the docs are: every item names
// the checks that show it (a test case `Suite.Case` or a condition matrix row), and each must be
// a test that runs. The limits no other test shows are checked here, on the demo drive as a user
// would meet them: each check holds while the limit does, so when a mend lifts one, its check
// fails and the item leaves the list with it.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <numbers>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "runner/process_runner.h"
#include "tools/drivecompare/drive_comparison.h"
#include "zebdata/zeb_data.h"

namespace readme_limits_test {

namespace fs = std::filesystem;
using nlohmann::json;
using runner_test::fresh_dir;
using runner_test::read_text;
using runner_test::run_process;
using runner_test::write_text;

constexpr double kDegPerRad = 180.0 / std::numbers::pi;

json example(const std::string& name) {
    return json::parse(read_text(fs::path(ZEB_SOURCE_DIR) / "examples" / name));
}

// One output against the truth: its position and attitude errors and whether they are flagged
// valid, with the attitude's one-sigma values (deg).
struct Judged {
    double time_s = 0.0;  // after the drive's start
    bool position_valid = false;
    double horizontal_m = 0.0;
    bool attitude_valid = false;
    std::array<double, 3> attitude_error_deg{};
    std::array<double, 3> attitude_sigma_deg{};
};

std::vector<Judged> judged_outputs(const fs::path& recording, const fs::path& truth_file) {
    ZEB_Data out;
    EXPECT_TRUE(out.load_binary_file(recording.string(), nullptr)) << recording;
    const drivegen::TruthLoad truth = drivegen::read_truth_file(truth_file.string());
    EXPECT_TRUE(truth.ok) << truth.error;
    const double start_s = drivecompare::drive_start_gps_s(truth.truth);
    std::vector<Judged> judged;
    auto llh = out.filter_position_llh.samples.begin();
    auto angles = out.filter_euler_angles.samples.begin();
    auto sigmas = out.filter_euler_angles_uncertainty.samples.begin();
    for (const auto& [t, status] : out.filter_status.samples) {
        const drivegen::TruthRow* row = drivecompare::truth_row_at(truth.truth, t);
        if (row == nullptr) continue;
        Judged j;
        j.time_s = t - start_s;
        while (llh != out.filter_position_llh.samples.end() && llh->first < t) ++llh;
        while (angles != out.filter_euler_angles.samples.end() && angles->first < t) ++angles;
        while (sigmas != out.filter_euler_angles_uncertainty.samples.end() && sigmas->first < t)
            ++sigmas;
        if (llh != out.filter_position_llh.samples.end() && llh->first == t) {
            const auto e = drivecompare::position_error_ned_m(llh->second, *row);
            j.position_valid = llh->second.valid_flags != 0;
            j.horizontal_m = std::hypot(e[0], e[1]);
        }
        if (angles != out.filter_euler_angles.samples.end() && angles->first == t &&
            sigmas != out.filter_euler_angles_uncertainty.samples.end() && sigmas->first == t) {
            j.attitude_valid = angles->second.valid_flags != 0 && sigmas->second.valid_flags != 0;
            j.attitude_error_deg = drivecompare::attitude_error_deg(angles->second, *row);
            const auto& s = sigmas->second;
            j.attitude_sigma_deg = {s.roll * kDegPerRad, s.pitch * kDegPerRad, s.yaw * kDegPerRad};
        }
        judged.push_back(j);
    }
    return judged;
}

// The share (%) of the valid attitudes from `from_s` on whose axis lies beyond three sigmas.
double percent_beyond_three_sigma(const std::vector<Judged>& judged, std::size_t axis,
                                  double from_s) {
    std::size_t valid = 0, beyond = 0;
    for (const Judged& j : judged) {
        if (!j.attitude_valid || j.time_s < from_s) continue;
        ++valid;
        if (std::fabs(j.attitude_error_deg[axis]) > 3.0 * j.attitude_sigma_deg[axis]) ++beyond;
    }
    return valid == 0 ? 0.0 : 100.0 * static_cast<double>(beyond) / static_cast<double>(valid);
}

// A drive of the demo's scenario, changed, generated into `dir` as drive.bin and truth.csv.
void generate_demo_drive(const fs::path& dir, const json& changes) {
    json scenario = example("scenarios/demo_10min.json");
    scenario.merge_patch(changes);
    write_text(dir / "scenario.json", scenario.dump());
    const auto made =
        run_process(DRIVEGEN_PROGRAM, {"scenario.json", "drive.bin", "truth.csv"}, dir);
    ASSERT_EQ(made.exit_code, 0) << made.err;
}

// A demo settings file run on drive.bin in `dir` with its settings changed, by simrunner or by
// simload with a build; the output recording is out.bin.
runner_test::ProcessResult run_demo_settings(const fs::path& dir, const std::string& settings_file,
                                             const json& changes, const std::string& build = "") {
    json settings = example(settings_file);
    settings.merge_patch(changes);
    settings["zeb_input_binary_filename"] = "drive.bin";
    settings["zeb_output_binary_filename"] = "out.bin";
    settings.erase("residual_output_json_filename");
    settings.erase("debug_output_csv_filename");
    write_text(dir / "settings.json", settings.dump());
    if (build.empty()) return run_process(SIMRUNNER_PROGRAM, {"settings.json"}, dir);
    return run_process(SIMLOAD_PROGRAM, {build, "settings.json"}, dir);
}

// Given the demo drive, when brantel_gnss_ins_dev replays it with its GNSS velocity updates off,
// then no output holds a valid velocity and some of its valid yaws lie beyond their sigmas: from
// 60 s, 17.9 % of them, up to 2.93 deg off, where the turn turns the heading off faster than the
// receivers' course over 4 s follows it (before the course judged the heading: over 40 %, up to
// 4.46 deg; 9.25 deg before the receivers' departures from the filter withheld most of the run).
TEST(ReadmeLimits, BrantelGnssInsDevWithoutVelocityUpdatesHoldsItsYawBeyondItsSigmas) {
    const fs::path dir = fresh_dir("readme_limits_velocity_off");
    generate_demo_drive(dir, json::object());
    if (HasFatalFailure()) return;
    const auto run = run_demo_settings(
        dir, "simrunner_demo.json",
        {{"simulation_settings",
          {{"Quenby Filter Configuration", {{"GNSS Velocity Measurements Enabled", false}}}}}});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const auto judged = judged_outputs(dir / "out.bin", dir / "truth.csv");
    double largest_yaw_deg = 0.0;
    for (const Judged& j : judged)
        if (j.attitude_valid && j.time_s >= 60.0)
            largest_yaw_deg = std::max(largest_yaw_deg, std::fabs(j.attitude_error_deg[2]));
    EXPECT_GT(largest_yaw_deg, 2.5);
    EXPECT_GT(percent_beyond_three_sigma(judged, 2, 60.0), 15.0);
    fs::remove_all(dir);
}

// Given the demo drive's receivers and start, with every error source off (a perfect IMU,
// receivers without noise), driving north, turning round and driving south, when
// brantel_gnss_ins_dev replays it with the demo's settings, then at the equator its valid rolls
// leave their sigmas after the turn (the gyro-bias variables took up the horizontal Earth rate
// along the body's forward axis, which now points the other way): from 60 s 63.1 % of them lie
// beyond three sigma, up to 0.14 deg off at a sigma of 0.026 deg; at 75 deg N, where that Earth
// rate is a quarter, none.
TEST(ReadmeLimits, BrantelGnssInsDevRollLeavesItsSigmasAfterATurnNearTheEquator) {
    const auto replay = [](double latitude_deg) {
        const fs::path dir =
            fresh_dir("readme_limits_earth_rate_" + std::to_string(int(latitude_deg)));
        const json perfect = json::parse(R"({
            "imu": {"gyro_bias_rad_s": [0, 0, 0], "accel_bias_m_s2": [0, 0, 0],
                    "gyro_scale_factor_ppm": [0, 0, 0], "accel_scale_factor_ppm": [0, 0, 0],
                    "gyro_noise_rad_per_sqrt_s": 0, "accel_noise_m_s_per_sqrt_s": 0},
            "gnss": {"horizontal_noise_m": 0, "vertical_noise_m": 0, "velocity_noise_m_s": 0,
                     "reported_accuracy": {"horizontal_m": 0.8, "vertical_m": 1.5,
                                           "speed_m_s": 0.08}},
            "segments": [
                {"type": "static", "duration_s": 60},
                {"type": "accelerate", "duration_s": 10, "target_speed_m_s": 12},
                {"type": "constant_speed", "duration_s": 60},
                {"type": "turn", "duration_s": 18, "rate_deg_s": 10},
                {"type": "constant_speed", "duration_s": 240}]})");
        json changes = perfect;
        changes["start"] = {{"latitude_deg", latitude_deg}};
        generate_demo_drive(dir, changes);
        const auto run = run_demo_settings(dir, "simrunner_demo.json", json::object());
        EXPECT_EQ(run.exit_code, 0) << run.err;
        const auto judged = judged_outputs(dir / "out.bin", dir / "truth.csv");
        fs::remove_all(dir);
        return percent_beyond_three_sigma(judged, 0, 60.0);
    };
    EXPECT_GT(replay(0.0), 50.0);
    EXPECT_LT(replay(75.0), 1.0);
}

// Given the demo drive, whose accelerometer biases (20-30 mg) are some twenty times the builds'
// start uncertainty of the bias (0.001 m/s²), when brantel_dev and sarnex_1103 replay it with the
// demo's settings, then from 60 s their valid tilts lie beyond three of their sigmas far more
// often than sigmas allow: brantel_dev 40.1 % of its pitches, sarnex_1103 22.6 % of its rolls
// and 25.9 % of its pitches.
TEST(ReadmeLimits, TheDemoDrivesAccelerometerBiasesLeaveTheTiltSigmasTooSmall) {
    const fs::path dir = fresh_dir("readme_limits_tilt");
    generate_demo_drive(dir, json::object());
    if (HasFatalFailure()) return;
    const auto dev =
        run_demo_settings(dir, "simload_brantel_dev_demo.json", json::object(), "brantel_dev");
    ASSERT_EQ(dev.exit_code, 0) << dev.err;
    EXPECT_GT(
        percent_beyond_three_sigma(judged_outputs(dir / "out.bin", dir / "truth.csv"), 1, 60.0),
        30.0);
    const auto sarnex =
        run_demo_settings(dir, "simload_sarnex_demo.json", json::object(), "sarnex_1103");
    ASSERT_EQ(sarnex.exit_code, 0) << sarnex.err;
    const auto judged = judged_outputs(dir / "out.bin", dir / "truth.csv");
    EXPECT_GT(percent_beyond_three_sigma(judged, 0, 60.0), 15.0);
    EXPECT_GT(percent_beyond_three_sigma(judged, 1, 60.0), 15.0);
    fs::remove_all(dir);
}

// Given a 10-min drive of two 5-min legs at 20 m/s, out and back, when brantel_dev replays it
// with the demo's settings, then driving east and west its down sigmas are far too small (the
// vertical Coriolis acceleration it leaves out is beyond its vertical process noise): from 60 s
// 47.7 % of its down errors lie within three sigma, against 91.3 % on the same legs north and
// south.
TEST(ReadmeLimits, BrantelDevDownSigmasAreTooSmallDrivingEastOrWest) {
    const auto down_within_three_sigma = [](double heading_deg) {
        const fs::path dir = fresh_dir("readme_limits_legs_" + std::to_string(int(heading_deg)));
        json scenario = example("scenarios/drive_60s.json");
        scenario["start"]["heading_deg"] = heading_deg;
        scenario["segments"] = json::parse(R"([
            {"type": "static", "duration_s": 20},
            {"type": "accelerate", "duration_s": 10, "target_speed_m_s": 20},
            {"type": "constant_speed", "duration_s": 300},
            {"type": "turn", "duration_s": 18, "rate_deg_s": 10},
            {"type": "constant_speed", "duration_s": 300}])");
        write_text(dir / "scenario.json", scenario.dump());
        const auto made =
            run_process(DRIVEGEN_PROGRAM, {"scenario.json", "drive.bin", "truth.csv"}, dir);
        EXPECT_EQ(made.exit_code, 0) << made.err;
        const auto run = run_demo_settings(
            dir, "simload_brantel_dev_demo.json",
            {{"simulation_settings",
              {{"Sensor Configuration",
                {{"GNSS Antenna 1", {0.5, -0.6, -1.2}}, {"GNSS Antenna 2", {-0.8, 0.6, -1.2}}}},
               {"Quenby Filter Configuration", {{"Initial Heading", heading_deg}}}}}},
            "brantel_dev");
        EXPECT_EQ(run.exit_code, 0) << run.err;
        ZEB_Data out;
        EXPECT_TRUE(out.load_binary_file((dir / "out.bin").string(), nullptr));
        const drivegen::TruthLoad truth = drivegen::read_truth_file((dir / "truth.csv").string());
        EXPECT_TRUE(truth.ok) << truth.error;
        const drivecompare::DriveErrors e =
            drivecompare::compare_with_truth(out, truth.truth, {60.0});
        fs::remove_all(dir);
        return e.position_coverage.percent_within_3_sigma(2);
    };
    EXPECT_LT(down_within_three_sigma(90.0), 70.0);
    EXPECT_GT(down_within_three_sigma(0.0), 85.0);
}

// The items of README.md's "What the system does not do yet": each a "- " line with the
// indented lines that follow it, joined into one line.
std::vector<std::string> readme_limit_items() {
    std::ifstream readme(fs::path(ZEB_SOURCE_DIR) / "README.md");
    std::vector<std::string> items;
    bool in_list = false;
    for (std::string line; std::getline(readme, line);) {
        if (line.rfind("## ", 0) == 0) {
            in_list = line == "## What the system does not do yet";
        } else if (in_list && line.rfind("- ", 0) == 0) {
            items.push_back(line);
        } else if (in_list && !items.empty() && line.rfind("  ", 0) == 0) {
            items.back() += " " + line.substr(line.find_first_not_of(' '));
        }
    }
    return items;
}

// The checks an item names: the names in backticks after "Checked by".
std::vector<std::string> named_checks(const std::string& item) {
    std::vector<std::string> names;
    const std::size_t from = item.find("Checked by");
    if (from == std::string::npos) return names;
    const std::regex quoted("`([^`]+)`");
    const std::string rest = item.substr(from);
    for (std::sregex_iterator it(rest.begin(), rest.end(), quoted), end; it != end; ++it)
        names.push_back((*it)[1]);
    return names;
}

// Every test case (`Suite.Case`) and every name given in quotes (the rows of the condition
// matrix and of the case tables) in the test sources.
std::set<std::string> test_names() {
    std::set<std::string> names;
    const std::regex test_case(R"(TEST(?:_P|_F)?\(\s*(\w+),\s*(\w+)\))");
    const std::regex quoted_name(R"re("(\w+)")re");
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(ZEB_SOURCE_DIR) / "tests")) {
        if (entry.path().extension() != ".cpp") continue;
        const std::string text = read_text(entry.path());
        for (std::sregex_iterator it(text.begin(), text.end(), test_case), end; it != end; ++it)
            names.insert((*it)[1].str() + "." + (*it)[2].str());
        for (std::sregex_iterator it(text.begin(), text.end(), quoted_name), end; it != end; ++it)
            names.insert((*it)[1]);
    }
    return names;
}

TEST(ReadmeLimits, EveryItemNamesChecksThatExist) {
    const std::vector<std::string> items = readme_limit_items();
    ASSERT_GE(items.size(), 10u) << "the list was not found in README.md";
    const std::set<std::string> known = test_names();
    for (const std::string& item : items) {
        const std::vector<std::string> checks = named_checks(item);
        EXPECT_FALSE(checks.empty()) << "an item names no check (\"Checked by `...`\"):\n" << item;
        for (const std::string& check : checks)
            EXPECT_TRUE(known.count(check) == 1)
                << "no test or matrix row named " << check << " for the item:\n"
                << item;
    }
}

}  // namespace readme_limits_test
