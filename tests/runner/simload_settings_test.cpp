// The plug-ins' settings errors as a user meets them: simload runs each plug-in on a generated
// drive with one wrong settings value and ends with exit code 1 and one error line that names
// the settings file, the section and the key, before anything is written; settings the filter
// leaves out are counted in a warning.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "runner/process_runner.h"
#include "support/case_name.h"

namespace {

using case_name::PrintTo;

using runner_test::fresh_dir;
using runner_test::run_process;
using runner_test::write_text;

// The 60-s drive, recorded once for every case.
const std::filesystem::path& settings_drive_recording() {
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

const SettingsErrorCase settings_error_cases[] = {
    {"sarnex_1103_accel_bias_huge", SARNEX_1103_PATH,
     R"({"Sensor Configuration": {"IMU Accel Bias": [1e308, 0, 0]}})",
     R"("Sensor Configuration": "IMU Accel Bias" must be at least -10 and at most 10, got 1e+308)"},
    // The library's own words would be "array index 1 is out of range".
    {"sarnex_1103_antenna_of_one_number", SARNEX_1103_PATH,
     R"({"Sensor Configuration": {"GNSS Antenna 1": [1]}})",
     R"("Sensor Configuration": "GNSS Antenna 1" must be an array of three numbers, got [1])"},
    {"sarnex_1102_sensor_to_vehicle_of_zeros", SARNEX_1102_PATH,
     R"({"Sensor Configuration": {"Sensor2Vehicle Sim": [0, 0, 0, 0, 0, 0, 0, 0, 0]}})",
     R"("Sensor Configuration": "Sensor2Vehicle Sim" must be a rotation)"},
    {"brantel_dev_boolean_given_a_string", BRANTEL_DEV_PLUGIN_PATH,
     R"({"Quenby Filter Configuration": {"Vert Gyro Enabled": "yes"}})",
     R"("Quenby Filter Configuration": "Vert Gyro Enabled": type must be boolean, but is string)"},
    // A section of another kind is named itself, not by the first key the plug-in reads.
    {"brantel_dev_section_a_number", BRANTEL_DEV_PLUGIN_PATH, R"({"Sensor Configuration": 3})",
     R"("simulation_settings": "Sensor Configuration" must be an object of keys, found number 3)"},
    {"brantel_dev_section_a_string", BRANTEL_DEV_PLUGIN_PATH,
     R"({"Quenby Filter Configuration": "fast"})",
     R"("simulation_settings": "Quenby Filter Configuration" must be an object of keys, found string "fast")"},
    // A key put where a section goes is sent to the section it belongs in.
    {"brantel_dev_stop_time_without_its_section", BRANTEL_DEV_PLUGIN_PATH,
     R"({"Stop Time": 1391342500})",
     R"("simulation_settings": "Stop Time" must be an object of keys, found number 1391342500; "Stop Time" is a key of the section "Simulation Configuration": put it inside "Simulation Configuration")"},
    {"sarnex_1103_duration_without_its_section", SARNEX_1103_PATH, R"({"Simulation Duration": 20})",
     R"(: put it inside "Simulation Configuration")"},
    {"brantel_gnss_ins_dev_heading_without_its_section", BRANTEL_PLUGIN_PATH,
     R"({"Initial Heading": 30})",
     R"("Initial Heading" is a key of the section "Quenby Filter Configuration": put it inside "Quenby Filter Configuration")"},
    // A byte beyond 0..255 would keep its low byte: 1e308 read as method 0, never navigating.
    {"brantel_gnss_ins_dev_method_huge", BRANTEL_PLUGIN_PATH,
     R"({"Quenby Filter Configuration": {"Heading Alignment Method": 1e308}})",
     R"("Quenby Filter Configuration": "Heading Alignment Method": must be within 0..255, but is 1e+308)"},
    // A key read only under a condition is checked whenever it is present.
    {"brantel_gnss_ins_dev_initial_heading_a_string", BRANTEL_PLUGIN_PATH,
     R"({"Quenby Filter Configuration": {"Initial Heading": "90"}})",
     R"("Quenby Filter Configuration": "Initial Heading": type must be number, but is string "90")"},
    {"brantel_dev_initial_heading_huge", BRANTEL_DEV_PLUGIN_PATH,
     R"({"Quenby Filter Configuration": {"Initial Heading": 400}})",
     R"("Quenby Filter Configuration": "Initial Heading" must be at least -360 and at most 360, got 400)"},
};

class SimloadSettingsError : public ::testing::TestWithParam<SettingsErrorCase> {};

TEST_P(SimloadSettingsError, NamesTheFileTheSectionAndTheKey) {
    const SettingsErrorCase& c = GetParam();
    const auto dir = fresh_dir(std::string("simload_settings_") + c.name);
    write_text(dir / "settings.json", R"({"zeb_input_binary_filename": ")" +
                                          settings_drive_recording().string() +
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
                         case_name::ByName());

// An aiding frame that the filter leaves out is counted in a warning after the run.
TEST(SimloadSettingsWarning, AnAidingFrameLeftOutIsCounted) {
    const auto dir = fresh_dir("simload_settings_aiding_frame_left_out");
    write_text(dir / "settings.json", R"({"zeb_input_binary_filename": ")" +
                                          settings_drive_recording().string() +
                                          R"(", "zeb_output_binary_filename": "out.bin",
        "simulation_settings": {"Quenby Filter Configuration": {
            "Aiding Frame 1": {"ID": 2, "Rotation Format": 1, "Translation": [0.1, 0.2],
                               "Rotation": [0, 0, 0]},
            "Aiding Frame 2": {"ID": 2, "Rotation Format": 1, "Translation": [0.1, 0.2, 0.3]}}}})");

    const auto result =
        run_process(SIMLOAD_PROGRAM, {BRANTEL_DEV_PLUGIN_PATH, "settings.json"}, dir);

    EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
    EXPECT_NE(
        result.err.find("Warning: 2 \"Aiding Frame\" objects of the settings were left out by "
                        "the filter"),
        std::string::npos)
        << result.err;
    EXPECT_TRUE(std::filesystem::exists(dir / "out.bin"));
}

}  // namespace
