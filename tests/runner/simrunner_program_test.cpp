// simrunner as a user meets it: one table of settings files and recordings, each with the
// exit code, the console lines and the time span that the run covers.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <sstream>

#include "runner/process_runner.h"
#include "zebdata/zeb_data.h"

namespace {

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
};

void write_recording(const std::filesystem::path& path, const std::vector<Stretch>& stretches,
                     double valid_from_tow = 0.0, bool with_stamps = true) {
    ZEB_Data store;
    for (const Stretch& stretch : stretches) {
        const auto count =
            static_cast<int>(std::llround((stretch.last_tow - stretch.first_tow) / 0.01));
        for (int k = 0; k <= count; ++k) {
            const double tow = stretch.first_tow + k * 0.01;
            const double time = week_start_s + tow;
            if (with_stamps) {
                zeb::data_shared::GpsTimestamp stamp;
                stamp.tow = tow;
                stamp.week_number = week;
                stamp.valid_flags = tow >= valid_from_tow ? 3 : 0;
                store.gps_timestamp.add_entry(time, stamp);
            }
            zeb::data_sensor::DeltaTheta theta;
            zeb::data_sensor::DeltaVelocity velocity;
            velocity.delta_velocity.z = -0.01F;  // gravity held off for 10 ms, in g·s
            store.delta_theta.add_entry(time, theta);
            store.delta_velocity.add_entry(time, velocity);
        }
    }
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

const std::vector<std::string> run_lines = {"File read progress: 100.00%",
                                            "Simulation progress: 100.00%", "Simulation complete.",
                                            "ZEB File write progress: 100.00%", "Ending program."};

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
ProgramCase span_case(const char* name, std::string settings, const char* recording, Span span) {
    return {name, std::move(settings), recording, true, 0, run_lines, "", "", {"debug.csv"}, span};
}

// Settings with the given output-file members that run the steps from 1001 s to 1002 s.
std::string writing(const std::string& outputs) {
    return R"({"zeb_input_binary_filename": "$IN", )" + outputs +
           R"(, "simulation_settings": {"Simulation Configuration": {"Start Time": )" + at(1001) +
           R"(, "Stop Time": )" + at(1002) + "}}}";
}

std::vector<ProgramCase> program_cases() {
    return {
        {"no_argument",
         std::nullopt,
         nullptr,
         false,
         1,
         {},
         "Error: no settings file given",
         "Usage: simrunner",
         {},
         {}},
        {"settings_file_missing",
         std::nullopt,
         nullptr,
         true,
         1,
         {},
         "Error opening the settings.json file!\n",
         "",
         {},
         {}},
        {"settings_not_json",
         std::string("{ not json"),
         nullptr,
         true,
         1,
         {},
         "Error: settings.json: ",
         "parse_error",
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
        {"input_key_missing", std::string("{}"), nullptr, true, 0, {}, "", "", {}, {}},
        {"input_key_null",
         std::string(R"({"zeb_input_binary_filename": null})"),
         nullptr,
         true,
         0,
         {},
         "",
         "",
         {},
         {}},
        {"input_key_empty_array",
         std::string(R"({"zeb_input_binary_filename": []})"),
         nullptr,
         true,
         0,
         {},
         "",
         "",
         {},
         {}},
        {"input_key_not_a_string",
         std::string(R"({"zeb_input_binary_filename": 5})"),
         nullptr,
         true,
         1,
         {},
         "Error: settings.json: ",
         "type must be string, but is number",
         {},
         {}},
        {"input_name_empty",
         std::string(R"({"zeb_input_binary_filename": ""})"),
         nullptr,
         true,
         1,
         {},
         "Error opening the zeb .bin file!\n",
         "",
         {},
         {}},
        {"input_file_missing",
         std::string(R"({"zeb_input_binary_filename": "missing.bin"})"),
         nullptr,
         true,
         1,
         {},
         "Error opening the zeb .bin file!\n",
         "",
         {},
         {}},
        {"simulation_settings_not_an_object",
         std::string(R"({"zeb_input_binary_filename": "$IN", "simulation_settings": "fast"})"),
         "steady",
         true,
         1,
         {"File read progress: 100.00%"},
         "Error: settings.json: ",
         "cannot use operator[]",
         {},
         {}},
        {"start_time_a_string",
         with_input(R"({"Start Time": "now"})"),
         "steady",
         true,
         1,
         {"File read progress: 100.00%"},
         "Error: settings.json: ",
         "type must be number, but is string",
         {},
         {}},
        {"stop_time_from_a_recording_without_stamps",
         with_input(rate("")),
         "no_stamps",
         true,
         1,
         {"File read progress: 100.00%"},
         "Error: recording.bin: ",
         "no GPS timestamps",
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
         {"File read progress: 100.00%", ""},
         "Error: settings.json: ",
         "\"Gnss Sampling Period ns\" must be greater than 0",
         {},
         {}},
        {"output_name_equals_input",
         writing(R"("zeb_output_binary_filename": "$IN")"),
         "steady",
         true,
         0,
         {"File read progress: 100.00%", "Simulation progress: 100.00%", "Simulation complete.",
          "Saving simulation output...",
          "Warning: Output file name equals input filename. You cannot overwrite input file! "
          "Output not saved. ",
          "ZEB File write progress: 100.00%", "Ending program."},
         "",
         "",
         {},
         {}},
        {"output_recording_cannot_be_written",
         writing(R"("zeb_output_binary_filename": "no/such/dir/out.bin",
                    "residual_output_json_filename": "residuals.json",
                    "debug_output_csv_filename": "debug.csv")"),
         "steady",
         true,
         1,
         {"File read progress: 100.00%", "Simulation progress: 100.00%", "Simulation complete.",
          "Saving simulation output...", "", "Writing residuals to json...", "Ending program."},
         "Error: no/such/dir/out.bin: ",
         "could not be written",
         {"residuals.json", "debug.csv"},
         {}},
        {"residual_json_cannot_be_written",
         writing(R"("residual_output_json_filename": "no/such/dir/r.json",
                    "debug_output_csv_filename": "debug.csv")"),
         "steady",
         true,
         1,
         {"File read progress: 100.00%", "Simulation progress: 100.00%", "Simulation complete.",
          "ZEB File write progress: 100.00%", "Writing residuals to json...", "Ending program."},
         "Failed to open file: no/such/dir/r.json\n",
         "",
         {"debug.csv"},
         {}},
        {"debug_csv_cannot_be_written",
         writing(R"("residual_output_json_filename": "residuals.json",
                    "debug_output_csv_filename": "no/such/dir/d.csv")"),
         "steady",
         true,
         1,
         {"File read progress: 100.00%", "Simulation progress: 100.00%", "Simulation complete.",
          "ZEB File write progress: 100.00%", "Writing residuals to json...", "Ending program."},
         "Failed to open file: no/such/dir/d.csv\n",
         "",
         {"residuals.json"},
         {}},
        // Settling the time span.
        span_case("whole_recording",
                  with_input(rate("")),
                  "steady", Span{0, week_start_s + 1000, week_start_s + 1019.99}),
        span_case("stretch_after_a_5_s_gap",
                  with_input(rate("")),
                  "gap_5s", Span{0, week_start_s + 1015, week_start_s + 1019.99}),
        span_case("gap_of_exactly_one_second_keeps_the_stretch",
                  with_input(rate("")),
                  "gap_1s", Span{0, week_start_s + 1000, week_start_s + 1009.99}),
        span_case("gap_just_over_one_second_breaks_it",
                  with_input(rate("")),
                  "gap_1s_and_1ns", Span{0, week_start_s + 1006, week_start_s + 1009.99}),
        span_case("negative_start_takes_the_first_valid_stamp",
                  with_input(rate(R"("Start Time": -1)")),
                  "valid_late", Span{0, week_start_s + 1003, week_start_s + 1020}),
        // The first output waits until the step time is past the output period after 0.
        span_case("start_time_zero_is_gps_time_zero",
                  with_input(rate(R"("Start Time": 0, "Stop Time": 0.05)")),
                  "steady", Span{4, 0.01, 0.04}),
        span_case("duration_and_offset",
                  with_input(rate(R"("Start Time": )" + at(1001) + R"(, "Stop Time": 5,
                                                   "Simulation Duration": 2, "Start Time Offset": 5)")),
                  "steady", Span{0, week_start_s + 1006, week_start_s + 1007.99}),
        span_case("stop_equal_to_start_takes_no_step",
                  with_input(rate(R"("Start Time": )" + at(1001) + R"(, "Stop Time": )" +
                                  at(1001))),
                  "steady", Span{0, 0.0, 0.0}),
        span_case("stop_before_start_takes_one_step",
                  with_input(rate(R"("Start Time": )" + at(1002) + R"(, "Stop Time": )" +
                                  at(1001))),
                  "steady", Span{1, week_start_s + 1002, week_start_s + 1002}),
    };
}

void PrintTo(const ProgramCase& c, std::ostream* os) { *os << c.name; }

class SimrunnerProgram : public ::testing::TestWithParam<ProgramCase> {
  protected:
    static void SetUpTestSuite() {
        fixtures_ = fresh_dir("fixtures");
        write_recording(fixtures_ / "steady.bin", {{1000.0, 1020.0}});
        write_recording(fixtures_ / "gap_5s.bin", {{1000.0, 1010.0}, {1015.0, 1020.0}});
        write_recording(fixtures_ / "gap_1s.bin", {{1000.0, 1005.0}, {1006.0, 1010.0}});
        // The second stretch starts 1.000000001 s after the first; as GPS seconds that start
        // rounds to 1006.
        write_recording(fixtures_ / "gap_1s_and_1ns.bin",
                        {{1000.0, 1005.0}, {1006.000000001, 1006.000000001}, {1006.01, 1010.0}});
        write_recording(fixtures_ / "valid_late.bin", {{1000.0, 1020.0}}, 1002.5);
        write_recording(fixtures_ / "never_valid.bin", {{1000.0, 1005.0}}, 1e9);
        write_recording(fixtures_ / "no_stamps.bin", {{1000.0, 1005.0}}, 0.0, false);
    }
    static std::filesystem::path fixtures_;
};

std::filesystem::path SimrunnerProgram::fixtures_;

TEST_P(SimrunnerProgram, EndsWithItsCodeAndMessages) {
    const ProgramCase& c = GetParam();
    const auto dir = fresh_dir(c.name);
    if (c.recording != nullptr) {
        std::filesystem::copy_file(fixtures_ / (std::string(c.recording) + ".bin"),
                                   dir / "recording.bin");
    }
    if (c.settings) {
        std::string text = *c.settings;
        for (auto p = text.find("$IN"); p != std::string::npos; p = text.find("$IN"))
            text.replace(p, 3, "recording.bin");
        write_text(dir / "settings.json", text);
    }
    const std::vector<std::string> arguments =
        c.pass_argument ? std::vector<std::string>{"settings.json"} : std::vector<std::string>{};

    const auto result = run_process(SIMRUNNER_PROGRAM, arguments, dir);

    EXPECT_EQ(result.exit_code, c.exit_code) << result.err;
    EXPECT_EQ(console_lines(result.out), c.out_lines);
    EXPECT_EQ(result.err.substr(0, c.err_start.size()), c.err_start) << result.err;
    EXPECT_NE(result.err.find(c.err_has), std::string::npos) << result.err;
    // Errors are one line.
    if (!result.err.empty()) {
        EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
    }
    for (const auto& file : c.files_written) {
        EXPECT_TRUE(std::filesystem::exists(dir / file)) << file;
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

INSTANTIATE_TEST_SUITE_P(Table, SimrunnerProgram, ::testing::ValuesIn(program_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
