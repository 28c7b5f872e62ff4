// The plug-ins' settings errors as a user meets them: simload runs each plug-in on a generated
// drive with one wrong settings value and ends with exit code 1 and one error line that names
// the settings file, the section and the key, before anything is written.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "runner/process_runner.h"

namespace {

using runner_test::fresh_dir;
using runner_test::run_process;
using runner_test::write_text;

// The 60-s drive, recorded once for every case.
const std::filesystem::path& drive_recording() {
    static const std::filesystem::path recording = runner_test::generate_drive_60s(
        DRIVEGEN_PROGRAM, ZEB_SCENARIO_DIR, "simload_settings_drive");
    return recording;
}

struct SettingsErrorCase {
    const char* name;
    const char* plugin;
    const char* simulation_settings;
    const char* error;  // what the error line holds after the settings file's name
};

void PrintTo(const SettingsErrorCase& c, std::ostream* os) { *os << c.name; }

const SettingsErrorCase settings_error_cases[] = {
    {"sarnex_1103_accel_bias_huge", SARNEX_1103_PATH,
     R"({"Sensor Configuration": {"IMU Accel Bias": [1e308, 0, 0]}})",
     R"("Sensor Configuration": "IMU Accel Bias" must be at least -10 and at most 10, got 1e+308)"},
    {"sarnex_1102_sensor_to_vehicle_of_zeros", SARNEX_1102_PATH,
     R"({"Sensor Configuration": {"Sensor2Vehicle Sim": [0, 0, 0, 0, 0, 0, 0, 0, 0]}})",
     R"("Sensor Configuration": "Sensor2Vehicle Sim" must be a rotation)"},
    {"brantel_dev_boolean_given_a_string", BRANTEL_DEV_PLUGIN_PATH,
     R"({"Quenby Filter Configuration": {"Vert Gyro Enabled": "yes"}})",
     R"("Quenby Filter Configuration": "Vert Gyro Enabled": type must be boolean, but is string)"},
    {"brantel_dev_section_a_number", BRANTEL_DEV_PLUGIN_PATH, R"({"Sensor Configuration": 3})",
     R"("simulation_settings": "Sensor Configuration" must be an object of keys, found number 3)"},
};

class SimloadSettingsError : public ::testing::TestWithParam<SettingsErrorCase> {};

TEST_P(SimloadSettingsError, NamesTheFileTheSectionAndTheKey) {
    const SettingsErrorCase& c = GetParam();
    const auto dir = fresh_dir(std::string("simload_settings_") + c.name);
    write_text(dir / "settings.json", R"({"zeb_input_binary_filename": ")" +
                                          drive_recording().string() +
                                          R"(", "zeb_output_binary_filename": "out.bin",
        "simulation_settings": )" + std::string(c.simulation_settings) +
                                          "}");

    const auto result = run_process(SIMLOAD_PROGRAM, {c.plugin, "settings.json"}, dir);

    EXPECT_EQ(result.exit_code, 1) << result.out << result.err;
    const std::string lead = "Error: settings.json: ";
    ASSERT_EQ(result.err.rfind(lead, 0), 0U) << result.err;
    EXPECT_NE(result.err.find(c.error, lead.size()), std::string::npos) << result.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "out.bin"));
    // Said before the recording is read: a mistake in the settings costs no loading time.
    EXPECT_EQ(result.out.find("File read progress"), std::string::npos) << result.out;
}

INSTANTIATE_TEST_SUITE_P(Table, SimloadSettingsError, ::testing::ValuesIn(settings_error_cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
