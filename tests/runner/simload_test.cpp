// simload as a user meets it: one generated drive replayed through the loader and through
// simrunner gives the same filter output, and the loader's own errors (no plug-in, not a
// plug-in, a plug-in found by name) end the way simrunner's do.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <limits>
#include <optional>

#include "runner/process_runner.h"
#include "support/case_name.h"
#include "support/interrupted_run.h"
#include "zebdata/zeb_data.h"

namespace {

using case_name::PrintTo;

using runner_test::console_lines;
using runner_test::fresh_dir;
using runner_test::read_text;
using runner_test::run_process;
using runner_test::write_text;

// The 60-s drive with GNSS position and velocity aiding, recorded once for every case.
const std::filesystem::path& drive_recording() {
    // The static is filled by the first call and kept for the rest of the process, so the drive is
    // generated once however many settings texts ask for its path. The damaged variants below are
    // derived from it and saved beside it, and no test may write to it.
    static const std::filesystem::path recording =
        runner_test::generate_drive_60s(DRIVEGEN_PROGRAM, ZEB_SCENARIO_DIR, "simload_drive");
    return recording;
}

// Settings for a full run of the drive. `extra_keys` lands between the output file name and
// "simulation_settings", so a non-empty value has to end with its own comma. The output name is
// relative: it resolves against the directory the program is started in, which lets two runs share
// this text without sharing an output.
std::string drive_settings(const std::string& extra_keys = "") {
    return R"({"zeb_input_binary_filename": ")" + drive_recording().string() +
           R"(", "zeb_output_binary_filename": "out.bin", )" + extra_keys + R"(
        "simulation_settings": {
            "Simulation Configuration": {"Output Data Rate Hz": 10},
            "Sensor Configuration": {"GNSS Antenna 1": [0.5, -0.6, -1.2],
                                     "GNSS Antenna 2": [-0.8, 0.6, -1.2]},
            "Quenby Filter Configuration": {"Heading Alignment Method": 1, "Initial Heading": 30.0,
                                            "GNSS Position Measurements Enabled": true,
                                            "GNSS Velocity Measurements Enabled": true}}})";
}

// Compares two series sample by sample with exact equality, since both programs are expected to do
// the same arithmetic on the same input; a tolerance would hide a difference in how they feed the
// filter. The ASSERTs return from this helper only, so the caller still goes on to the next
// series.
template <class Sample>
void expect_same_series(const Timeseries<Sample>& loader, const Timeseries<Sample>& runner,
                        const char* name) {
    // Has to come first: the loop below takes its bound from `loader` and indexes `runner` with
    // it, which would read past the end of a shorter series.
    ASSERT_EQ(loader.size(), runner.size()) << name;
    for (std::size_t i = 0; i < loader.size(); ++i) {
        // ASSERT rather than EXPECT, so that a shift by one sample is reported once, at the index
        // where it starts, and not again for each later sample.
        ASSERT_EQ(loader.samples[i].first, runner.samples[i].first) << name << " sample " << i;
        // Needs only operator== of the sample type; the message gives the series and index instead
        // of the sample's content.
        ASSERT_TRUE(loader.samples[i].second == runner.samples[i].second)
            << name << " sample " << i;
    }
}

TEST(SimloadDrive, GivesTheFilterOutputOfSimrunnerForTheSameDrive) {
    // Each program gets its own directory with the same settings text under the same file name.
    // The relative "out.bin" therefore goes to two places, and any console line that names the
    // settings file reads alike in both.
    const auto runner_dir = fresh_dir("simload_drive_simrunner");
    const auto loader_dir = fresh_dir("simload_drive_simload");
    write_text(runner_dir / "settings.json", drive_settings());
    write_text(loader_dir / "settings.json", drive_settings());

    const auto by_runner = run_process(SIMRUNNER_PROGRAM, {"settings.json"}, runner_dir);
    // The loader is given the plug-in by name and simrunner is given none: this is the build whose
    // output is expected to equal simrunner's.
    const auto by_loader =
        run_process(SIMLOAD_PROGRAM, {"brantel_gnss_ins_dev", "settings.json"}, loader_dir);

    // Both runs must have succeeded before their outputs are loaded and compared; stderr goes into
    // the message because it holds the reason for a failure.
    ASSERT_EQ(by_runner.exit_code, 0) << by_runner.err;
    ASSERT_EQ(by_loader.exit_code, 0) << by_loader.err;
    // These settings should draw no warning at all, so stderr has to be empty and not merely free
    // of errors.
    EXPECT_EQ(by_loader.err, "");
    // The same console road, after the line that names the loaded simulation (made before the
    // recording is read, so that the keys its build never reads are named first).
    auto loader_lines = console_lines(by_loader.out);
    // Guards the at(0) and the erase below, both of which need at least one line.
    ASSERT_FALSE(loader_lines.empty());
    // rfind with position 0 is a prefix test. The prefix stops after the first slash: the
    // plug-in's path must be absolute, but its directory depends on the build tree and is left
    // open.
    EXPECT_EQ(loader_lines.at(0).rfind("Simulation: BRANTEL (brantel_gnss_ins_dev) from /", 0), 0U)
        << loader_lines.at(0);
    // Once this line is gone the rest must match simrunner's lines one for one, so a second extra
    // line from the loader would fail the comparison.
    loader_lines.erase(loader_lines.begin());
    EXPECT_EQ(loader_lines, console_lines(by_runner.out));

    ZEB_Data runner_out;
    ZEB_Data loader_out;
    ASSERT_TRUE(runner_out.load_binary_file((runner_dir / "out.bin").string(), nullptr));
    ASSERT_TRUE(loader_out.load_binary_file((loader_dir / "out.bin").string(), nullptr));
    // Two empty series would compare as equal, so the run has to be shown to have produced
    // something. At 10 Hz over 60 s about 600 outputs are due; 500 leaves room for a late first
    // one.
    ASSERT_GT(runner_out.filter_status.size(), 500U);
    // Equal outputs could also come from two runs that both ended in some other filter state; the
    // last status must be 4 for the comparison to mean what it should.
    EXPECT_EQ(runner_out.filter_status.samples.back().second.filter_state, 4);
    // The series come before the comparison of whole files because they say which series differs
    // and at which sample, where the bytes can only say that something does.
    expect_same_series(loader_out.filter_status, runner_out.filter_status, "status");
    expect_same_series(loader_out.filter_position_llh, runner_out.filter_position_llh, "LLH");
    expect_same_series(loader_out.filter_velocity_ned, runner_out.filter_velocity_ned, "NED");
    expect_same_series(loader_out.filter_ecef_pos, runner_out.filter_ecef_pos, "ECEF");
    expect_same_series(loader_out.filter_euler_angles, runner_out.filter_euler_angles, "Euler");
    expect_same_series(loader_out.filter_gyro_bias, runner_out.filter_gyro_bias, "gyro bias");
    // And every other series too: both recordings are the same bytes.
    EXPECT_TRUE(read_text(loader_dir / "out.bin") == read_text(runner_dir / "out.bin"));
}

// Given an earlier output, when simload's output goes into a pipe whose reader has gone while
// the run is under way (`simload brantel_dev s.json | head -1`), then it ends by SIGPIPE, leaves
// no temporary file and the earlier output as it was.
TEST(SimloadDrive, ABrokenPipeLeavesTheEarlierOutputAndNoTemporaryFile) {
    const auto dir = fresh_dir("simload_broken_pipe");
    write_text(dir / "settings.json", drive_settings());
    // Not a valid recording, and it need not be: the text only has to be recognisable afterwards.
    write_text(dir / "out.bin", "the earlier recording");

    const auto run = test_support::break_pipe_while_writing(SIMLOAD_PROGRAM,
                                                            {"brantel_dev", "settings.json"}, dir);

    // Checks the set-up, not simload. If the pipe was not broken while the run was writing, the
    // checks below would say nothing about an interrupted run.
    ASSERT_TRUE(run.signalled_while_writing);
    // WTERMSIG has a meaning only when WIFSIGNALED is true, so this has to be an ASSERT ahead of
    // it. A program that ignored the signal and exited by itself fails here.
    ASSERT_TRUE(WIFSIGNALED(run.wait_status))
        << "ended without a further line: " << run.wait_status;
    EXPECT_EQ(WTERMSIG(run.wait_status), SIGPIPE);
    EXPECT_TRUE(test_support::hidden_files(dir).empty());
    // Holds only if the run leaves "out.bin" alone until its own output is complete: truncating or
    // opening it for writing at the start would already have lost this text.
    EXPECT_EQ(read_text(dir / "out.bin"), "the earlier recording");
}

// One row of the table run by SimloadProgram. It is filled by position, so the order of the fields
// matters; rows that need neither of the last two fields may stop after `err_has`.
struct LoaderCase {
    const char* name;
    // Relative paths such as "./plug.so" resolve against the case's own directory, where the test
    // puts the files they name.
    std::vector<std::string> arguments;  // "$PLUGIN" stands for the plug-in's path
    // Without a value no settings.json is written at all, which differs from the text "{}", a file
    // that exists and holds no keys.
    std::optional<std::string> settings;
    int exit_code = 0;
    // Must open stderr exactly, so text printed before it fails the case. An empty value accepts
    // any stderr and does not demand that it be empty.
    std::string err_start;
    // May stand anywhere in stderr; use it for what follows a part that varies, such as a path or
    // a count.
    std::string err_has;
    bool plugin_path_variable =
        false;  // the plug-in is copied as libcopied.so onto ZEB_PLUGIN_PATH
    // Relative to the case's directory and checked for existence only. A file missing from this
    // list is not thereby checked to be absent.
    std::vector<std::string> files_written = {};
};

// The drive with one second of angle increments that are not numbers, 2 s after its start.
const std::filesystem::path& drive_with_nan_samples() {
    // Built once by the lambda. It uses EXPECT and not ASSERT because ASSERT returns without a
    // value, which a lambda that returns a path cannot do.
    static const std::filesystem::path recording = [] {
        ZEB_Data store;
        EXPECT_TRUE(store.load_binary_file(drive_recording().string(), nullptr));
        const double first_s = store.delta_theta.samples.front().first;
        for (auto& [time, sample] : store.delta_theta.samples) {
            // Half-open, so the second holds exactly 100 samples at 100 Hz and not 101. The
            // table's "100 of 501" depends on it.
            if (time >= first_s + 2.0 && time < first_s + 3.0) {
                // One component is enough to make the sample count as not finite; y and z keep
                // their recorded values.
                sample.delta_theta.x = std::numeric_limits<float>::quiet_NaN();
            }
        }
        // A name of its own keeps the shared drive unchanged for the other cases.
        const auto path = drive_recording().parent_path() / "nan_drive.bin";
        EXPECT_TRUE(store.save_binary_file(path.string(), nullptr));
        return path;
    }();
    return recording;
}

// The drive with every receiver solution's position overwritten with 3e38 under its valid flags.
const std::filesystem::path& drive_with_huge_solutions() {
    static const std::filesystem::path recording = [] {
        ZEB_Data store;
        EXPECT_TRUE(store.load_binary_file(drive_recording().string(), nullptr));
        for (auto& receiver : store.gnss_pos_llh) {
            // 3e38 is below the largest float, about 3.4e38, so the value stays finite: a check
            // for NaN or infinity alone would let it through.
            for (auto& [time, sample] : receiver.samples) sample.latitude = sample.longitude = 3e38;
        }
        // The ECEF solutions are overwritten as well as the LLH ones; otherwise a build could
        // still take a sound position from the other form.
        for (auto& receiver : store.gnss_pos_ecef) {
            for (auto& [time, sample] : receiver.samples) sample.x = {3e38, 3e38, 3e38};
        }
        const auto path = drive_recording().parent_path() / "huge_solutions_drive.bin";
        EXPECT_TRUE(store.save_binary_file(path.string(), nullptr));
        return path;
    }();
    return recording;
}

std::string huge_solutions_run() {
    // Gives no "simulation_settings", so the build's defaults apply, including those for the span.
    return R"({"zeb_input_binary_filename": ")" + drive_with_huge_solutions().string() +
           R"(", "zeb_output_binary_filename": "out.bin"})";
}

// A short stretch of the drive: enough to show that the run happened.
std::string short_run(const std::string& extra_keys = "") {
    // `extra_keys` are top-level keys placed before "simulation_settings" and must bring a
    // trailing comma, as in `"debug_output_csv_filename": "d.csv", `. Left empty, the text is
    // valid as it stands.
    return R"({"zeb_input_binary_filename": ")" + drive_recording().string() +
           R"(", "zeb_output_binary_filename": "out.bin", )" + extra_keys +
           R"("simulation_settings": {"Simulation Configuration": {"Simulation Duration": 2}}})";
}

// The short run with more keys of "Simulation Configuration".
std::string short_run_with(const std::string& configuration_keys) {
    // The comma after the duration is already in the text, so `configuration_keys` must hold at
    // least one key and must not end with a comma, or the JSON does not parse.
    return R"({"zeb_input_binary_filename": ")" + drive_recording().string() +
           R"(", "zeb_output_binary_filename": "out.bin",
           "simulation_settings": {"Simulation Configuration": {"Simulation Duration": 2, )" +
           configuration_keys + "}}}";
}

// The short run with keys of "Quenby Filter Configuration".
std::string short_run_with_filter(const std::string& filter_keys) {
    // `filter_keys` make up the whole section, so they take no comma at either end.
    return R"({"zeb_input_binary_filename": ")" + drive_recording().string() +
           R"(", "zeb_output_binary_filename": "out.bin",
           "simulation_settings": {"Simulation Configuration": {"Simulation Duration": 2},
                                   "Quenby Filter Configuration": {)" +
           filter_keys + "}}}";
}

std::string nan_run() {
    // The span is 5 s long and counts both of its ends: at 100 Hz that is 5 * 100 + 1 = 501
    // samples, the second number in "100 of 501". Moving either time changes the expected warning.
    return R"({"zeb_input_binary_filename": ")" + drive_with_nan_samples().string() +
           R"(", "zeb_output_binary_filename": "out.bin",
           "simulation_settings": {"Simulation Configuration": {"Start Time": 1391385601,
                                                                "Stop Time": 1391385606}}})";
}

// Settings whose span lies between two outputs of every build.
std::string shorter_than_an_output_period() {
    // Near 1.39e9 neighbouring doubles lie about 2.4e-7 s apart, so adding 1e-9 s gives the start
    // time again. That is why the expected message names the same GPS second for both ends.
    return R"({"zeb_input_binary_filename": ")" + drive_recording().string() +
           R"(", "zeb_output_binary_filename": "out.bin",
           "simulation_settings": {"Simulation Configuration": {"Start Time": 1391385601,
                                                                "Simulation Duration": 1e-9}}})";
}

// Shared by one case for each build and compared from the first character of stderr, so no build
// may print a warning ahead of it or word it differently.
const std::string no_filter_output =
    "Error: settings.json: the simulation gave no filter output over the span from GPS 1391385601 "
    "s to GPS 1391385601 s (under a microsecond), which is shorter than one output period; no "
    "output was written\n";
// Starts with a space because the rows put the counts in front of it.
const std::string samples_not_finite =
    " IMU samples of the simulated span hold values that are not finite; no filter can use them\n";

// Calling this records the drive and writes both damaged variants, since the rows hold their
// paths. googletest calls it while registering the tests, before the first one runs and whatever
// filter is given. Each `name` also becomes a directory name and a test name, so it has to be
// unique and made of letters, digits and underscores.
std::vector<LoaderCase> loader_cases() {
    return {
        // The plug-in is an input like the recording: no output may overwrite it.
        {"output_is_the_plugin",
         {"./plug.so", "settings.json"},
         short_run().replace(short_run().find("out.bin"), 7, "plug.so"),
         1,
         "Error: settings.json: \"zeb_output_binary_filename\" names the plug-in that runs the "
         "simulation (plug.so): nothing was run or written\n",
         ""},
        {"plugin_is_a_device",
         {"/dev/zero", "settings.json"},
         short_run(),
         1,
         "Error: /dev/zero: the plug-in cannot be loaded: is not a regular file",
         ""},
        {"recording_is_dev_urandom",
         {"$PLUGIN", "settings.json"},
         std::string(R"({"zeb_input_binary_filename": "/dev/urandom"})"),
         1,
         "Error opening the zeb .bin file!\nError: /dev/urandom: is not a regular file",
         ""},
        {"extra_argument",
         {"$PLUGIN", "settings.json", "extra"},
         short_run(),
         1,
         "simload: unexpected argument \"extra\"\nusage: simload PLUGIN SETTINGS.json",
         ""},
        {"help", {"brantel_dev", "settings.json", "extra", "--help"}, short_run(), 0, "", ""},
        // Every build: a run without filter output fails, and samples no filter can use are said.
        {"no_filter_output_brantel_gnss_ins_dev",
         {"brantel_gnss_ins_dev", "settings.json"},
         shorter_than_an_output_period(),
         1,
         no_filter_output,
         ""},
        {"no_filter_output_brantel_dev",
         {"brantel_dev", "settings.json"},
         shorter_than_an_output_period(),
         1,
         no_filter_output,
         ""},
        {"no_filter_output_sarnex_1103",
         {"sarnex_1103", "settings.json"},
         shorter_than_an_output_period(),
         1,
         no_filter_output,
         ""},
        {"no_filter_output_sarnex_1102",
         {"sarnex_1102", "settings.json"},
         shorter_than_an_output_period(),
         1,
         no_filter_output,
         ""},
        {"samples_not_finite_brantel_gnss_ins_dev",
         {"brantel_gnss_ins_dev", "settings.json"},
         nan_run(),
         0,
         "Warning: ",
         "100 of 501" + samples_not_finite,
         false,
         {"out.bin"}},
        {"samples_not_finite_brantel_dev",
         {"brantel_dev", "settings.json"},
         nan_run(),
         0,
         "Warning: ",
         "100 of 501" + samples_not_finite,
         false,
         {"out.bin"}},
        {"samples_not_finite_sarnex_1103",
         {"sarnex_1103", "settings.json"},
         nan_run(),
         0,
         "Warning: ",
         "100 of 501" + samples_not_finite,
         false,
         {"out.bin"}},
        // The filter may report navigation on solutions no receiver gives; the run's last
        // lines say that no output holds a position.
        {"receiver_solutions_of_3e38_sarnex_1103",
         {"sarnex_1103", "settings.json"},
         huge_solutions_run(),
         0,
         "Warning: ",
         "Warning: " + drive_with_huge_solutions().string() +
             ": no output of the run holds a valid position",
         false,
         {"out.bin"}},
        // Settings that leave the filter less aiding than the recording gives say what is missing:
        // tight coupling on a recording without raw observations, position updates switched
        // off, a method without the heading it takes.
        {"tight_coupling_without_raw_observations_sarnex_1103",
         {"sarnex_1103", "settings.json"},
         short_run(),
         0,
         "Warning: ",
         "Warning: settings.json: tight coupling is on (\"GNSS Coupling Tight\" 1, the default) "
         "but the recording holds no raw observations from GPS ",
         false,
         {"out.bin"}},
        {"position_updates_off_brantel_dev",
         {"brantel_dev", "settings.json"},
         short_run_with_filter(R"("GNSS Position Measurements Enabled": false)"),
         0,
         "Warning: ",
         "Warning: settings.json: \"GNSS Position Measurements Enabled\" is off: brantel_dev "
         "takes its start position from the receivers and no receiver position after it, so its "
         "position drifts; set it to true\n",
         false,
         {"out.bin"}},
        {"heading_method_without_initial_heading_brantel_dev",
         {"brantel_dev", "settings.json"},
         short_run_with_filter(R"("Heading Alignment Method": 1)"),
         0,
         "Warning: ",
         "Warning: settings.json: \"Heading Alignment Method\" 1 without \"Initial Heading\" "
         "gives no heading: brantel_dev takes its heading from \"Heading Alignment Selector\" 2 "
         "(the default) instead; give \"Initial Heading\" in degrees to start from it\n",
         false,
         {"out.bin"}},
        {"no_arguments",
         {},
         std::nullopt,
         1,
         "simload: no plug-in and settings file given\nusage: simload",
         ""},
        {"no_settings_file_argument",
         {"brantel_gnss_ins_dev"},
         std::nullopt,
         1,
         "simload: no plug-in and settings file given\nusage: simload",
         ""},
        {"unknown_build_name",
         {"no_such_build", "settings.json"},
         short_run(),
         1,
         "Error: no_such_build: no plug-in of this name in ",
         "ZEB_PLUGIN_PATH); the builds that can be loaded: brantel_gnss_ins_dev, brantel_dev, "
         "sarnex_1103, sarnex_1102\n"},
        // A key of another build's file is named with the build that passes over it.
        {"key_sarnex_never_reads",
         {"sarnex_1103", "settings.json"},
         short_run_with(R"("Output Data Rate Hz": 10)"),
         0,
         "Warning: settings.json: key \"Output Data Rate Hz\" in \"Simulation Configuration\" is "
         "ignored: sarnex_1103 never reads it (brantel_gnss_ins_dev does)\n",
         "",
         false,
         {"out.bin"}},
        {"key_brantel_dev_never_reads",
         {"brantel_dev", "settings.json"},
         short_run_with(R"("Gnss Sampling Period ns": 200000000)"),
         0,
         "Warning: settings.json: key \"Gnss Sampling Period ns\" in \"Simulation "
         "Configuration\" is ignored: brantel_dev never reads it (brantel_gnss_ins_dev does)\n",
         "",
         false,
         {"out.bin"}},
        {"misspelt_key_sarnex_1102",
         {"sarnex_1102", "settings.json"},
         R"({"zeb_input_binary_filename": ")" + drive_recording().string() +
             R"(", "zeb_output_binary_filename": "out.bin",
             "simulation_settings": {"Simulation Configuration": {"Simulation Duration": 2},
                                     "Quenby Filter Configuration": {"ZUPT Enabled": 1}}})",
         0,
         "Warning: settings.json: unknown key \"ZUPT Enabled\" in \"Quenby Filter "
         "Configuration\" is ignored: sarnex_1102 never reads it\n",
         "",
         false,
         {"out.bin"}},
        // Outage times in seconds after the start, as brantel_gnss_ins_dev reads them, miss the
        // span of a build that reads GPS seconds.
        {"outage_in_the_wrong_reading",
         {"brantel_dev", "settings.json"},
         short_run_with(R"("GNSS Outage Enabled": true, "GNSS Outage Start Time": 0.5,
                           "GNSS Outage Stop Time": 1.5)"),
         0,
         "Warning: settings.json: the GNSS outage from GPS 0.5 s to GPS 1.5 s does not overlap the "
         "simulated span",
         "no outage takes place (brantel_dev reads \"GNSS Outage Start Time\" and \"GNSS Outage "
         "Stop Time\" as GPS seconds)",
         false,
         {"out.bin"}},
        {"path_that_does_not_exist",
         {"./missing.so", "settings.json"},
         short_run(),
         1,
         "Error: ./missing.so: the plug-in cannot be loaded: ",
         "missing.so"},
        {"file_that_is_no_library",
         {"./settings.json", "settings.json"},
         short_run(),
         1,
         "Error: ./settings.json: the plug-in cannot be loaded: ",
         ""},
        {"library_without_the_factory_pair",
         {"./libm.so.6", "settings.json"},
         short_run(),
         1,
         "Error: ./libm.so.6: ",
         "does not export CreateSim and DestroySim"},
        {"settings_file_missing",
         {"$PLUGIN", "missing.json"},
         std::nullopt,
         1,
         "Error opening the settings.json file!\n",
         ""},
        {"input_key_missing", {"$PLUGIN", "settings.json"}, std::string("{}"), 0, "", ""},
        {"by_path", {"$PLUGIN", "settings.json"}, short_run(), 0, "", "", false, {"out.bin"}},
        {"by_name_on_the_plugin_path",
         {"copied", "settings.json"},
         short_run(),
         0,
         "",
         "",
         true,
         {"out.bin"}},
        // The loader keeps simrunner's rules: no output over an input, no run without sensor data.
        {"output_is_the_input_spelt_otherwise",
         {"$PLUGIN", "settings.json"},
         R"({"zeb_input_binary_filename": ")" + drive_recording().string() +
             R"(", "zeb_output_binary_filename": ")" + drive_recording().parent_path().string() +
             R"(/./drive.bin"})",
         1,
         "Error: settings.json: \"zeb_output_binary_filename\" and \"zeb_input_binary_filename\" "
         "name the same file",
         "nothing was run or written"},
        {"window_without_sensor_data",
         {"$PLUGIN", "settings.json"},
         R"({"zeb_input_binary_filename": ")" + drive_recording().string() +
             R"(", "simulation_settings": {"Simulation Configuration": {"Start Time": 0,
                                                                       "Stop Time": 100}}})",
         1,
         "Error: " + drive_recording().string() + ": no sensor data between GPS 0 s and GPS 100 s",
         ""},
        // Only simrunner reaches past the plug-in interface for these two files.
        {"analysis_files_are_not_written",
         {"$PLUGIN", "settings.json"},
         short_run(
             R"("residual_output_json_filename": "r.json", "debug_output_csv_filename": "d.csv", )"),
         0,
         "Warning: settings.json: \"residual_output_json_filename\" is ignored",
         "\"debug_output_csv_filename\" is ignored",
         false,
         {"out.bin"}},
    };
}

class SimloadProgram : public ::testing::TestWithParam<LoaderCase> {};

// Sets up the case's directory, runs simload in it, then applies the checks common to all rows,
// followed by those tied to a single row by its name or its flag. A new row needs code here only
// if it wants another file in its directory or a check of its own.
TEST_P(SimloadProgram, EndsWithItsCodeAndMessages) {
    const LoaderCase& c = GetParam();
    const auto dir = fresh_dir(std::string("simload_") + c.name);
    if (c.settings) write_text(dir / "settings.json", *c.settings);
    std::vector<std::string> arguments;
    // Only an argument that is exactly "$PLUGIN" is replaced; the marker inside a longer argument
    // would reach simload unchanged.
    for (const auto& argument : c.arguments)
        arguments.push_back(argument == "$PLUGIN" ? BRANTEL_PLUGIN_PATH : argument);
    // Copied into the case's directory so that the relative path in the row finds it. On a system
    // that keeps the library elsewhere copy_file throws and the case fails.
    if (!arguments.empty() && arguments[0] == "./libm.so.6") {
        // A real shared library of the system that is not a simulation plug-in.
        std::filesystem::copy_file("/lib/x86_64-linux-gnu/libm.so.6", dir / "libm.so.6");
    }
    // The run works on a copy because its settings name the plug-in as the output: if the rule
    // under test broke, the built plug-in itself would be overwritten and later cases would fail
    // with it.
    if (!arguments.empty() && arguments[0] == "./plug.so") {
        std::filesystem::copy_file(BRANTEL_PLUGIN_PATH, dir / "plug.so");
    }

    runner_test::ProcessResult result;
    // The variable is set through `env` for the child alone, so the environment of the test
    // process, and with it every other case, stays as it was.
    if (c.plugin_path_variable) {
        std::filesystem::create_directories(dir / "plugins");
        // The row asks for "copied", so the loader has to add "lib" and ".so" to find this file.
        // The name is none of the known builds, which rules out a match from another directory.
        std::filesystem::copy_file(BRANTEL_PLUGIN_PATH, dir / "plugins" / "libcopied.so");
        // Both go in front of the row's own arguments, giving `env
        // ZEB_PLUGIN_PATH=/nowhere:DIR/plugins simload copied settings.json`. The first entry does
        // not hold the plug-in, so the search has to go on to the second.
        arguments.insert(
            arguments.begin(),
            {"ZEB_PLUGIN_PATH=/nowhere:" + (dir / "plugins").string(), SIMLOAD_PROGRAM});
        result = run_process("env", arguments, dir);
    } else {
        result = run_process(SIMLOAD_PROGRAM, arguments, dir);
    }

    EXPECT_EQ(result.exit_code, c.exit_code) << result.err;
    // substr shortens itself when stderr is shorter than the expected start, so a missing message
    // shows up as a plain difference and not as an exception.
    EXPECT_EQ(result.err.substr(0, c.err_start.size()), c.err_start) << result.err;
    EXPECT_NE(result.err.find(c.err_has), std::string::npos) << result.err;
    // The JSON library's own exception texts carry this tag. A user should meet simload's wording,
    // so the tag may not appear in any case, whatever its exit code.
    EXPECT_EQ(result.err.find("json.exception"), std::string::npos) << result.err;
    // Exit code 0 alone would not tell which file was loaded; the path on stdout shows that it was
    // the copy.
    if (c.plugin_path_variable) {
        EXPECT_NE(result.out.find("/plugins/libcopied.so"), std::string::npos) << result.out;
    }
    for (const auto& file : c.files_written) {
        EXPECT_TRUE(std::filesystem::exists(dir / file)) << file;
    }
    // `name` is a char pointer; making one side a std::string compares the text and not the
    // addresses.
    if (c.name == std::string("output_is_the_plugin")) {
        // EXPECT_TRUE on the comparison keeps two binary files out of the failure message.
        EXPECT_TRUE(read_text(dir / "plug.so") == read_text(BRANTEL_PLUGIN_PATH));
    }
    // "--help" wins over the surplus argument in the same command line: the usage text goes to
    // stdout with exit code 0, where the surplus argument alone gives an error and code 1.
    if (c.name == std::string("help")) {
        EXPECT_EQ(result.out.rfind("usage: simload PLUGIN SETTINGS.json\n", 0), 0U) << result.out;
        EXPECT_FALSE(std::filesystem::exists(dir / "out.bin"));
        // Help runs no simulation and so prints no closing line; without this return the check
        // below would fail, as the exit code is 0 and settings are present.
        return;
    }
    // Picks the rows in which a simulation ran to its end. The "{}" row also exits with 0 but
    // names no recording, so the closing line is not asked of it.
    if (c.exit_code == 0 && c.settings && *c.settings != "{}") {
        EXPECT_EQ(console_lines(result.out).back(), "Ending program.");
        // Matters for the row that asks for these two files: being told that the keys are ignored
        // is not enough, the files must not appear either. For other rows it holds trivially.
        EXPECT_FALSE(std::filesystem::exists(dir / "r.json"));
        EXPECT_FALSE(std::filesystem::exists(dir / "d.csv"));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, SimloadProgram, ::testing::ValuesIn(loader_cases()),
                         case_name::ByName());

}  // namespace
