// sarnex_1103 run end to end by the plug-in loader program on a generated drive: the loader
// finds the build by name, runs it and writes the output recording with the filter set.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "tools/drivegen/drive_generator.h"
#include "tools/drivegen/scenario.h"
#include "tools/drivegen/zeb_recording_writer.h"
#include "zebdata/zeb_data.h"

namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(SarnexSimload, RunsSarnex1103ByNameOnAGeneratedDrive) {
    // Given a generated drive and a runner settings file naming it,
    const fs::path dir =
        fs::path(::testing::TempDir()) / ("sarnex_simload_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const drivegen::ScenarioLoad load =
        drivegen::load_scenario_file(std::string(ZEB_SCENARIO_DIR) + "/drive_60s.json");
    ASSERT_TRUE(load.ok) << load.error;
    {
        drivegen::ZebRecordingWriter writer((dir / "drive.bin").string());
        std::string error;
        ASSERT_TRUE(drivegen::generate_drive(load.scenario, {&writer}, &error)) << error;
        ASSERT_TRUE(writer.close()) << writer.error();
    }
    nlohmann::json settings;
    settings["zeb_input_binary_filename"] = (dir / "drive.bin").string();
    settings["zeb_output_binary_filename"] = (dir / "out.bin").string();
    settings["simulation_settings"]["Simulation Configuration"] = nlohmann::json::object();
    // The drive's antennas where they sit: left at zero, the run flags every output invalid.
    const nlohmann::json scenario = nlohmann::json::parse(
        std::ifstream(std::string(ZEB_SCENARIO_DIR) + "/drive_60s.json"), nullptr, true, true);
    const nlohmann::json& antennas = scenario["gnss"]["antennas"];
    settings["simulation_settings"]["Sensor Configuration"] = {
        {"GNSS Antenna 1", antennas[0]["lever_arm_m"]},
        {"GNSS Antenna 2", antennas[1]["lever_arm_m"]}};
    std::ofstream(dir / "settings.json") << settings.dump(4);

    // when the loader runs sarnex_1103 by its build name,
    const std::string command =
        std::string("'") + SIMLOAD_PROGRAM + "' sarnex_1103 '" + (dir / "settings.json").string() +
        "' > '" + (dir / "console.txt").string() + "' 2> '" + (dir / "errors.txt").string() + "'";
    const int status = std::system(command.c_str());

    // then it ends with 0, names the simulation, and the output holds the filter set.
    EXPECT_EQ(WEXITSTATUS(status), 0) << read_file(dir / "errors.txt");
    EXPECT_NE(read_file(dir / "console.txt").find("SARNEX (sarnex_1103)"), std::string::npos)
        << read_file(dir / "console.txt");
    ZEB_Data out;
    ASSERT_TRUE(out.load_binary_file((dir / "out.bin").string(), {}));
    EXPECT_GT(out.filter_euler_angles.size(), 1800u);
    EXPECT_EQ(out.filter_status.size(), out.filter_euler_angles.size());
    EXPECT_GT(out.delta_theta.size(), 5000u);
    std::size_t levelled = 0;
    for (const auto& [t, angles] : out.filter_euler_angles.samples) levelled += angles.valid_flags;
    EXPECT_GT(levelled, 1700u);
    fs::remove_all(dir);
}

}  // namespace
