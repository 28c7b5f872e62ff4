#pragma once
// Test support: a generated drive replayed through the plug-in loader program by build name,
// with the output recording and the drive's truth to judge it by.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "tools/drivecompare/drive_comparison.h"
#include "tools/drivegen/drive_generator.h"
#include "tools/drivegen/scenario.h"
#include "tools/drivegen/truth_file.h"
#include "tools/drivegen/zeb_recording_writer.h"
#include "zebdata/zeb_data.h"

namespace sarnex_drive {

namespace fs = std::filesystem;

inline drivegen::Scenario example(const std::string& name) {
    const drivegen::ScenarioLoad load =
        drivegen::load_scenario_file(std::string(ZEB_SCENARIO_DIR) + "/" + name);
    EXPECT_TRUE(load.ok) << load.error;
    return load.scenario;
}

// The simulation settings every drive starts from: the scenario's antenna lever arms.
inline nlohmann::json lever_arm_settings(const drivegen::Scenario& scenario) {
    nlohmann::json settings;
    settings["Simulation Configuration"] = nlohmann::json::object();
    for (int a = 0; a < 2; ++a) {
        const drivegen::Vec3& l = scenario.gnss.antennas[static_cast<std::size_t>(a)].lever_arm_m;
        settings["Sensor Configuration"][a == 0 ? "GNSS Antenna 1" : "GNSS Antenna 2"] = {l.x, l.y,
                                                                                          l.z};
    }
    return settings;
}

struct DriveRun {
    ZEB_Data out;
    drivegen::TruthFile truth;
    double start_s = 0.0;  // GPS time of the first truth row
    bool ok = false;
};

inline std::string read_file(const fs::path& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Whether a run keeps the drive's truth to judge it by (an hour's truth file is large and slow
// to read, and a test of the time base does not need it).
enum class Truth { keep, skip };

// Generates the drive, runs `simload BUILD` on it with the given simulation settings and reads
// the output back. Failures are reported through gtest; `ok` says whether the run can be judged.
inline DriveRun run_through_simload(const std::string& build, const drivegen::Scenario& scenario,
                                    const nlohmann::json& simulation_settings,
                                    Truth truth_wanted = Truth::keep) {
    DriveRun run;
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string tag = std::string(test->test_suite_name()) + "_" + test->name();
    for (char& c : tag)
        if (c == '/') c = '_';
    const fs::path dir =
        fs::path(::testing::TempDir()) / ("sarnex_drive_" + std::to_string(::getpid()) + "_" + tag);
    fs::create_directories(dir);
    {
        drivegen::ZebRecordingWriter writer((dir / "drive.bin").string());
        std::string error;
        if (truth_wanted == Truth::keep) {
            drivegen::TruthWriter truth((dir / "truth.csv").string(), scenario);
            EXPECT_TRUE(drivegen::generate_drive(scenario, {&writer, &truth}, &error)) << error;
            EXPECT_TRUE(truth.close()) << truth.error();
        } else {
            EXPECT_TRUE(drivegen::generate_drive(scenario, {&writer}, &error)) << error;
        }
        EXPECT_TRUE(writer.close()) << writer.error();
    }
    if (truth_wanted == Truth::keep) {
        const drivegen::TruthLoad truth = drivegen::read_truth_file((dir / "truth.csv").string());
        EXPECT_TRUE(truth.ok) << truth.error;
        if (!truth.ok || truth.truth.rows.empty()) return run;
        run.truth = truth.truth;
        run.start_s =
            truth.truth.rows.front().gps_week * 604800.0 + truth.truth.rows.front().time_of_week_s;
    }

    nlohmann::json settings;
    settings["zeb_input_binary_filename"] = (dir / "drive.bin").string();
    settings["zeb_output_binary_filename"] = (dir / "out.bin").string();
    settings["simulation_settings"] = simulation_settings;
    std::ofstream(dir / "settings.json") << settings.dump(4);
    const std::string command = std::string("'") + SIMLOAD_PROGRAM + "' " + build + " '" +
                                (dir / "settings.json").string() + "' > '" +
                                (dir / "console.txt").string() + "' 2> '" +
                                (dir / "errors.txt").string() + "'";
    const int status = std::system(command.c_str());
    EXPECT_EQ(WEXITSTATUS(status), 0) << read_file(dir / "errors.txt");
    EXPECT_NE(read_file(dir / "console.txt").find("SARNEX (" + build + ")"), std::string::npos);
    run.ok = WEXITSTATUS(status) == 0 && run.out.load_binary_file((dir / "out.bin").string(), {});
    EXPECT_TRUE(run.ok);
    fs::remove_all(dir);
    return run;
}

}  // namespace sarnex_drive
