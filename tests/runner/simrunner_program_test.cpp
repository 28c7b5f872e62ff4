// simrunner as a user meets it: one table of settings files and recordings, each with the
// exit code, the console lines and the time span that the run covers. Whatever the case, the
// input recording and the settings file come out unchanged and no temporary file is left.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <utility>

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

constexpr std::uint16_t week = 2300;
constexpr double week_start_s = 2300.0 * 604800.0;

// A stationary device: one time stamp and one IMU sample every 10 ms at the given times of
// week; stamps before `valid_from_tow` carry no valid time flags.
struct Stretch {
    double first_tow;
    double last_tow;
    std::uint16_t week_offset = 0;  // one packet whose week is one too high, and such
};

struct Recording {
    std::vector<Stretch> stretches;
    double valid_from_tow = 0.0;
    bool with_stamps = true;
    bool with_imu = true;
    std::optional<double> impossible_tow = {};    // one more packet with this time of week
    std::optional<double> nan_theta_at_tow = {};  // one IMU sample that is not a number
    bool every_theta_nan = false;
    std::optional<double> huge_theta_at_tow = {};  // one IMU sample of 1e38 rad
    // Solutions of GNSS receiver 1 this far apart over the whole recording, one of them not a
    // number when asked.
    std::optional<double> gnss_period_s = {};
    std::optional<double> nan_gnss_at_tow = {};
    std::optional<double> huge_gnss_at_tow = {};  // one solution at a latitude of 3e38 deg
};

void add_receiver_solutions(ZEB_Data& store, const Recording& r) {
    const Stretch& stretch = r.stretches.front();
    const auto count =
        static_cast<int>(std::llround((stretch.last_tow - stretch.first_tow) / *r.gnss_period_s));
    for (int k = 0; k <= count; ++k) {
        const double tow = stretch.first_tow + k * *r.gnss_period_s;
        zeb::data_gnss::PosLlh position;
        position.latitude = 48.1;
        position.longitude = 11.6;
        position.ellipsoid_height = 520.0;
        position.valid_flags = zeb::data_gnss::PosLlh::ValidFlags::all;
        if (r.nan_gnss_at_tow && std::fabs(tow - *r.nan_gnss_at_tow) < 1e-6) {
            position.latitude = std::numeric_limits<double>::quiet_NaN();
        }
        if (r.huge_gnss_at_tow && std::fabs(tow - *r.huge_gnss_at_tow) < 1e-6) {
            position.latitude = 3e38;
        }
        // The writer files a receiver's packets by their time stamps.
        zeb::data_shared::GpsTimestamp stamp;
        stamp.tow = tow;
        stamp.week_number = week;
        stamp.valid_flags = 3;
        store.gnss_gps_timestamp[0].add_entry(week_start_s + tow, stamp);
        store.gnss_pos_llh[0].add_entry(week_start_s + tow, position);
    }
}

void write_recording(const std::filesystem::path& path, const Recording& r) {
    ZEB_Data store;
    auto add_step = [&](std::uint16_t week_number, double tow, double time) {
        if (r.with_stamps) {
            zeb::data_shared::GpsTimestamp stamp;
            stamp.tow = tow;
            stamp.week_number = week_number;
            stamp.valid_flags = tow >= r.valid_from_tow ? 3 : 0;
            store.gps_timestamp.add_entry(time, stamp);
        }
        if (!r.with_imu) return;
        zeb::data_sensor::DeltaTheta theta;
        if (r.every_theta_nan ||
            (r.nan_theta_at_tow && std::fabs(tow - *r.nan_theta_at_tow) < 1e-6)) {
            theta.delta_theta.x = std::numeric_limits<float>::quiet_NaN();
        }
        if (r.huge_theta_at_tow && std::fabs(tow - *r.huge_theta_at_tow) < 1e-6) {
            theta.delta_theta.y = 1e38F;
        }
        zeb::data_sensor::DeltaVelocity velocity;
        velocity.delta_velocity.z = -0.01F;  // gravity held off for 10 ms, in g·s
        store.delta_theta.add_entry(time, theta);
        store.delta_velocity.add_entry(time, velocity);
    };
    for (const Stretch& stretch : r.stretches) {
        const auto count =
            static_cast<int>(std::llround((stretch.last_tow - stretch.first_tow) / 0.01));
        const std::uint16_t week_number = week + stretch.week_offset;
        for (int k = 0; k <= count; ++k) {
            const double tow = stretch.first_tow + k * 0.01;
            add_step(week_number, tow, week_number * 604800.0 + tow);
        }
    }
    if (r.gnss_period_s) add_receiver_solutions(store, r);
    // The writer files it by its key, after everything else.
    if (r.impossible_tow) add_step(week, *r.impossible_tow, 1e301);
    ASSERT_TRUE(store.save_binary_file(path.string(), nullptr));
}

// GPS seconds of the first and last debug rows (one row per step at 100 Hz output).
struct Span {
    std::size_t rows = 0;
    double first_s = 0.0;
    double last_s = 0.0;
};

Span debug_span(const std::filesystem::path& csv_path) {
    std::istringstream csv(read_text(csv_path));
    std::string line;
    std::getline(csv, line);
    Span span;
    while (std::getline(csv, line)) {
        const auto first_comma = line.find(',');
        const double external_s = std::stod(line.substr(first_comma + 1));
        if (span.rows == 0) span.first_s = external_s;
        span.last_s = external_s;
        ++span.rows;
    }
    return span;
}

const std::string debug_csv_header_line =
    "Internal Time (ns),External Time (ns),Channel 0,Channel 1,Channel 2,Channel 3\n";

// A stationary device without receivers never gets a heading: the run ends in vertical gyro.
const std::string final_state_line = "Final filter state: 2 (vertical gyro)";
const std::vector<std::string> run_lines = {"File read progress: 100.00%",
                                            "Simulation progress: 100.00%",
                                            "Simulation complete.",
                                            "ZEB File write progress: 100.00%",
                                            final_state_line,
                                            "Ending program."};

struct ProgramCase {
    const char* name;
    // Settings file text; "$IN" stands for the recording, absent when the case writes none.
    std::optional<std::string> settings;
    const char* recording;  // fixture name, or nullptr
    bool pass_argument = true;
    int exit_code = 0;
    std::vector<std::string> out_lines;
    std::string err_start;  // the whole of standard error starts with this ...
    std::string err_has;    // ... and contains this
    std::vector<std::string> files_written;
    std::optional<Span> span;  // expected steps: first and last GPS seconds, or the row count
    std::vector<std::string> err_has_too = {};   // more that standard error contains
    const char* symlink_to_recording = nullptr;  // a symlink of this name to the recording
    std::optional<std::vector<std::string>> arguments = {};  // instead of "settings.json"
    const char* fifo = nullptr;                              // a pipe of this name
    // A symlink "link.bin" to this name (absent when it is "link.bin" itself: a loop); after a
    // run that succeeds, the link is still a link and its target a regular file.
    const char* link_target = nullptr;
    std::vector<std::string> err_lacks = {};  // what standard error must not contain
};

std::string with_input(const std::string& sim) {
    return R"({"zeb_input_binary_filename": "$IN", "debug_output_csv_filename": "debug.csv",
              "simulation_settings": {"Simulation Configuration": )" +
           sim + "}}";
}

std::string rate(const std::string& keys) {
    return std::string(R"({"Output Data Rate Hz": 100)") + (keys.empty() ? "" : ", " + keys) + "}";
}

std::string at(double tow) {
    std::ostringstream s;
    s.precision(17);
    s << week_start_s + tow;
    return s.str();
}

// A run of the given recording that succeeds, writes only the debug file and covers `span`.
ProgramCase span_case(const char* name, std::string settings, const char* recording, Span span,
                      std::string warning = "") {
    return {name,
            std::move(settings),
            recording,
            true,
            0,
            run_lines,
            warning.empty() ? "" : "Warning: ",
            warning,
            {"debug.csv"},
            span};
}

// A run refused once the recording is loaded: exit 1 and one error line.
ProgramCase refused_after_loading(const char* name, std::string settings, const char* recording,
                                  std::string err_start, std::string err_has = "") {
    return {name,
            std::move(settings),
            recording,
            true,
            1,
            {"File read progress: 100.00%"},
            std::move(err_start),
            std::move(err_has),
            {},
            {}};
}

// The refusal of a recording whose IMU rate no build takes, as the period and rate read.
std::string imu_rate_refusal(const std::string& period_s, const std::string& rate_hz) {
    return "Error: recording.bin: its IMU samples come every " + period_s + " s (" + rate_hz +
           " Hz), and every simulation build takes one IMU sample every 0.01 s (100 Hz): a "
           "recording at 100 Hz or a whole multiple of it (200, 400 Hz) can be run, its "
           "increments summed exactly onto the builds' period; one at " +
           rate_hz + " Hz cannot be made exact: nothing was run or written\n";
}

// A run refused before the recording is read: exit 1 and the error.
ProgramCase refused_before_reading(const char* name, std::optional<std::string> settings,
                                   std::string err_start) {
    return {name, std::move(settings), "steady", true, 1, {}, std::move(err_start), "", {}, {}};
}

// A run refused before anything is read or written: exit 1, one error line naming both keys.
ProgramCase refused_outputs(const char* name, std::string settings, std::string err_start,
                            std::vector<std::string> out_lines = {}) {
    return {name,
            std::move(settings),
            "steady",
            true,
            1,
            std::move(out_lines),
            std::move(err_start),
            ": nothing was run or written",
            {},
            {}};
}

// Settings with the given output-file members that run the steps from 1001 s to 1002 s.
std::string writing(const std::string& outputs) {
    return R"({"zeb_input_binary_filename": "$IN", )" + outputs +
           R"(, "simulation_settings": {"Simulation Configuration": {"Start Time": )" + at(1001) +
           R"(, "Stop Time": )" + at(1002) + "}}}";
}

const std::string nothing_simulated =
    "Warning: settings.json: no \"zeb_input_binary_filename\": nothing was simulated\n";

std::string same_as_input(const std::string& key, const std::string& name) {
    return "Error: settings.json: \"" + key +
           "\" and \"zeb_input_binary_filename\" name the same file (" + name + ")";
}

std::vector<ProgramCase> program_cases() {
    return {
        {"no_argument",
         std::nullopt,
         nullptr,
         false,
         1,
         {},
         "simrunner: no settings file given\nusage: simrunner SETTINGS.json",
         "",
         {},
         {}},
        // The fixed text of the situation, then where the file was looked for and why it failed.
        {"settings_file_missing",
         std::nullopt,
         nullptr,
         true,
         1,
         {},
         "Error opening the settings.json file!\nError: settings.json: cannot be opened (working "
         "folder /",
         "): No such file or directory\n",
         {},
         {}},
        {"settings_not_json",
         std::string("{ not json"),
         nullptr,
         true,
         1,
         {},
         "Error: settings.json: is not valid JSON: parse error at line 1, column 4",
         "",
         {},
         {}},
        {"settings_not_an_object",
         std::string("[1, 2]"),
         nullptr,
         true,
         1,
         {},
         "Error: settings.json: ",
         "JSON object",
         {},
         {}},
        // Exit 0 as ever, but never in silence.
        {"input_key_missing",
         std::string("{}"),
         nullptr,
         true,
         0,
         {},
         nothing_simulated,
         "",
         {},
         {}},
        {"input_key_null",
         std::string(R"({"zeb_input_binary_filename": null})"),
         nullptr,
         true,
         0,
         {},
         nothing_simulated,
         "",
         {},
         {}},
        {"input_key_empty_array",
         std::string(R"({"zeb_input_binary_filename": []})"),
         nullptr,
         true,
         0,
         {},
         nothing_simulated,
         "",
         {},
         {}},
        {"input_key_misspelt",
         std::string(R"({"zeb_input_binary_file": "recording.bin"})"),
         nullptr,
         true,
         0,
         {},
         "Warning: settings.json: unknown key \"zeb_input_binary_file\" is ignored\n" +
             nothing_simulated,
         "",
         {},
         {}},
        {"input_key_not_a_string",
         std::string(R"({"zeb_input_binary_filename": 5})"),
         nullptr,
         true,
         1,
         {},
         "Error: settings.json: \"zeb_input_binary_filename\" must be a file name (a string), "
         "found number 5\n",
         "",
         {},
         {}},
        {"input_name_empty",
         std::string(R"({"zeb_input_binary_filename": ""})"),
         nullptr,
         true,
         1,
         {},
         "Error opening the zeb .bin file!\nError: : no file name given\n",
         "",
         {},
         {}},
        {"input_file_missing",
         std::string(R"({"zeb_input_binary_filename": "missing.bin"})"),
         nullptr,
         true,
         1,
         {},
         "Error opening the zeb .bin file!\nError: missing.bin: cannot be opened (working folder /",
         "): No such file or directory\n",
         {},
         {}},
        {"simulation_settings_not_an_object",
         std::string(R"({"zeb_input_binary_filename": "$IN", "simulation_settings": "fast"})"),
         "steady",
         true,
         1,
         {},
         "Error: settings.json: \"simulation_settings\" must be an object of sections, found "
         "string \"fast\"\n",
         "",
         {},
         {}},
        // A tree this deep overflows the stack when the JSON library copies it: refused on the
        // text, before anything is built.
        refused_before_reading("settings_nested_too_deep",
                               with_input(R"({"Start Time": )" + std::string(100000, '[') +
                                          std::string(100000, ']') + "}"),
                               "Error: settings.json: nested deeper than 64 levels (line 2, "
                               "column 143): no file of the tool set needs that many"),
        refused_before_reading(
            "array_element_too_large_for_a_double",
            R"({"simulation_settings": {"Sensor Configuration": {"IMU Accel Bias": [0, -1e400]}}})",
            "Error: settings.json: \"simulation_settings\" > \"Sensor Configuration\" > \"IMU "
            "Accel Bias\"[1]: the number -1e400 is too large (beyond the range of a double)\n"),
        // The name would end at the NUL for the system: the recording before it would run.
        refused_before_reading(
            "input_name_holds_a_nul",
            std::string(R"({"zeb_input_binary_filename": "$IN\u0000.old"})"),
            "Error: settings.json: \"zeb_input_binary_filename\": the text holds a NUL character "
            "(\\u0000), which no name or text can hold"),
        refused_before_reading(
            "start_time_too_small_for_a_double", with_input(R"({"Start Time": 1e-999})"),
            "Error: settings.json: \"simulation_settings\" > \"Simulation Configuration\" > "
            "\"Start Time\": the number 1e-999 is too small (closer to zero than a double holds: "
            "it would be read as 0)\n"),
        refused_before_reading(
            "start_time_too_large_for_a_double", with_input(R"({"Start Time": 1e999})"),
            "Error: settings.json: \"simulation_settings\" > \"Simulation Configuration\" > "
            "\"Start Time\": the number 1e999 is too large (beyond the range of a double)\n"),
        {"start_time_a_string",
         with_input(R"({"Start Time": "now"})"),
         "steady",
         true,
         1,
         {},
         "Error: settings.json: \"simulation_settings\" > \"Simulation Configuration\": \"Start "
         "Time\" must be a number of seconds, found string \"now\"\n",
         "",
         {},
         {}},
        // The writer files sensor samples by their time stamps: without them it writes nothing.
        {"stop_time_from_a_recording_without_stamps",
         with_input(rate("")),
         "no_stamps",
         true,
         1,
         {"File read progress: 100.00%"},
         "Error: recording.bin: ",
         "no sensor data: the recording is empty",
         {},
         {}},
        {"start_time_negative_without_a_valid_stamp",
         with_input(rate(R"("Start Time": -1)")),
         "never_valid",
         true,
         1,
         {"File read progress: 100.00%"},
         "Error: recording.bin: ",
         "valid",
         {},
         {}},
        {"gnss_period_zero",
         with_input(rate(R"("Gnss Sampling Period ns": 0)")),
         "steady",
         true,
         1,
         {},
         "Error: settings.json: ",
         "\"Gnss Sampling Period ns\" must be greater than 0",
         {},
         {}},
        // Outputs that would overwrite an input or each other, however spelt: refused before
        // anything is read or written.
        refused_outputs("output_name_equals_input",
                        writing(R"("zeb_output_binary_filename": "$IN")"),
                        same_as_input("zeb_output_binary_filename", "recording.bin")),
        refused_outputs("output_is_the_input_spelt_with_dot",
                        writing(R"("zeb_output_binary_filename": "./recording.bin")"),
                        same_as_input("zeb_output_binary_filename", "./recording.bin")),
        refused_outputs("output_is_the_input_by_absolute_path",
                        writing(R"("zeb_output_binary_filename": "$DIR/recording.bin")"),
                        "Error: settings.json: \"zeb_output_binary_filename\" and "
                        "\"zeb_input_binary_filename\" name the same file (/"),
        [] {
            ProgramCase c =
                refused_outputs("output_is_the_input_through_a_symlink",
                                writing(R"("zeb_output_binary_filename": "link.bin")"),
                                same_as_input("zeb_output_binary_filename", "link.bin"));
            c.symlink_to_recording = "link.bin";
            return c;
        }(),
        refused_outputs("residual_json_is_the_input",
                        writing(R"("residual_output_json_filename": "recording.bin")"),
                        same_as_input("residual_output_json_filename", "recording.bin")),
        refused_outputs("debug_csv_is_the_input",
                        writing(R"("debug_output_csv_filename": "../$NAME/recording.bin")"),
                        "Error: settings.json: \"debug_output_csv_filename\" and "
                        "\"zeb_input_binary_filename\" name the same file"),
        refused_outputs("debug_csv_is_the_settings_file",
                        writing(R"("debug_output_csv_filename": "settings.json")"),
                        "Error: settings.json: \"debug_output_csv_filename\" names this settings "
                        "file (settings.json)"),
        refused_outputs("two_outputs_name_one_file",
                        writing(R"("zeb_output_binary_filename": "out.bin",
                                   "debug_output_csv_filename": "./out.bin")"),
                        "Error: settings.json: \"zeb_output_binary_filename\" and "
                        "\"debug_output_csv_filename\" name the same file (./out.bin)"),
        // Special files are written directly, and their failures reported.
        {"output_to_dev_null",
         writing(R"("zeb_output_binary_filename": "/dev/null",
                    "residual_output_json_filename": "/dev/null",
                    "debug_output_csv_filename": "/dev/null")"),
         "steady",
         true,
         0,
         {"File read progress: 100.00%", "Simulation progress: 100.00%", "Simulation complete.",
          "Saving simulation output...", "ZEB File write progress: 100.00%",
          "Writing residuals to json...", final_state_line, "Ending program."},
         "",
         "",
         {},
         {}},
        {"output_to_a_full_device",
         writing(R"("zeb_output_binary_filename": "/dev/full")"),
         "steady",
         true,
         1,
         {"File read progress: 100.00%", "Simulation progress: 100.00%", "Simulation complete.",
          "Saving simulation output...", final_state_line, "Ending program."},
         "Error: /dev/full: the output recording could not be written",
         "",
         {},
         {}},
        // Names that cannot be written are refused before the run, with the system's reason.
        refused_before_reading("output_folder_missing",
                               writing(R"("zeb_output_binary_filename": "no/such/dir/out.bin",
                                          "debug_output_csv_filename": "debug.csv")"),
                               "Error: no/such/dir/out.bin: \"zeb_output_binary_filename\" cannot "
                               "be written: the folder no/such/dir cannot be used: No such file or "
                               "directory: nothing was run or written\n"),
        refused_before_reading("residual_json_folder_missing",
                               writing(R"("residual_output_json_filename": "no/such/dir/r.json")"),
                               "Error: no/such/dir/r.json: \"residual_output_json_filename\" "
                               "cannot be written: the folder no/such/dir cannot be used"),
        refused_before_reading("debug_csv_folder_is_a_file",
                               writing(R"("debug_output_csv_filename": "recording.bin/d.csv")"),
                               "Error: recording.bin/d.csv: \"debug_output_csv_filename\" cannot "
                               "be written: Not a directory: nothing was run or written\n"),
        refused_before_reading("output_name_empty", writing(R"("zeb_output_binary_filename": "")"),
                               "Error: settings.json: \"zeb_output_binary_filename\" is empty: "
                               "name a file, or leave the key out: nothing was run or written\n"),
        [] {
            // A pipe blocks its writer until a reader comes, after the whole simulation.
            ProgramCase c = refused_before_reading(
                "output_is_a_pipe", writing(R"("zeb_output_binary_filename": "out.pipe")"),
                "Error: out.pipe: \"zeb_output_binary_filename\" cannot be written: is a pipe");
            c.fifo = "out.pipe";
            return c;
        }(),
        [] {
            ProgramCase c = refused_before_reading(
                "output_is_a_symlink_loop", writing(R"("zeb_output_binary_filename": "link.bin")"),
                "Error: link.bin: \"zeb_output_binary_filename\" cannot be written: is a "
                "symlink loop");
            c.link_target = "link.bin";
            return c;
        }(),
        [] {
            // Written through to the file the link names; the link stays.
            ProgramCase c = span_case("output_is_a_dangling_symlink",
                                      writing(R"("zeb_output_binary_filename": "link.bin",
                                                 "debug_output_csv_filename": "debug.csv")"),
                                      "steady", Span{});
            c.span.reset();
            c.out_lines = {"File read progress: 100.00%",
                           "Simulation progress: 100.00%",
                           "Simulation complete.",
                           "Saving simulation output...",
                           "ZEB File write progress: 100.00%",
                           final_state_line,
                           "Ending program."};
            c.link_target = "made.bin";
            c.files_written = {"made.bin", "debug.csv"};
            return c;
        }(),
        // Inputs that are not regular files would be read for ever.
        [] {
            ProgramCase c = refused_before_reading(
                "settings_file_is_a_pipe", std::nullopt,
                "Error opening the settings.json file!\nError: settings.pipe: is not a regular "
                "file");
            c.fifo = "settings.pipe";
            c.arguments = std::vector<std::string>{"settings.pipe"};
            return c;
        }(),
        refused_before_reading(
            "recording_is_dev_zero", std::string(R"({"zeb_input_binary_filename": "/dev/zero"})"),
            "Error opening the zeb .bin file!\nError: /dev/zero: is not a regular file"),
        [] {
            ProgramCase c = refused_before_reading(
                "recording_is_a_pipe",
                std::string(R"({"zeb_input_binary_filename": "recording.pipe"})"),
                "Error opening the zeb .bin file!\nError: recording.pipe: is not a regular file");
            c.fifo = "recording.pipe";
            return c;
        }(),
        // The command line holds the settings file and nothing else.
        [] {
            ProgramCase c = refused_before_reading("extra_argument", std::string("{}"),
                                                   "simrunner: unexpected argument \"extra\"");
            c.arguments = std::vector<std::string>{"settings.json", "extra"};
            return c;
        }(),
        [] {
            ProgramCase c = refused_before_reading("help", std::nullopt, "");
            c.exit_code = 0;
            c.out_lines = {"usage: simrunner SETTINGS.json", "Replays*"};
            c.arguments = std::vector<std::string>{"--help"};
            return c;
        }(),
        // A misspelt output key is said before the run, not found after it.
        [] {
            ProgramCase c = span_case(
                "output_key_misspelt",
                R"({"zeb_input_binary_filename": "$IN", "zeb_output_binary_file": "out.bin",
                    "simulation_settings": {"Simulation Configuration": {"Simulation Duration": 2}}})",
                "steady", Span{}, "unknown key \"zeb_output_binary_file\" is ignored");
            c.span.reset();
            c.files_written = {};
            c.err_has_too = {
                "Warning: settings.json: no output is named (no "
                "\"zeb_output_binary_filename\"): the run writes no file\n"};
            return c;
        }(),
        // Settling the time span.
        span_case("whole_recording", with_input(rate("")), "steady",
                  Span{0, week_start_s + 1000, week_start_s + 1019.99}),
        // Left out by rule, which is said on the console.
        span_case(
            "stretch_after_a_5_s_gap", with_input(rate("")), "gap_5s",
            Span{0, week_start_s + 1015, week_start_s + 1019.99},
            "the run starts at GPS 1391041015 s (15 s into the recording, week 2300, time of "
            "week 1015 s), after a gap of 5 s in the timestamps (from GPS 1391041010 s (10 s into "
            "the recording, week 2300, time of week 1010 s)): without \"Start Time\" a run takes "
            "the last stretch without a gap of 5 s or more, which no run bridges; \"Start "
            "Time\": 0 runs from the beginning\n"),
        // A shorter gap is bridged over its real length, said with where it lies. These devices
        // stand still, so the samples filled in are the ones at the gap's edges: what the bridging
        // fills in is judged on a drive (APauseWhereATurnBeginsIsBridgedAsTheDriveWithoutItRuns).
        span_case("gap_of_one_second_is_bridged", with_input(rate("")), "gap_1s",
                  Span{0, week_start_s + 1000, week_start_s + 1009.99},
                  "recording.bin: a gap in the IMU data of the run (1 s between samples, from GPS "
                  "1391041005 s (5 s into the recording, week 2300, time of week 1005 s)): "
                  "bridged over its real length with IMU samples interpolated between the "
                  "samples at its edges\n"),
        span_case("gap_just_over_one_second_is_bridged_too", with_input(rate("")), "gap_1s_and_1ns",
                  Span{0, week_start_s + 1000, week_start_s + 1009.99},
                  "recording.bin: a gap in the IMU data of the run (1 s between samples, from GPS "
                  "1391041005 s"),
        span_case(
            "gap_just_under_five_seconds_is_bridged_with_the_outputs_after_it_invalid",
            with_input(rate("")), "gap_4_99s", Span{0, week_start_s + 1000, week_start_s + 1019.99},
            "recording.bin: 2 gaps in the IMU data of the run (the longest 4.99 s between "
            "samples, from GPS 1391041010 s (10 s into the recording, week 2300, time of "
            "week 1010 s); 5.29 s in all): bridged over their real length with IMU samples "
            "interpolated between the samples at each one's edges; the navigation outputs "
            "after GPS 1391041010 s (10 s into the recording, week 2300, time of week "
            "1010 s) are flagged invalid until the receivers show the filter back (said after the "
            "run): after a gap over 1.5 s no filter is back within its "
            "own uncertainty for tens of seconds (\"Start Time\" after the gap runs a "
            "filter started afresh there)\n"),
        span_case("negative_start_takes_the_first_valid_stamp",
                  with_input(rate(R"("Start Time": -1)")), "valid_late",
                  Span{0, week_start_s + 1003, week_start_s + 1020}),
        // The first output waits until the step time is past the output period after 0.
        // The span held to the sensor data present: never stepping through time the recording
        // does not cover.
        span_case("start_time_zero_starts_at_the_sensor_data",
                  with_input(rate(R"("Start Time": 0)")), "steady",
                  Span{0, week_start_s + 1000, week_start_s + 1019.99}),
        // From the beginning: a duration and an offset count from where the data begins.
        span_case("start_time_zero_with_a_duration_runs_that_long_from_the_beginning",
                  with_input(rate(R"("Start Time": 0, "Simulation Duration": 5)")), "steady",
                  Span{0, week_start_s + 1000, week_start_s + 1004.99}),
        span_case("start_time_zero_with_a_duration_and_an_offset",
                  with_input(rate(R"("Start Time": 0, "Simulation Duration": 5,
                                     "Start Time Offset": 2)")),
                  "steady", Span{0, week_start_s + 1002, week_start_s + 1006.99}),
        span_case("start_given_as_time_of_week_starts_at_the_sensor_data",
                  with_input(rate(R"("Start Time": 1005)")), "steady",
                  Span{0, week_start_s + 1000, week_start_s + 1019.99}),
        span_case(
            "stop_past_the_end_ends_with_the_sensor_data",
            with_input(rate(R"("Start Time": )" + at(1010) + R"(, "Stop Time": )" + at(5000))),
            "steady", Span{0, week_start_s + 1010, week_start_s + 1019.99},
            "the sensor data ends at GPS 1391041020 s (20 s into the recording, week 2300, time "
            "of week 1020 s), before the requested stop at GPS 1391045000 s: the run ends there"),
        span_case(
            "duration_past_the_end_ends_with_the_sensor_data",
            with_input(rate(R"("Start Time": )" + at(1015) + R"(, "Simulation Duration": 3600)")),
            "steady", Span{0, week_start_s + 1015, week_start_s + 1019.99},
            "before the requested stop"),
        span_case("stray_packet_a_week_later_does_not_set_the_stop", with_input(rate("")),
                  "stray_week", Span{0, week_start_s + 1000, week_start_s + 1019.99}),
        span_case("stray_packet_a_week_later_with_a_given_start",
                  with_input(rate(R"("Start Time": )" + at(1000))), "stray_week",
                  Span{0, week_start_s + 1000, week_start_s + 1019.99}),
        // A time that cannot be a time is a bad packet, counted and said, never a key.
        span_case("packet_with_an_infinite_time", with_input(rate("")), "impossible_time",
                  Span{0, week_start_s + 1000, week_start_s + 1019.99},
                  "recording.bin: 1 sensor packets were damaged or carried an impossible time "
                  "and were skipped"),
        [] {
            ProgramCase c =
                span_case("imu_sample_that_is_not_a_number", with_input(rate("")), "nan_imu",
                          Span{0, week_start_s + 1000, week_start_s + 1019.99},
                          "1 IMU samples were ignored by the vibration monitor");
            c.err_has_too = {
                "Warning: recording.bin: 1 of 2001 IMU samples of the simulated span "
                "hold values that are not finite; no filter can use them\n"};
            return c;
        }(),
        refused_after_loading("every_imu_sample_not_a_number", with_input(rate("")), "all_nan",
                              "Error: recording.bin: all 2001 IMU samples from GPS 1391041000 s "
                              "to GPS 1391041020 s hold values that are not finite: nothing to "
                              "simulate\n"),
        // A run that gives no filter output is no success, whatever the span.
        {"span_shorter_than_an_output_period",
         with_input(R"({"Start Time": )" + at(1001) + R"(, "Simulation Duration": 1e-9})"),
         "steady",
         true,
         1,
         {"File read progress: 100.00%", "Simulation progress: 100.00%", "Simulation complete."},
         "Error: settings.json: the simulation gave no filter output over the span from GPS "
         "1391041001 s to GPS 1391041001 s (under a microsecond), which is shorter than one output "
         "period; no output was written\n",
         "",
         {},
         {}},
        // Runs that could only be useless fail.
        refused_after_loading(
            "start_time_zero_and_a_stop_before_the_data",
            with_input(rate(R"("Start Time": 0, "Stop Time": 0.05)")), "steady",
            "Error: recording.bin: no sensor data between GPS 0 s and GPS 0.05 s; "
            "the recording's sensor data runs from GPS 1391041000 s to GPS "
            "1391041020 s\n"),
        // The stop is the data's end when none is given: the start is what lies beyond it.
        refused_after_loading(
            "start_after_the_data_ends", with_input(rate(R"("Start Time": )" + at(1030))), "steady",
            "Error: settings.json: the requested start at GPS 1391041030 s (30 s into the "
            "recording, week 2300, time of week 1030 s) is after the recording's sensor data "
            "ends at GPS 1391041020 s (20 s into the recording, week 2300, time of week 1020 s): "
            "nothing to simulate\n"),
        refused_after_loading(
            "window_after_the_recording",
            with_input(rate(R"("Start Time": )" + at(2000) + R"(, "Stop Time": )" + at(2010))),
            "steady", "Error: recording.bin: no sensor data between GPS "),
        refused_after_loading(
            "window_inside_a_gap",
            with_input(rate(R"("Start Time": )" + at(1011) + R"(, "Stop Time": )" + at(1014))),
            "gap_5s", "Error: recording.bin: no sensor data between GPS "),
        // Stepping on across a gap would take the last IMU sample again for every step of it.
        refused_after_loading(
            "span_across_a_gap",
            with_input(rate(R"("Start Time": )" + at(1005) + R"(, "Stop Time": )" + at(1018))),
            "gap_5s",
            "Error: recording.bin: the span from GPS 1391041005 s to GPS 1391041018 s crosses a "
            "gap in the sensor data from GPS 1391041010 s (10 s into the recording, week 2300, "
            "time of week 1010 s) to GPS 1391041015 s (15 s into the recording, week 2300, time "
            "of week 1015 s) (5 s without IMU samples, longer than the 5 s a run bridges): no "
            "filter can navigate across it; simulate the stretch before the gap (\"Stop Time\") "
            "or after it (\"Start Time\") on its own\n"),
        refused_after_loading("start_time_zero_before_a_gap",
                              with_input(rate(R"("Start Time": 0)")), "gap_5s",
                              "Error: recording.bin: the span from GPS 1391041000 s to GPS "
                              "1391041020 s crosses a gap in the sensor data"),
        span_case("stretch_before_a_gap",
                  with_input(rate(R"("Start Time": 0, "Stop Time": )" + at(1010))), "gap_5s",
                  Span{0, week_start_s + 1000, week_start_s + 1009.99}),
        // Where a run ends before the stop asked for, the message says why and where.
        span_case("stop_inside_a_gap_too_long_to_bridge",
                  with_input(rate(R"("Start Time": 0, "Stop Time": )" + at(1012))), "gap_5s",
                  Span{0, week_start_s + 1000, week_start_s + 1009.99},
                  "recording.bin: the requested stop at GPS 1391041012 s (12 s into the "
                  "recording, week 2300, time of week 1012 s) lies in a gap in the sensor data "
                  "from GPS 1391041010 s (10 s into the recording, week 2300, time of week 1010 "
                  "s) to GPS 1391041015 s (15 s into the recording, week 2300, time of week 1015 "
                  "s) (5 s without IMU samples): the run ends where the data before the gap "
                  "ends\n"),
        span_case("stop_inside_a_gap_that_is_bridged",
                  with_input(rate(R"("Start Time": 0, "Stop Time": )" + at(1006))), "gap_1_51s",
                  Span{0, week_start_s + 1000, week_start_s + 1005.99},
                  "recording.bin: a gap in the IMU data of the run (1.51 s between samples, from "
                  "GPS 1391041005 s (5 s into the recording, week 2300, time of week 1005 s)): "
                  "bridged over its real length"),
        // A start inside a gap that a run bridges: before, the filter started on the samples
        // made up across it and every output was flagged invalid to the end.
        span_case("start_inside_a_gap_that_is_bridged",
                  with_input(rate(R"("Start Time": )" + at(1006.5))), "gap_3s",
                  Span{0, week_start_s + 1008, week_start_s + 1014.99},
                  "recording.bin: the requested start at GPS 1391041006.5 s (6.5 s into the "
                  "recording, week 2300, time of week 1006.5 s) lies in a gap in the IMU data "
                  "from GPS 1391041005 s (5 s into the recording, week 2300, time of week 1005 "
                  "s) to GPS 1391041008 s (8 s into the recording, week 2300, time of "
                  "week 1008 s) (3 s without IMU samples): the run starts where the data after "
                  "the gap begins, with its filter started afresh there\n"),
        refused_after_loading(
            "span_inside_a_gap_that_is_bridged",
            with_input(rate(R"("Start Time": )" + at(1006) + R"(, "Stop Time": )" + at(1007))),
            "gap_3s",
            "Error: recording.bin: the span from GPS 1391041006 s to GPS 1391041007 s lies in a "
            "gap in the IMU data from GPS 1391041005 s (5 s into the recording, week 2300, time "
            "of week 1005 s) to GPS 1391041008 s (8 s into the recording, week 2300, time "
            "of week 1008 s) (3 s without IMU samples): nothing to simulate\n"),
        span_case("stop_within_a_microsecond_of_the_end_shows_the_nanoseconds",
                  with_input(rate(R"("Start Time": 0, "Stop Time": 1391041020.0000003)")), "steady",
                  Span{0, week_start_s + 1000, week_start_s + 1019.99},
                  "the sensor data ends at GPS 1391041020.000000000 s (20 s into the "
                  "recording, week 2300, time of week 1020 s), before the requested stop at GPS "
                  "1391041020.000000"),
        // Drives whose recorder clock stepped ahead while the receivers kept GPS time: each
        // receiver epoch comes in behind a sensor packet stamped that much later. Taking the
        // stamps for GPS time would pair every sensor sample with solutions of another moment.
        // One diagnosis: the gap in the stamps that the step leaves is the clock, not lost data.
        // A 2-s gap lies inside the default span, which a run would bridge: the default span runs
        // from the start, and the step is refused before anything is bridged.
        refused_after_loading(
            "device_time_stepped_2_s_the_default_span", with_input(rate("")), "stepped_2s",
            "Error: recording.bin: the device's time stamps step 2 s ahead of the receivers' "
            "GPS time between GPS 1391041007.8 s",
            "and the span from GPS 1391041000.01 s to GPS 1391041022 s takes stamps of it"),
        refused_after_loading(
            "device_time_stepped_2_s_the_stretch_after_it",
            with_input(rate(R"("Start Time": )" + at(1010))), "stepped_2s",
            "Error: recording.bin: the device's time stamps step 2 s ahead of the receivers' "
            "GPS time between GPS 1391041007.8 s (7.79 s into the recording, week 2300, time of "
            "week 1007.8 "
            "s) and GPS 1391041010 s (9.99 s into the recording, week 2300, time of week 1010 s) "
            "and stay so "
            "to the recording's end (GNSS receiver 1's epoch of GPS 1391041008 s came in under "
            "the device's stamp of GPS 1391041010 s), and the span from GPS 1391041010 s to GPS "
            "1391041022 s takes stamps of it: every build would take the stamps for GPS time, "
            "2 s off the receivers' solutions, and give out wrong solutions as valid; "
            "simulate the part before it (\"Start Time\": 0 and a \"Stop Time\" at or before GPS "
            "1391041009.6 s) on its own\n"),
        span_case("device_time_stepped_2_s_the_part_before_it",
                  with_input(rate(R"("Start Time": 0, "Stop Time": )" + at(1007.8))), "stepped_2s",
                  Span{0, week_start_s + 1001, week_start_s + 1007.8}),
        // Across the step the gap rule would speak of lost data: the clock is said instead.
        refused_after_loading(
            "device_time_stepped_2_s_a_span_across_it",
            with_input(rate(R"("Start Time": 0, "Stop Time": )" + at(1015))), "stepped_2s",
            "Error: recording.bin: the device's time stamps step 2 s ahead of the receivers' "
            "GPS time between GPS 1391041007.8 s",
            "and the span from GPS 1391041000.01 s to GPS 1391041015 s takes stamps of it"),
        refused_after_loading(
            "device_time_stepped_0_3_s_within_the_gap_rule", with_input(rate("")), "stepped_0_3s",
            "Error: recording.bin: the device's time stamps step 0.3 s ahead of the receivers' "
            "GPS time between GPS 1391041007.8 s (7.79 s into the recording, week 2300, time of "
            "week 1007.8 "
            "s) and GPS 1391041008.3 s (8.29 s into the recording, week 2300, time of week 1008.3 "
            "s), more "
            "than the 0.2 s by which a receiver's latency wanders",
            "and the span from GPS 1391041000.01 s to GPS 1391041020.3 s crosses the step"),
        refused_after_loading(
            "device_time_stepped_0_5_s_mid_drive", with_input(rate("")), "stepped_0_5s_mid",
            "Error: recording.bin: the device's time stamps step 0.5 s ahead of the receivers' "
            "GPS time between GPS 1391041014.8 s (14.79 s into the recording, week 2300, time of "
            "week "
            "1014.8 s) and GPS 1391041015.5 s (15.49 s into the recording, week 2300, time of week "
            "1015.5 "
            "s) and stay so to the recording's end",
            "(\"Start Time\": 0 and a \"Stop Time\" at or before GPS 1391041015.1 s)"),
        refused_after_loading(
            "device_time_stepped_0_5_s_start_after_the_step",
            with_input(rate(R"("Start Time": )" + at(1020))), "stepped_0_5s_mid",
            "Error: recording.bin: the device's time stamps step 0.5 s ahead",
            "and the span from GPS 1391041020 s to GPS 1391041030.5 s takes stamps of it"),
        span_case("device_time_stepped_0_5_s_the_part_before_it",
                  with_input(rate(R"("Start Time": 0, "Stop Time": )" + at(1014.8))),
                  "stepped_0_5s_mid", Span{0, week_start_s + 1001, week_start_s + 1014.8}),
        // A clock off GPS time from the start: no epoch to trust, nothing to run.
        refused_after_loading(
            "device_clock_2_s_ahead_throughout", with_input(rate("")), "clock_2s_ahead",
            "Error: recording.bin: the device's time stamps run 2 s ahead of the receivers' "
            "GPS time throughout the recording (GNSS receiver 1's epoch of GPS 1391041000.2 s "
            "came in under the device's stamp of GPS 1391041002.2 s)",
            "no part of the recording keeps to GPS time: set the device's clock to GPS time "
            "before recording\n"),
        // Set to GPS time at 8 s: the run takes the stretch after it, whose stamps lie past
        // the last one of the clock before.
        span_case("device_clock_synchronised_the_run_takes_the_stretch_after", with_input(rate("")),
                  "clock_2s_ahead_synchronised",
                  Span{0, week_start_s + 1010, week_start_s + 1019.99},
                  "recording.bin: the run starts at GPS 1391041010 s (7.99 s into the recording, "
                  "week 2300, time of week 1010 s), after the device's time stamps run 2 s "
                  "ahead of the "
                  "receivers' GPS time from the recording's start up to the stamp GPS "
                  "1391041009.99 s"),
        refused_after_loading(
            "device_clock_synchronised_a_span_from_the_start",
            with_input(rate(R"("Start Time": 0)")), "clock_2s_ahead_synchronised",
            "Error: recording.bin: the device's time stamps run 2 s ahead of the receivers' "
            "GPS time from the recording's start up to the stamp GPS 1391041009.99 s",
            "simulate the part after it (a \"Start Time\" after GPS 1391041009.99 s) on its "
            "own\n"),
        // Set to GPS time while the vehicle drives: the stretch after it is not taken unasked,
        // a filter aligned in motion would give wrong outputs flagged valid.
        refused_after_loading(
            "device_clock_synchronised_in_motion", with_input(rate("")),
            "clock_2s_ahead_synchronised_in_motion",
            "Error: recording.bin: without \"Start Time\" the run would start at GPS "
            "1391041012 s",
            "but the vehicle moves there ("),
        // Behind GPS time, then set to it: the stamps leave a gap of 2 s that is the clock.
        [] {
            ProgramCase c = span_case(
                "device_clock_behind_synchronised_said_once", with_input(rate("")),
                "clock_2s_behind_synchronised",
                Span{0, week_start_s + 1009, week_start_s + 1019.99},
                "recording.bin: the run starts at GPS 1391041009 s (10.99 s into the recording, "
                "week 2300, time of week 1009 s), after the device's time stamps run 2 s "
                "behind the "
                "receivers' GPS time from the recording's start up to the stamp GPS "
                "1391041008 s");
            c.err_lacks = {"after a gap"};
            return c;
        }(),
        // A rate whose period outlasts the span gives no output: refused before the run.
        refused_after_loading(
            "output_rate_too_low_for_any_output", with_input(R"({"Output Data Rate Hz": 1e-300})"),
            "steady",
            "Error: settings.json: \"Output Data Rate Hz\" 1e-300 (one output every 1e+300 s) is "
            "so low that brantel_gnss_ins_dev would give no output over the span from GPS "
            "1391041000 s to GPS 1391041020 s; nothing was run or written"),
        // Sensor packets lost in the recorder while the receivers' epochs still arrive: the
        // epochs that come in meanwhile lie behind a stale stamp, which is no clock that stepped.
        // The loss is a gap, bridged; the run starts where the data does.
        [] {
            ProgramCase c = span_case(
                "imu_packets_lost_0_41_s_beside_the_receivers", with_input(rate("")),
                "imu_lost_0_41s", Span{0, week_start_s + 1001, week_start_s + 1020},
                "recording.bin: a gap in the IMU data of the run (0.42 s between samples, from "
                "GPS 1391041007.99 s (7.98 s into the recording, week 2300, time of week 1007.99 "
                "s)): bridged over its real length");
            c.err_lacks = {"device's time stamps", "flagged invalid"};
            return c;
        }(),
        [] {
            ProgramCase c = span_case(
                "imu_packets_lost_1_s_beside_the_receivers", with_input(rate("")), "imu_lost_1s",
                Span{0, week_start_s + 1001, week_start_s + 1020},
                "recording.bin: a gap in the IMU data of the run (1.01 s between samples");
            c.err_lacks = {"device's time stamps", "flagged invalid"};
            return c;
        }(),
        [] {
            ProgramCase c = span_case(
                "imu_packets_lost_1_5_s_beside_the_receivers", with_input(rate("")),
                "imu_lost_1_5s", Span{0, week_start_s + 1001, week_start_s + 1020},
                "recording.bin: a gap in the IMU data of the run (1.51 s between samples");
            c.err_has_too = {"are flagged invalid"};
            c.err_lacks = {"device's time stamps"};
            return c;
        }(),
        // "Start Time" on the first sample after a gap, as the gap warning advises: the gap lies
        // before the run's first step, its outputs are not flagged.
        [] {
            ProgramCase c = span_case("start_on_the_first_sample_after_a_gap",
                                      with_input(rate(R"("Start Time": )" + at(1011))), "paused_3s",
                                      Span{0, week_start_s + 1011, week_start_s + 1019.99});
            c.err_lacks = {"gap", "flagged invalid"};
            return c;
        }(),
        // A run across a 3-s gap that ends 9 s after it: the outputs after the gap stay
        // flagged invalid for want of the time to show the filter back, which is what is said.
        // The filter has flagged nothing valid by the gap, at rest: it starts after it, and its
        // outputs keep its own flags (why a run that ends too soon after a gap the filter came
        // out of stays flagged: FilterNotBack in filter_comeback_test).
        span_case("a_gap_at_rest_before_the_filter_navigated_keeps_its_flags",
                  with_input(rate(R"("Start Time": 0)")), "paused_3s",
                  Span{0, week_start_s + 1001, week_start_s + 1020},
                  "recording.bin: the navigation outputs after the gap in the IMU data from GPS "
                  "1391041007.99 s (7.98 s into the recording, week 2300, time of week 1007.99 s) "
                  "keep the filter's own flags: it flagged no output valid before the gap, the "
                  "vehicle stood across it, and the filter starts after it as at any start\n"),
        // Stamps 4 ms either side of the grid lose no sample: nothing is bridged.
        [] {
            ProgramCase c = span_case("stamps_jitter_4_ms", with_input(rate("")), "jitter_4ms",
                                      Span{0, week_start_s + 1001, week_start_s + 1020});
            c.err_lacks = {"gap"};
            return c;
        }(),
        // The earliest a receiver's epoch can come in is 0.1 s before the device's stamp of it:
        // a clock just within that runs, one beyond it is behind GPS time.
        span_case("device_clock_0_05_s_behind_is_taken_as_on_time", with_input(rate("")),
                  "clock_0_05s_behind", Span{0, week_start_s + 1000, week_start_s + 1019.95}),
        refused_after_loading(
            "device_clock_0_15_s_behind_throughout", with_input(rate("")), "clock_0_15s_behind",
            "Error: recording.bin: the device's time stamps run 0.15 s behind the receivers' "
            "GPS time throughout the recording",
            "set the device's clock to GPS time before recording\n"),
        // A clock set back by 50 ms: five stamps repeat times already taken.
        refused_after_loading("device_time_stepping_back_50_ms", with_input(rate("")),
                              "stepped_back_50ms",
                              "Error: recording.bin: the device's time stamps step 0.05 s back",
                              "simulate the part before it"),
        // A step of 0.2 s read from GPS seconds near 1e9 comes out a tenth of a microsecond
        // over: said as the step it is, with no digits of that noise.
        refused_after_loading("device_time_stepping_back_200_ms", with_input(rate("")),
                              "stepped_back_200ms",
                              "Error: recording.bin: the device's time stamps step 0.2 s behind "
                              "the receivers' GPS time at GPS",
                              "every build would take the stamps for GPS time, 0.2 s off the "
                              "receivers' solutions"),
        // An IMU written once a second, or two or four times, on an exact clock: its sensor
        // packets are too far apart to tell when a receiver's epoch came in, and no build takes
        // the rate anyway. The rate is what is said, as at 5-50 Hz.
        refused_after_loading("imu_at_1_hz_refused_for_its_rate", with_input(rate("")),
                              "imu_at_1hz", imu_rate_refusal("1", "1")),
        refused_after_loading("imu_at_2_hz_refused_for_its_rate", with_input(rate("")),
                              "imu_at_2hz", imu_rate_refusal("0.5", "2")),
        refused_after_loading("imu_at_4_hz_refused_for_its_rate", with_input(rate("")),
                              "imu_at_4hz", imu_rate_refusal("0.25", "4")),
        // Receiver epochs that come in 0.25 s late and then on time again: latency, not clock.
        span_case("receiver_epochs_late_on_a_busy_link", with_input(rate("")), "late_epochs_10hz",
                  Span{0, week_start_s + 1001, week_start_s + 1020}),
        // The same drive with a steady recorder clock runs whole.
        span_case("device_time_steady_beside_the_receivers", with_input(rate("")),
                  "receivers_interleaved", Span{0, week_start_s + 1001, week_start_s + 1020}),
        refused_after_loading(
            "window_shorter_than_to_the_next_whole_second",
            with_input(rate(R"("Start Time": )" + at(1010.2) + R"(, "Stop Time": )" + at(1010.6))),
            "steady",
            "Error: settings.json: the span from GPS 1391041010.2 s to GPS 1391041010.6 s holds "
            "no whole second to start at"),
        refused_after_loading(
            "stop_equal_to_start",
            with_input(rate(R"("Start Time": )" + at(1001) + R"(, "Stop Time": )" + at(1001))),
            "steady",
            "Error: settings.json: the stop time equals the start time (GPS "
            "1391041001 s): nothing to simulate\n"),
        // No stop was given: the duration is what leaves nothing to run, and is named.
        refused_after_loading(
            "duration_below_zero_from_the_recording_start",
            with_input(rate(R"("Start Time": 0, "Simulation Duration": -1)")), "steady",
            "Error: settings.json: \"Simulation Duration\" is -1 s, which leaves no time "
            "between the start and the stop: nothing to simulate; give a duration above 0\n"),
        refused_after_loading(
            "duration_zero_from_the_recording_start",
            with_input(rate(R"("Start Time": 0, "Simulation Duration": 0)")), "steady",
            "Error: settings.json: \"Simulation Duration\" is 0 s, which leaves no time "
            "between the start and the stop: nothing to simulate; give a duration above 0\n"),
        refused_after_loading(
            "duration_under_a_nanosecond_after_a_start",
            with_input(rate(R"("Start Time": )" + at(1001) + R"(, "Simulation Duration": 1e-10)")),
            "steady",
            "Error: settings.json: \"Simulation Duration\" is 1e-10 s, which leaves no time "
            "between the start and the stop: nothing to simulate; give a duration above 0\n"),
        refused_after_loading(
            "stop_before_start",
            with_input(rate(R"("Start Time": )" + at(1002) + R"(, "Stop Time": )" + at(1001))),
            "steady",
            "Error: settings.json: the stop time (GPS 1391041001 s) is before the "
            "start time (GPS 1391041002 s): nothing to simulate\n"),
        // A recording with nothing usable says what it lacks, whatever the settings.
        refused_after_loading(
            "empty_file_with_explicit_times",
            with_input(rate(R"("Start Time": )" + at(1001) + R"(, "Stop Time": )" + at(1002))),
            "empty", "Error: recording.bin: no sensor data: the recording is empty\n"),
        refused_after_loading("empty_file", with_input(rate("")), "empty",
                              "Error: recording.bin: no sensor data: the recording is empty\n"),
        refused_after_loading(
            "random_bytes_with_explicit_times",
            with_input(rate(R"("Start Time": )" + at(1001) + R"(, "Stop Time": )" + at(1002))),
            "random",
            "Error: recording.bin: no sensor data: no good ZEB packet was found in its 4096 "
            "bytes"),
        refused_after_loading("random_bytes", with_input(rate("")), "random",
                              "Error: recording.bin: no sensor data: no good ZEB packet was found "
                              "in its 4096 bytes"),
        refused_after_loading("time_stamps_without_imu_samples", with_input(rate("")),
                              "stamps_only",
                              "Error: recording.bin: no sensor data: its sensor packets carry no "
                              "IMU samples\n"),
        refused_after_loading("every_week_65535", with_input(rate("")), "week_65535",
                              "Error: recording.bin: no sensor data: its GPS timestamps lie beyond "
                              "the GPS time range (week 65535)\n"),
        refused_after_loading("every_time_the_same", with_input(rate("")), "one_time",
                              "Error: recording.bin: all sensor data of the recording lies at one "
                              "time (GPS 1391040000 s): nothing to simulate\n"),
        refused_after_loading("every_time_of_week_negative", with_input(rate("")), "negative_tow",
                              "Error: recording.bin: no sensor data: it holds no good sensor "
                              "packets; 501 packets were damaged or carried an impossible time\n"),
        refused_after_loading("every_time_of_week_huge", with_input(rate("")), "huge_tow",
                              "Error: recording.bin: no sensor data: it holds no good sensor "
                              "packets; 1 packets were damaged or carried an impossible time\n"),
        // Settings beyond what a device can have, and wrong ones, say which and where, before
        // the recording is read.
        {"initial_heading_huge",
         with_input(rate("") + R"(, "Quenby Filter Configuration": {"Heading Alignment Method": 1,
                                                                    "Initial Heading": 1e308})"),
         "steady",
         true,
         1,
         {},
         "Error: settings.json: \"Quenby Filter Configuration\": \"Initial Heading\" must be at "
         "least -360 and at most 360, got 1e+308\n",
         "",
         {},
         {}},
        {"gnss_period_shorter_than_a_step",
         with_input(rate(R"("Gnss Sampling Period ns": 5)")),
         "steady",
         true,
         1,
         {},
         "Error: settings.json: \"Simulation Configuration\": \"Gnss Sampling Period ns\" must be "
         "at least 10000000",
         "",
         {},
         {}},
        refused_before_reading("start_time_huge", with_input(rate(R"("Start Time": 1e300)")),
                               "Error: settings.json: \"simulation_settings\" > \"Simulation "
                               "Configuration\": \"Start Time\" must be a number of seconds "
                               "within ±9.2e9, found number 1e+300\n"),
        {"unknown_simulation_keys_are_named",
         R"({"zeb_input_binary_filename": "$IN", "debug_output_csv_filename": "debug.csv",
             "simulation_settings": {"Simulation Configuration": {"Output Data Rate Hz": 100,
                                                                  "Strat Time": 5},
                                     "Quenby Filter Config": {"Vert Gyro Enabled": true}}})",
         "steady",
         true,
         0,
         run_lines,
         "Warning: settings.json: unknown section \"Quenby Filter Config\" of "
         "\"simulation_settings\" is ignored: brantel_gnss_ins_dev never reads it\n",
         "Warning: settings.json: unknown key \"Strat Time\" in \"Simulation Configuration\" is "
         "ignored: brantel_gnss_ins_dev never reads it\n",
         {"debug.csv"},
         {}},
        // A rate above one output a step gives one a step, and says so.
        span_case("output_rate_above_a_hundred_is_said",
                  with_input(R"({"Output Data Rate Hz": 200})"), "steady",
                  Span{0, week_start_s + 1000, week_start_s + 1019.99},
                  "settings.json: \"Output Data Rate Hz\" is 200: brantel_gnss_ins_dev outputs "
                  "at most once a simulation step of 0.01 s, so the run outputs at 100 Hz\n"),
        // Just over the limit: the warning shows the rate as given, not one it would round to.
        span_case("output_rate_just_above_a_hundred_shows_what_was_given",
                  with_input(R"({"Output Data Rate Hz": 100.0000001})"), "steady",
                  Span{0, week_start_s + 1000, week_start_s + 1019.99},
                  "settings.json: \"Output Data Rate Hz\" is 100.0000001: brantel_gnss_ins_dev "
                  "outputs at most once a simulation step of 0.01 s, so the run outputs at 100 "
                  "Hz\n"),
        // Given as nothing, as every key may be: the defaults apply.
        span_case("simulation_settings_an_empty_array",
                  R"({"zeb_input_binary_filename": "$IN", "debug_output_csv_filename": "debug.csv",
                      "simulation_settings": []})",
                  "steady", Span{0, week_start_s + 1000, week_start_s + 1019.8}),
        span_case("a_section_an_empty_array",
                  with_input(R"([], "Quenby Filter Configuration": {})"), "steady",
                  Span{0, week_start_s + 1000, week_start_s + 1019.8}),
        // The JSON reader would keep the last of the two without a word.
        refused_before_reading(
            "settings_repeat_a_key", std::string(R"({"zeb_input_binary_filename": "$IN",
                            "zeb_input_binary_filename": "other.bin"})"),
            "Error: settings.json: the key \"zeb_input_binary_filename\" is given twice at the top "
            "level"),
        refused_before_reading("settings_repeat_a_key_in_a_section",
                               with_input(R"({"Start Time": 1, "Start Time": 2})"),
                               "Error: settings.json: the key \"Start Time\" is given twice in "
                               "\"simulation_settings\" > \"Simulation Configuration\""),
        refused_before_reading(
            "section_a_string", std::string(R"({"zeb_input_binary_filename": "$IN",
                            "simulation_settings": {"Quenby Filter Configuration": "fast"}})"),
            "Error: settings.json: \"simulation_settings\": \"Quenby Filter Configuration\" must "
            "be an object of keys, found string \"fast\"\n"),
        refused_before_reading(
            "output_key_a_number", writing(R"("zeb_output_binary_filename": 7)"),
            "Error: settings.json: \"zeb_output_binary_filename\" must be a file name (a string), "
            "found number 7\n"),
        // Receivers at 2 Hz against the build's default of 0.2 s: warned before the run, and not
        // when the setting matches them.
        [] {
            ProgramCase c = span_case("receiver_period_differs_from_the_default",
                                      with_input(rate("")), "receivers_2_hz", Span{},
                                      "\"Gnss Sampling Period ns\" is not given: "
                                      "brantel_gnss_ins_dev takes its GNSS epochs every 0.2 s, but "
                                      "GNSS receiver 1 of the recording gives a solution every "
                                      "0.5 s: set \"Gnss Sampling Period ns\": 500000000\n");
            c.span.reset();
            return c;
        }(),
        [] {
            ProgramCase c = span_case("receiver_period_as_set",
                                      with_input(rate(R"("Gnss Sampling Period ns": 500000000)")),
                                      "receivers_2_hz", Span{});
            c.span.reset();
            c.err_lacks = {"Gnss Sampling Period"};
            return c;
        }(),
        [] {
            ProgramCase c = span_case(
                "receiver_period_set_wrong", with_input(rate(R"("Gnss Sampling Period ns": 1e8)")),
                "receivers_2_hz", Span{},
                "\"Gnss Sampling Period ns\" is 100000000: "
                "brantel_gnss_ins_dev takes its GNSS epochs every 0.1 s, but "
                "GNSS receiver 1 of the recording gives a solution every 0.5 s");
            c.span.reset();
            return c;
        }(),
        // This build reads outage times as seconds after the start: GPS times miss the span.
        span_case("outage_outside_the_span",
                  with_input(rate(R"("GNSS Outage Enabled": true,
                                     "GNSS Outage Start Time": )" +
                                  at(1005) + R"(, "GNSS Outage Stop Time": )" + at(1010))),
                  "steady", Span{0, week_start_s + 1000, week_start_s + 1019.99},
                  "does not overlap the simulated span from GPS " + at(1000) + " s to GPS " +
                      at(1020) +
                      " s: no outage takes place (brantel_gnss_ins_dev reads \"GNSS Outage Start "
                      "Time\" and \"GNSS Outage Stop Time\" as seconds after the start time)"),
        [] {
            ProgramCase c =
                span_case("outage_inside_the_span", with_input(rate(R"("GNSS Outage Enabled": true,
                                                         "GNSS Outage Start Time": 5,
                                                         "GNSS Outage Stop Time": 10)")),
                          "steady", Span{0, week_start_s + 1000, week_start_s + 1019.99});
            c.err_lacks = {"outage"};
            return c;
        }(),
        // Values no device gives are counted, as values that are not finite are.
        span_case("receiver_solution_not_a_number", with_input(rate("")), "receivers_5_hz_one_nan",
                  Span{0, week_start_s + 1000, week_start_s + 1019.99},
                  "Warning: recording.bin: 1 of 101 solutions of GNSS receiver 1 in the simulated "
                  "span claim to be valid but hold values that are not finite; the filter does "
                  "not use them\n"),
        // What happens to each kind is said: not finite ones are passed over, finite ones
        // beyond any receiver's range are taken.
        [] {
            ProgramCase c = span_case(
                "receiver_solutions_not_a_number_and_beyond_range", with_input(rate("")),
                "receivers_5_hz_nan_and_huge", Span{0, week_start_s + 1000, week_start_s + 1019.99},
                "Warning: recording.bin: 1 of 101 solutions of GNSS receiver 1 in the simulated "
                "span claim to be valid but hold values that are not finite; the filter does not "
                "use them\n");
            c.err_has_too = {
                "Warning: recording.bin: 1 of 101 solutions of GNSS receiver 1 in the simulated "
                "span claim to be valid but hold values beyond any receiver's range; the filter "
                "took them as they are\n"};
            return c;
        }(),
        // The sample turns the attitude off the vertical the standing IMU shows: the attitude
        // is withheld and the state reads initialising, not vertical gyro.
        [] {
            ProgramCase c = span_case(
                "imu_sample_of_1e38", with_input(rate("")), "huge_imu",
                Span{0, week_start_s + 1000, week_start_s + 1019.99},
                "Warning: recording.bin: 1 of 2001 IMU samples of the simulated span hold values "
                "that lie beyond any sensor's range");
            std::replace(c.out_lines.begin(), c.out_lines.end(), final_state_line,
                         std::string("Final filter state: 1 (initialising)"));
            return c;
        }(),
        // Exit 0, but a run that never navigated says so, and why where the settings show it.
        span_case("never_reaches_full_navigation", with_input(rate("")), "steady",
                  Span{0, week_start_s + 1000, week_start_s + 1019.99},
                  "Warning: recording.bin: the filter never reached full navigation (final state "
                  "2, vertical gyro): with \"Heading Alignment Selector\" 0 (the default) "
                  "brantel_gnss_ins_dev has no automatic heading source"),
        // A method without "Initial Heading" takes no heading: the cause, not the method's
        // absence, is said.
        span_case("heading_method_without_initial_heading",
                  with_input(rate("") +
                             R"(, "Quenby Filter Configuration": {"Heading Alignment Method": 1})"),
                  "steady", Span{0, week_start_s + 1000, week_start_s + 1019.99},
                  "Warning: recording.bin: the filter never reached full navigation (final state "
                  "2, vertical gyro): \"Heading Alignment Method\" 1 without \"Initial Heading\" "
                  "gives no heading (brantel_gnss_ins_dev takes one from the method only with "
                  "it) and \"Heading Alignment Selector\" 0 (the default) names no automatic "
                  "heading source; give \"Initial Heading\" in degrees, or set the selector\n"),
        span_case("duration_and_offset",
                  with_input(rate(R"("Start Time": )" + at(1001) + R"(, "Stop Time": 5,
                                                   "Simulation Duration": 2, "Start Time Offset": 5)")),
                  "steady", Span{0, week_start_s + 1006, week_start_s + 1007.99}),
    };
}

class SimrunnerProgram : public ::testing::TestWithParam<ProgramCase> {
  protected:
    static void SetUpTestSuite() {
        fixtures_ = fresh_dir("fixtures");
        const std::vector<Stretch> steady = {{1000.0, 1020.0}};
        write_recording(fixtures_ / "steady.bin", {steady});
        write_recording(fixtures_ / "gap_5s.bin", {{{1000.0, 1010.0}, {1015.0, 1020.0}}});
        write_recording(fixtures_ / "gap_1s.bin", {{{1000.0, 1005.0}, {1006.0, 1010.0}}});
        // The second stretch starts 1.000000001 s after the first; as GPS seconds that start
        // rounds to 1006.
        write_recording(fixtures_ / "gap_1s_and_1ns.bin",
                        {{{1000.0, 1005.0}, {1006.000000001, 1006.000000001}, {1006.01, 1010.0}}});
        write_recording(fixtures_ / "gap_1_51s.bin", {{{1000.0, 1005.0}, {1006.51, 1010.0}}});
        write_recording(fixtures_ / "gap_3s.bin", {{{1000.0, 1005.0}, {1008.0, 1015.0}}});
        write_recording(fixtures_ / "gap_4_99s.bin",
                        {{{1000.0, 1001.7}, {1002.0, 1010.0}, {1014.99, 1020.0}}});
        write_recording(fixtures_ / "valid_late.bin", {steady, 1002.5});
        write_recording(fixtures_ / "never_valid.bin", {{{1000.0, 1005.0}}, 1e9});
        write_recording(fixtures_ / "no_stamps.bin", {{{1000.0, 1005.0}}, 0.0, false});
        write_recording(fixtures_ / "stamps_only.bin", {{{1000.0, 1005.0}}, 0.0, true, false});
        write_recording(fixtures_ / "stray_week.bin", {{{1000.0, 1020.0}, {1010.0, 1010.0, 1}}});
        write_recording(fixtures_ / "impossible_time.bin",
                        {steady, 0.0, true, true, std::numeric_limits<double>::infinity()});
        write_recording(fixtures_ / "nan_imu.bin", {steady, 0.0, true, true, {}, 1010.0});
        write_recording(fixtures_ / "all_nan.bin", {steady, 0.0, true, true, {}, {}, true});
        write_recording(fixtures_ / "huge_imu.bin",
                        {steady, 0.0, true, true, {}, {}, false, 1010.0});
        write_recording(fixtures_ / "receivers_2_hz.bin",
                        {steady, 0.0, true, true, {}, {}, false, {}, 0.5});
        write_recording(fixtures_ / "receivers_5_hz_one_nan.bin",
                        {steady, 0.0, true, true, {}, {}, false, {}, 0.2, 1010.0});
        write_recording(fixtures_ / "receivers_5_hz_nan_and_huge.bin",
                        {steady, 0.0, true, true, {}, {}, false, {}, 0.2, 1010.0, 1012.0});
        write_recording(fixtures_ / "week_65535.bin", {{{1000.0, 1020.0, 65535 - week}}});
        write_recording(fixtures_ / "one_time.bin", {{{0.0, 0.0}}});
        write_recording(fixtures_ / "negative_tow.bin", {{{-10.0, -5.0}}});
        write_recording(fixtures_ / "huge_tow.bin", {{{1e300, 1e300}}});
        write_text(fixtures_ / "empty.bin", "");
        std::string random(4096, '\0');
        std::uint32_t x = 12345;
        for (char& c : random) {
            x = x * 1664525U + 1013904223U;
            c = static_cast<char>(x >> 24);
        }
        write_text(fixtures_ / "random.bin", random);
    }
    // Drives as a device records them, each receiver epoch behind the sensor packet of its
    // moment: standing 20 s (30 s), 5-Hz receivers. Made when a case asks for one (each case
    // may run in a process of its own).
    static void make_drive_fixture(const std::string& name) {
        if (std::filesystem::exists(fixtures_ / (name + ".bin"))) return;
        if (name == "receivers_interleaved") generate_standing_drive(name, 20.0, std::nullopt);
        if (name == "stepped_2s") generate_standing_drive(name, 20.0, std::pair{8.0, 2.0});
        if (name == "stepped_0_3s") generate_standing_drive(name, 20.0, std::pair{8.0, 0.3});
        if (name == "stepped_0_5s_mid") generate_standing_drive(name, 30.0, std::pair{15.0, 0.5});
        if (name == "paused_3s") {
            const nlohmann::json pauses = {{{"start_s", 8.0}, {"duration_s", 3.0}}};
            generate_standing_drive(name, 20.0, std::nullopt, {{"pauses", pauses}});
        }
        if (name == "jitter_4ms") {
            generate_standing_drive(name, 20.0, std::nullopt,
                                    {{"stamp_jitter", {{"amplitude_s", 0.004}}}});
        }
        if (name == "imu_lost_0_41s") lose_sensor_packets(name, 1008.0, 1008.41);
        if (name == "imu_lost_1s") lose_sensor_packets(name, 1008.0, 1009.0);
        if (name == "imu_lost_1_5s") lose_sensor_packets(name, 1008.0, 1009.5);
        make_clock_fixture(name);
    }

    // The drive of "receivers_interleaved" with the sensor set's packets stamped from `from_tow`
    // to before `to_tow` lost (the receivers' packets kept), as a recorder that drops them.
    static void lose_sensor_packets(const std::string& name, double from_tow, double to_tow) {
        make_drive_fixture("receivers_interleaved");
        const std::string bytes = read_text(fixtures_ / "receivers_interleaved.bin");
        std::string kept;
        for (std::size_t p = 0; p + 4 <= bytes.size();) {
            const std::size_t length = static_cast<unsigned char>(bytes[p + 3]) + 6u;
            const std::string packet = bytes.substr(p, length);
            p += length;
            if (static_cast<unsigned char>(packet[2]) == 0x80) {
                const auto tow = shared_stamp_tow(packet);
                if (tow && *tow >= from_tow - 1e-6 && *tow < to_tow - 1e-6) continue;
            }
            kept += packet;
        }
        write_text(fixtures_ / (name + ".bin"), kept);
    }
    // The time of week of a packet's shared GPS time stamp (a big-endian double), if it has one.
    static std::optional<double> shared_stamp_tow(const std::string& packet) {
        const std::size_t end = 4 + static_cast<unsigned char>(packet[3]);
        for (std::size_t q = 4; q + 10 <= end;) {
            const auto field_length = static_cast<unsigned char>(packet[q]);
            if (static_cast<unsigned char>(packet[q + 1]) == 0xD3) {
                std::uint64_t bits = 0;
                for (int k = 0; k < 8; ++k)
                    bits = (bits << 8) | static_cast<unsigned char>(packet[q + 2 + k]);
                double tow = 0.0;
                std::memcpy(&tow, &bits, sizeof tow);
                return tow;
            }
            if (field_length < 2) break;
            q += field_length;
        }
        return std::nullopt;
    }

    // Recorder clocks off GPS time from the start, and receiver epochs late on a busy link.
    static void make_clock_fixture(const std::string& name) {
        using nlohmann::json;
        if (name == "clock_2s_ahead")
            generate_standing_drive(name, 20.0, std::nullopt, {{"clock_offset_s", 2.0}});
        if (name == "clock_2s_ahead_synchronised") {
            generate_standing_drive(name, 20.0, std::nullopt,
                                    {{"clock_offset_s", 2.0}, {"clock_synchronised_at_s", 8.0}});
        }
        if (name == "clock_2s_behind_synchronised") {
            generate_standing_drive(name, 20.0, std::nullopt,
                                    {{"clock_offset_s", -2.0}, {"clock_synchronised_at_s", 8.0}});
        }
        if (name == "clock_2s_ahead_synchronised_in_motion") {
            const json moving = {
                {{"type", "static"}, {"duration_s", 4.0}},
                {{"type", "accelerate"}, {"duration_s", 4.0}, {"target_speed_m_s", 10.0}},
                {{"type", "constant_speed"}, {"duration_s", 12.0}}};
            generate_standing_drive(name, 20.0, std::nullopt,
                                    {{"clock_offset_s", 2.0}, {"clock_synchronised_at_s", 10.0}}, 5,
                                    moving);
        }
        if (name == "clock_0_05s_behind")
            generate_standing_drive(name, 20.0, std::nullopt, {{"clock_offset_s", -0.05}});
        if (name == "clock_0_15s_behind")
            generate_standing_drive(name, 20.0, std::nullopt, {{"clock_offset_s", -0.15}});
        if (name == "stepped_back_50ms") generate_standing_drive(name, 20.0, std::pair{8.0, -0.05});
        if (name == "stepped_back_200ms") generate_standing_drive(name, 20.0, std::pair{8.0, -0.2});
        for (const int rate_hz : {1, 2, 4}) {
            if (name == "imu_at_" + std::to_string(rate_hz) + "hz")
                generate_standing_drive(name, 20.0, std::nullopt, {{"imu_rate_hz", rate_hz}});
        }
        if (name == "late_epochs_10hz") {
            const json late = {{{"at_s", 5.0}, {"count", 2}, {"late_s", 0.25}},
                               {{"at_s", 12.0}, {"count", 2}, {"late_s", 0.25}}};
            generate_standing_drive(name, 20.0, std::nullopt, {{"late_epochs", late}}, 10);
        }
    }

    // drivegen's drive from GPS 1000 s of the week; `step` is (at, size) of a forward step of
    // the recorder's clock, `recorder` any other recorder keys.
    static void generate_standing_drive(const std::string& name, double duration_s,
                                        std::optional<std::pair<double, double>> step,
                                        nlohmann::json recorder = nullptr, int rate_hz = 5,
                                        nlohmann::json segments = nullptr) {
        nlohmann::json scenario = {{"name", name},
                                   {"seed", 7},
                                   {"start",
                                    {{"latitude_deg", 47.3769},
                                     {"longitude_deg", 8.5417},
                                     {"height_m", 410.0},
                                     {"heading_deg", 75.0},
                                     {"gps_week", week},
                                     {"time_of_week_s", 1000.0}}},
                                   {"segments", {{{"type", "static"}, {"duration_s", duration_s}}}},
                                   {"gnss", {{"rate_hz", rate_hz}}}};
        if (step) {
            scenario["recorder"] = {
                {"time_steps", {{{"at_s", step->first}, {"step_s", step->second}}}}};
        }
        if (!recorder.is_null()) scenario["recorder"] = recorder;
        if (!segments.is_null()) scenario["segments"] = segments;
        write_text(fixtures_ / (name + ".json"), scenario.dump());
        const auto made = run_process(DRIVEGEN_PROGRAM,
                                      {name + ".json", name + ".bin", name + ".csv"}, fixtures_);
        ASSERT_EQ(made.exit_code, 0) << made.err;
    }
    static std::filesystem::path fixtures_;
};

std::filesystem::path SimrunnerProgram::fixtures_;

TEST_P(SimrunnerProgram, EndsWithItsCodeAndMessages) {
    const ProgramCase& c = GetParam();
    const auto dir = fresh_dir(c.name);
    if (c.recording != nullptr) {
        make_drive_fixture(c.recording);
        std::filesystem::copy_file(fixtures_ / (std::string(c.recording) + ".bin"),
                                   dir / "recording.bin");
    }
    if (c.symlink_to_recording != nullptr) {
        std::filesystem::create_symlink("recording.bin", dir / c.symlink_to_recording);
    }
    if (c.fifo != nullptr) {
        ASSERT_EQ(::mkfifo((dir / c.fifo).c_str(), 0600), 0);
    }
    if (c.link_target != nullptr) {
        std::filesystem::create_symlink(c.link_target, dir / "link.bin");
    }
    std::string settings_text;
    if (c.settings) {
        settings_text = *c.settings;
        auto replace_all = [&](const std::string& from, const std::string& to) {
            for (auto p = settings_text.find(from); p != std::string::npos;
                 p = settings_text.find(from)) {
                settings_text.replace(p, from.size(), to);
            }
        };
        replace_all("$IN", "recording.bin");
        replace_all("$DIR", dir.string());
        replace_all("$NAME", dir.filename().string());
        write_text(dir / "settings.json", settings_text);
    }
    std::vector<std::string> arguments =
        c.pass_argument ? std::vector<std::string>{"settings.json"} : std::vector<std::string>{};
    if (c.arguments) arguments = *c.arguments;

    const auto result = run_process(SIMRUNNER_PROGRAM, arguments, dir);

    EXPECT_EQ(result.exit_code, c.exit_code) << result.err;
    // A line ending in '*' stands for every line that starts with what comes before it.
    const auto out_lines = console_lines(result.out);
    EXPECT_EQ(out_lines.size(), c.out_lines.size()) << result.out;
    for (std::size_t i = 0; i < std::min(out_lines.size(), c.out_lines.size()); ++i) {
        const std::string& expected = c.out_lines[i];
        if (!expected.empty() && expected.back() == '*') {
            EXPECT_EQ(out_lines[i].rfind(expected.substr(0, expected.size() - 1), 0), 0U)
                << out_lines[i];
        } else {
            EXPECT_EQ(out_lines[i], expected);
        }
    }
    EXPECT_EQ(result.err.substr(0, c.err_start.size()), c.err_start) << result.err;
    EXPECT_NE(result.err.find(c.err_has), std::string::npos) << result.err;
    for (const auto& text : c.err_has_too) {
        EXPECT_NE(result.err.find(text), std::string::npos) << result.err;
    }
    for (const auto& text : c.err_lacks) {
        EXPECT_EQ(result.err.find(text), std::string::npos) << result.err;
    }
    // No error reaches a user in the JSON library's own words.
    EXPECT_EQ(result.err.find("json.exception"), std::string::npos) << result.err;
    // Into a pipe or a file, progress comes as whole lines.
    EXPECT_EQ(result.out.find('\r'), std::string::npos);
    // Each error and warning is a line of its own; a command line that cannot be used is named
    // by the program, as every program does, with the usage line after it.
    for (const auto& line : console_lines(result.err)) {
        EXPECT_TRUE(line.rfind("Error", 0) == 0 || line.rfind("Warning: ", 0) == 0 ||
                    line.rfind("Failed to ", 0) == 0 || line.rfind("simrunner: ", 0) == 0 ||
                    line.rfind("usage: simrunner ", 0) == 0)
            << line;
    }
    // Nothing a user gave is ever changed, and nothing half-written is left behind.
    if (c.recording != nullptr) {
        EXPECT_TRUE(read_text(dir / "recording.bin") ==
                    read_text(fixtures_ / (std::string(c.recording) + ".bin")));
    }
    if (c.settings) {
        EXPECT_EQ(read_text(dir / "settings.json"), settings_text);
    }
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
    }
    for (const auto& file : c.files_written) {
        EXPECT_TRUE(std::filesystem::exists(dir / file)) << file;
    }
    if (c.link_target != nullptr) {
        EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.bin"));
    }
    if (c.fifo != nullptr) {
        EXPECT_TRUE(std::filesystem::is_fifo(dir / c.fifo));
    }
    if (c.span) {
        const Span span = debug_span(dir / "debug.csv");
        if (c.span->rows != 0) {
            EXPECT_EQ(span.rows, c.span->rows);
        }
        if (c.span->first_s == 0.0 && c.span->last_s == 0.0) {
            EXPECT_EQ(span.rows, 0U);
        } else {
            EXPECT_NEAR(span.first_s, c.span->first_s, 1e-6);
            EXPECT_NEAR(span.last_s, c.span->last_s, 1e-6);
        }
    }
}

// On a terminal the progress lines overwrite themselves as ever (`script` gives the program a
// terminal); into a pipe the table above finds no carriage return at all.
TEST_F(SimrunnerProgram, ProgressOnATerminalOverwritesItsLine) {
    const auto dir = fresh_dir("progress_on_a_terminal");
    std::filesystem::copy_file(fixtures_ / "steady.bin", dir / "recording.bin");
    std::string settings = writing(R"("debug_output_csv_filename": "debug.csv")");
    settings.replace(settings.find("$IN"), 3, "recording.bin");
    write_text(dir / "settings.json", settings);

    const auto result = run_process(
        "script", {"-qec", std::string(SIMRUNNER_PROGRAM) + " settings.json", "/dev/null"}, dir);

    EXPECT_EQ(result.exit_code, 0) << result.out;
    std::size_t updates = 0;
    for (auto p = result.out.find("\rSimulation progress: "); p != std::string::npos;
         p = result.out.find("\rSimulation progress: ", p + 1)) {
        ++updates;
    }
    EXPECT_GT(updates, 2U) << result.out;
    EXPECT_NE(result.out.find("\rSimulation progress: 100.00%\r\n"), std::string::npos);
}

// Given earlier outputs in place, when a write fails part-way (the file-size limit of the
// process stands in for a full disk), then the earlier outputs are all still whole, no half
// file or temporary file is left, and the error gives the system's reason: outputs are put in
// place together or not at all.
TEST_F(SimrunnerProgram, AWriteThatFailsPartWayKeepsTheEarlierOutput) {
    const auto dir = fresh_dir("write_fails_part_way");
    std::filesystem::copy_file(fixtures_ / "steady.bin", dir / "recording.bin");
    std::string settings = writing(R"("zeb_output_binary_filename": "out.bin",
                                      "debug_output_csv_filename": "debug.csv")");
    settings.replace(settings.find("$IN"), 3, "recording.bin");
    write_text(dir / "settings.json", settings);
    write_text(dir / "out.bin", "the earlier recording");
    write_text(dir / "debug.csv", "the earlier debug file");

    // 40 blocks of 512 bytes: room for one second of debug rows, not for the recording.
    const auto result = run_process(
        "sh", {"-c", "trap '' XFSZ; ulimit -f 40; exec \"$0\" settings.json", SIMRUNNER_PROGRAM},
        dir);

    EXPECT_EQ(result.exit_code, 1) << result.err;
    EXPECT_NE(result.err.find("Error: out.bin: the output recording could not be written: File "
                              "too large; no output was replaced"),
              std::string::npos)
        << result.err;
    EXPECT_EQ(read_text(dir / "out.bin"), "the earlier recording");
    EXPECT_EQ(read_text(dir / "debug.csv"), "the earlier debug file");
    EXPECT_TRUE(test_support::hidden_files(dir).empty());
}

// Given earlier outputs in place, when simrunner is interrupted (SIGINT, SIGTERM, or SIGPIPE
// from a reader of its output that has gone, as `simrunner s.json | head -1`) while its outputs
// are being made, then it ends by that signal, leaves no temporary file, and the earlier outputs
// are all as they were: never a new recording beside old residuals.
TEST_F(SimrunnerProgram, AnInterruptedRunLeavesTheEarlierOutputsAndNoTemporaryFile) {
    const auto recording =
        runner_test::generate_drive_60s(DRIVEGEN_PROGRAM, ZEB_SCENARIO_DIR, "interrupted_drive");
    for (const int signal_number : {SIGINT, SIGTERM, SIGPIPE}) {
        const auto dir = fresh_dir("interrupted_" + std::to_string(signal_number));
        write_text(dir / "settings.json", R"({"zeb_input_binary_filename": ")" +
                                              recording.string() +
                                              R"(", "zeb_output_binary_filename": "out.bin",
                       "residual_output_json_filename": "r.json",
                       "debug_output_csv_filename": "debug.csv"})");
        for (const char* name : {"out.bin", "r.json", "debug.csv"}) write_text(dir / name, name);

        const auto run =
            signal_number == SIGPIPE
                ? test_support::break_pipe_while_writing(SIMRUNNER_PROGRAM, {"settings.json"}, dir)
                : test_support::interrupt_while_writing(SIMRUNNER_PROGRAM, {"settings.json"}, dir,
                                                        signal_number);

        ASSERT_TRUE(run.signalled_while_writing);
        EXPECT_TRUE(WIFSIGNALED(run.wait_status));
        if (WIFSIGNALED(run.wait_status)) {
            EXPECT_EQ(WTERMSIG(run.wait_status), signal_number);
        }
        EXPECT_TRUE(test_support::hidden_files(dir).empty());
        for (const char* name : {"out.bin", "r.json", "debug.csv"}) {
            EXPECT_EQ(read_text(dir / name), name);
        }
    }
}

// The yaw of each valid attitude output, by its time.
// Every output's yaw, valid or not: the bridging is judged, not the flags that later checks set
// (without aiding, a gap's bridging leaves the velocity off, which the heading's course check
// reads as a contradiction some 30 s on).
std::map<double, double> yaws_deg(const std::filesystem::path& recording) {
    ZEB_Data out;
    EXPECT_TRUE(out.load_binary_file(recording.string(), nullptr)) << recording;
    std::map<double, double> yaws;
    for (const auto& [time, euler] : out.filter_euler_angles.samples)
        yaws[time] = euler.yaw * 180.0 / 3.141592653589793;
    return yaws;
}

// Given the 60-s drive with the recorder paused for the second in which its first turn sets in
// (the yaw rate rising from 0 to 9 deg/s), when simrunner replays it without GNSS aiding (free
// inertial, so that whatever the pause does to the heading stays), then every yaw after the
// pause lies within 0.25 deg of the same run on the drive without the pause (0.15 deg today): the
// gap is bridged with samples that turn as the vehicle did. Without the bridging the heading
// stays 4.4 deg short for the rest of the drive.
TEST_F(SimrunnerProgram, APauseWhereATurnBeginsIsBridgedAsTheDriveWithoutItRuns) {
    using nlohmann::json;
    const auto dir = fresh_dir("pause_where_a_turn_begins");
    json scenario = json::parse(read_text(std::string(ZEB_SCENARIO_DIR) + "/drive_60s.json"));
    const json lever_arms = {{"GNSS Antenna 1", scenario["gnss"]["antennas"][0]["lever_arm_m"]},
                             {"GNSS Antenna 2", scenario["gnss"]["antennas"][1]["lever_arm_m"]}};
    // 10 s at rest, 8 s pulling away, 5 s straight; the rate rises over the turn's first second.
    const double turn_starts_s = 23.0;
    const double pause_ends_s = turn_starts_s + 1.0;
    const double start_gps_s = scenario["start"]["gps_week"].get<double>() * 604800.0 +
                               scenario["start"]["time_of_week_s"].get<double>();
    for (const bool paused : {false, true}) {
        const std::string name = paused ? "paused" : "whole";
        if (paused)
            scenario["recorder"] = {
                {"pauses", {{{"start_s", turn_starts_s}, {"duration_s", 1.0}}}}};
        write_text(dir / (name + ".json"), scenario.dump());
        const auto made =
            run_process(DRIVEGEN_PROGRAM, {name + ".json", name + ".bin", name + ".csv"}, dir);
        ASSERT_EQ(made.exit_code, 0) << made.err;
        const json settings = {{"zeb_input_binary_filename", name + ".bin"},
                               {"zeb_output_binary_filename", name + "_out.bin"},
                               {"simulation_settings",
                                {{"Simulation Configuration", {{"Output Data Rate Hz", 10}}},
                                 {"Sensor Configuration", lever_arms},
                                 {"Quenby Filter Configuration",
                                  {{"Heading Alignment Method", 1}, {"Initial Heading", 30.0}}}}}};
        write_text(dir / (name + "_settings.json"), settings.dump());
        const auto run = run_process(SIMRUNNER_PROGRAM, {name + "_settings.json"}, dir);
        ASSERT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(run.err.find("bridged over its real length") != std::string::npos, paused)
            << run.err;
    }
    const std::map<double, double> whole = yaws_deg(dir / "whole_out.bin");
    const std::map<double, double> paused = yaws_deg(dir / "paused_out.bin");
    std::size_t compared = 0;
    double worst_deg = 0.0;
    for (const auto& [time, yaw] : paused) {
        if (time < start_gps_s + pause_ends_s) continue;
        const auto same = whole.find(time);
        if (same == whole.end()) continue;
        worst_deg = std::max(worst_deg, std::fabs(std::remainder(yaw - same->second, 360.0)));
        ++compared;
    }
    RecordProperty("worst_yaw_difference_deg", std::to_string(worst_deg));
    EXPECT_GT(compared, 300U);
    EXPECT_LT(worst_deg, 0.25);
}

INSTANTIATE_TEST_SUITE_P(Table, SimrunnerProgram, ::testing::ValuesIn(program_cases()),
                         case_name::ByName());

}  // namespace
