// simrunner_summary as a user meets it: its command line and the inputs it refuses, each with
// the exit code and the start of what it prints; the filter output it writes as CSV, read back.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "runner/process_runner.h"
#include "support/case_name.h"
#include "support/interrupted_run.h"
#include "zebdata/zeb_data.h"

namespace {

using case_name::PrintTo;

using runner_test::fresh_dir;
using runner_test::run_process;

struct SummaryCase {
    const char* name;
    std::vector<std::string> arguments;
    int exit_code;
    std::string out_start;
    std::string err_start;
};

class SummaryProgram : public ::testing::TestWithParam<SummaryCase> {};

TEST_P(SummaryProgram, EndsWithItsCodeAndMessage) {
    const SummaryCase& c = GetParam();
    const auto dir = fresh_dir(std::string("summary_") + c.name);
    ASSERT_EQ(::mkfifo((dir / "out.pipe").c_str(), 0600), 0);

    const auto result = run_process(SIMRUNNER_SUMMARY_PROGRAM, c.arguments, dir);

    EXPECT_EQ(result.exit_code, c.exit_code) << result.err;
    EXPECT_EQ(result.out.rfind(c.out_start, 0), 0U) << result.out;
    EXPECT_EQ(result.err.rfind(c.err_start, 0), 0U) << result.err;
}

INSTANTIATE_TEST_SUITE_P(
    Table, SummaryProgram,
    ::testing::Values(
        SummaryCase{"no_argument",
                    {},
                    1,
                    "",
                    "simrunner_summary: no recording given\nusage: simrunner_summary "},
        SummaryCase{"extra_argument",
                    {"out.bin", "extra"},
                    1,
                    "",
                    "simrunner_summary: unexpected argument \"extra\"\nusage: "},
        SummaryCase{"csv_without_file",
                    {"out.bin", "--csv"},
                    1,
                    "",
                    "simrunner_summary: --csv needs a value\nusage: "},
        SummaryCase{
            "help",
            {"--help"},
            0,
            "usage: simrunner_summary RECORDING.bin [--csv FILE.csv] [--csv-all FILE.csv]\n",
            ""},
        // A device or a pipe would be read for ever.
        SummaryCase{"device", {"/dev/zero"}, 1, "", "Error: /dev/zero: is not a regular file"},
        SummaryCase{"pipe", {"out.pipe"}, 1, "", "Error: out.pipe: is not a regular file"},
        SummaryCase{"missing", {"missing.bin"}, 1, "", "Error: missing.bin: No such file"}),
    case_name::ByName());

namespace df = zeb::data_filter;

constexpr double kRad = 3.14159265358979323846 / 180.0;
constexpr double kStart = 2300 * 604800.0 + 1000.0;

// The filter's time stamp of output k, which the recording writer needs to write its packets.
double stamp_output(ZEB_Data& store, int k) {
    const double t = kStart + 0.1 * k;
    store.filter_gps_timestamp.add_entry(t, {1000.0 + 0.1 * k, 2300, 3});
    return t;
}

// Four outputs 0.1 s apart with values that differ in every column; the second output's
// position, velocity and attitude are flagged invalid.
ZEB_Data solution_recording() {
    ZEB_Data store;
    for (int k = 0; k < 4; ++k) {
        const double t = stamp_output(store, k);
        const auto valid = static_cast<std::uint16_t>(k == 1 ? 0 : 1);
        const float f = static_cast<float>(k);
        store.filter_status.add_entry(t, df::Status{4, 2, static_cast<std::uint16_t>(k)});
        store.filter_position_llh.add_entry(t,
                                            {47.1 + 1e-7 * k, 8.5 - 2e-7 * k, 400.25 + k, valid});
        store.filter_position_llh_uncertainty.add_entry(t, {0.5f + f, 0.75f, 1.25f, valid});
        store.filter_velocity_ned.add_entry(t, {10.5f, -3.25f + f, 0.125f, valid});
        store.filter_velocity_ned_uncertainty.add_entry(t, {0.05f, 0.0625f, 0.125f, valid});
        store.filter_euler_angles.add_entry(
            t, {static_cast<float>(1.5 * kRad), static_cast<float>(-2.0 * kRad),
                static_cast<float>((170.0 + k) * kRad), valid});
        store.filter_euler_angles_uncertainty.add_entry(
            t, {static_cast<float>(0.25 * kRad), static_cast<float>(0.25 * kRad),
                static_cast<float>(1.5 * kRad), valid});
    }
    return store;
}

// The CSV as header names and rows of cells (an empty cell stays empty).
struct Csv {
    std::vector<std::string> header;
    std::vector<std::vector<std::string>> rows;

    std::string cell(std::size_t row, const std::string& column) const {
        const auto it = std::find(header.begin(), header.end(), column);
        EXPECT_NE(it, header.end()) << column;
        if (it == header.end()) return {};
        return rows.at(row).at(static_cast<std::size_t>(it - header.begin()));
    }
    double number(std::size_t row, const std::string& column) const {
        return std::stod(cell(row, column));
    }
};

std::vector<std::string> split(const std::string& line) {
    std::vector<std::string> cells;
    std::size_t start = 0;
    for (std::size_t comma; (comma = line.find(',', start)) != std::string::npos; start = comma + 1)
        cells.push_back(line.substr(start, comma - start));
    cells.push_back(line.substr(start));
    return cells;
}

Csv read_csv(const std::filesystem::path& path) {
    std::ifstream in(path);
    Csv csv;
    std::string line;
    if (std::getline(in, line)) csv.header = split(line);
    while (std::getline(in, line)) {
        csv.rows.push_back(split(line));
        EXPECT_EQ(csv.rows.back().size(), csv.header.size()) << line;
    }
    return csv;
}

// Given a recording written with known filter values, when its output is written as CSV and
// read back, then every row holds the recorded values in the named units, and the cells of an
// invalid sample are empty.
TEST(SummaryCsv, HoldsTheRecordedValuesRowByRow) {
    const auto dir = fresh_dir("summary_csv");
    ZEB_Data written = solution_recording();
    ASSERT_TRUE(written.save_binary_file((dir / "run.bin").string(), nullptr));

    const auto result = run_process(SIMRUNNER_SUMMARY_PROGRAM, {"run.bin", "--csv=run.csv"}, dir);

    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_NE(result.out.find("Filter output as CSV: run.csv (4 rows)"), std::string::npos)
        << result.out;
    const Csv csv = read_csv(dir / "run.csv");
    ASSERT_EQ(csv.rows.size(), 4u);
    EXPECT_EQ(csv.header.front(), "gps_time_s");
    for (std::size_t k = 0; k < 4; ++k) {
        const double i = static_cast<double>(k);
        EXPECT_NEAR(csv.number(k, "gps_time_s"), kStart + 0.1 * i, 1e-3);
        EXPECT_EQ(csv.cell(k, "filter_state"), "4");
        EXPECT_EQ(csv.cell(k, "dynamics_mode"), "2");
        EXPECT_EQ(csv.cell(k, "status_flags"), std::to_string(k));
        if (k == 1) {
            for (const char* column : {"latitude_deg", "height_m", "north_sigma_m",
                                       "velocity_east_m_s", "yaw_deg", "yaw_sigma_deg"})
                EXPECT_EQ(csv.cell(k, column), "") << column;
            continue;
        }
        EXPECT_NEAR(csv.number(k, "latitude_deg"), 47.1 + 1e-7 * i, 1e-9);
        EXPECT_NEAR(csv.number(k, "longitude_deg"), 8.5 - 2e-7 * i, 1e-9);
        EXPECT_NEAR(csv.number(k, "height_m"), 400.25 + i, 1e-4);
        EXPECT_NEAR(csv.number(k, "north_sigma_m"), 0.5 + i, 1e-4);
        EXPECT_NEAR(csv.number(k, "down_sigma_m"), 1.25, 1e-4);
        EXPECT_NEAR(csv.number(k, "velocity_north_m_s"), 10.5, 1e-4);
        EXPECT_NEAR(csv.number(k, "velocity_east_m_s"), -3.25 + i, 1e-4);
        EXPECT_NEAR(csv.number(k, "velocity_down_sigma_m_s"), 0.125, 1e-4);
        EXPECT_NEAR(csv.number(k, "roll_deg"), 1.5, 1e-4);
        EXPECT_NEAR(csv.number(k, "pitch_deg"), -2.0, 1e-4);
        EXPECT_NEAR(csv.number(k, "yaw_deg"), 170.0 + i, 1e-4);
        EXPECT_NEAR(csv.number(k, "roll_sigma_deg"), 0.25, 1e-4);
        EXPECT_NEAR(csv.number(k, "yaw_sigma_deg"), 1.5, 1e-4);
    }
}

// Given the same recording, when every value is written (--csv-all), then the invalid output's
// cells hold its values as recorded, and each quantity's valid flags stand beside its values:
// what a filter did while its outputs were withheld can be plotted.
TEST(SummaryCsv, EveryValueIsWrittenWithItsValidFlagsBesideIt) {
    const auto dir = fresh_dir("summary_csv_all");
    ZEB_Data written = solution_recording();
    ASSERT_TRUE(written.save_binary_file((dir / "run.bin").string(), nullptr));

    const auto result = run_process(SIMRUNNER_SUMMARY_PROGRAM,
                                    {"run.bin", "--csv", "run.csv", "--csv-all", "all.csv"}, dir);

    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_NE(result.out.find("Filter output as CSV, every value with its valid flags: all.csv "
                              "(4 rows)"),
              std::string::npos)
        << result.out;
    const Csv valid_only = read_csv(dir / "run.csv");
    const Csv all = read_csv(dir / "all.csv");
    ASSERT_EQ(all.rows.size(), 4u);
    const std::vector<std::string> flags = {"position_valid_flags", "position_sigma_valid_flags",
                                            "velocity_valid_flags", "velocity_sigma_valid_flags",
                                            "attitude_valid_flags", "attitude_sigma_valid_flags"};
    for (std::size_t k = 0; k < 4; ++k) {
        const double i = static_cast<double>(k);
        for (const std::string& column : flags)
            EXPECT_EQ(all.cell(k, column), k == 1 ? "0" : "1") << column << " row " << k;
        EXPECT_NEAR(all.number(k, "latitude_deg"), 47.1 + 1e-7 * i, 1e-9);
        EXPECT_NEAR(all.number(k, "height_m"), 400.25 + i, 1e-4);
        EXPECT_NEAR(all.number(k, "north_sigma_m"), 0.5 + i, 1e-4);
        EXPECT_NEAR(all.number(k, "velocity_east_m_s"), -3.25 + i, 1e-4);
        EXPECT_NEAR(all.number(k, "yaw_deg"), 170.0 + i, 1e-4);
        EXPECT_NEAR(all.number(k, "yaw_sigma_deg"), 1.5, 1e-4);
        // The columns both files hold agree wherever the output is valid.
        if (k != 1) {
            EXPECT_EQ(all.cell(k, "yaw_deg"), valid_only.cell(k, "yaw_deg"));
        }
    }
    EXPECT_EQ(valid_only.cell(1, "yaw_deg"), "");
}

// Given a run of which no output is flagged valid, when summarised with --csv and --csv-all,
// then it ends with 1 saying so, the CSV of valid values is not written, and every value with its
// flags is: such a run is the one a user needs to see.
TEST(SummaryCsv, EveryValueIsWrittenWhenNothingIsValid) {
    const auto dir = fresh_dir("summary_csv_all_nothing_valid");
    ZEB_Data written;
    for (int k = 0; k < 4; ++k) {
        const double t = stamp_output(written, k);
        written.filter_status.add_entry(t, df::Status{4, 2, 0});
        written.filter_position_llh.add_entry(t, {47.1, 8.5, 400.0, 0});
    }
    ASSERT_TRUE(written.save_binary_file((dir / "run.bin").string(), nullptr));

    const auto result = run_process(SIMRUNNER_SUMMARY_PROGRAM,
                                    {"run.bin", "--csv", "run.csv", "--csv-all", "all.csv"}, dir);

    EXPECT_EQ(result.exit_code, 1);
    EXPECT_NE(result.err.find("Error: run.csv: not written"), std::string::npos) << result.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "run.csv"));
    const Csv all = read_csv(dir / "all.csv");
    ASSERT_EQ(all.rows.size(), 4u);
    EXPECT_EQ(all.cell(3, "latitude_deg"), "47.1");
    EXPECT_EQ(all.cell(3, "position_valid_flags"), "0");
}

// Given a recording whose first outputs were written before the filter's clock knew GPS time
// (stamped with the filter's own time, seconds since its start in GPS week 0, flagged 0, as
// every BRANTEL build writes them), then their time cells are empty and every other one holds
// GPS seconds (flagged 3, or 1 as brantel_dev flags its time of week): a plot never takes the
// filter's own seconds for GPS time.
TEST(SummaryCsv, TheTimeColumnHoldsGpsSecondsOrNothing) {
    const auto dir = fresh_dir("summary_csv_time");
    ZEB_Data written;
    for (int k = 0; k < 6; ++k) {
        const bool gps = k >= 3;
        const double t = gps ? kStart + 0.1 * k : 2.5e-7 + 0.1 * k;
        const std::uint16_t flags = k < 3 ? 0 : (k == 4 ? 1 : 3);
        written.filter_gps_timestamp.add_entry(
            t, {gps ? 1000.0 + 0.1 * k : t, static_cast<std::uint16_t>(gps ? 2300 : 0), flags});
        written.filter_status.add_entry(t,
                                        df::Status{static_cast<std::uint8_t>(gps ? 4 : 1), 2, 0});
        written.filter_position_llh.add_entry(t,
                                              {47.1, 8.5, 400.0, static_cast<std::uint16_t>(gps)});
    }
    ASSERT_TRUE(written.save_binary_file((dir / "run.bin").string(), nullptr));

    const auto result =
        run_process(SIMRUNNER_SUMMARY_PROGRAM, {"run.bin", "--csv", "run.csv"}, dir);

    ASSERT_EQ(result.exit_code, 0) << result.err;
    const Csv csv = read_csv(dir / "run.csv");
    ASSERT_EQ(csv.rows.size(), 6u);
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(csv.cell(k, "gps_time_s"), "") << "row " << k;
        EXPECT_EQ(csv.cell(k, "filter_state"), "1");
    }
    for (std::size_t k = 3; k < 6; ++k) {
        EXPECT_NEAR(csv.number(k, "gps_time_s"), kStart + 0.1 * static_cast<double>(k), 1e-6)
            << "row " << k;
    }
}

// Given a recording that holds differences from a recorded device output (no geodetic position,
// the ECEF series as differences), then the summary says so instead of naming no position, and
// the CSV holds the differences under their own names.
TEST(SummaryCsv, ADifferentialRecordingIsNamedAsSuch) {
    const auto dir = fresh_dir("summary_differential");
    ZEB_Data written;
    for (int k = 0; k < 3; ++k) {
        const double t = stamp_output(written, k);
        written.filter_status.add_entry(t, df::Status{4, 2, 0});
        written.filter_ecef_pos.add_entry(t, {{0.5, -0.25, 1.0 + k}, 1});
        written.filter_ecef_vel.add_entry(t, {{0.01f, 0.02f, -0.03f}, 1});
        written.filter_velocity_ned.add_entry(t, {0.125f, -0.25f, 0.0625f, 1});
        written.filter_euler_angles.add_entry(t, {0.0f, 0.0f, static_cast<float>(-0.5 * kRad), 1});
    }
    ASSERT_TRUE(written.save_binary_file((dir / "diff.bin").string(), nullptr));

    const auto result =
        run_process(SIMRUNNER_SUMMARY_PROGRAM, {"--csv", "diff.csv", "diff.bin"}, dir);

    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_NE(result.out.find("Differential recording: the filter output holds differences"),
              std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("Last ECEF position difference: 0.500 -0.250 3.000 m"),
              std::string::npos)
        << result.out;
    EXPECT_EQ(result.out.find("Last position"), std::string::npos) << result.out;
    const Csv csv = read_csv(dir / "diff.csv");
    ASSERT_EQ(csv.rows.size(), 3u);
    EXPECT_EQ(std::find(csv.header.begin(), csv.header.end(), "latitude_deg"), csv.header.end());
    EXPECT_NEAR(csv.number(2, "ecef_position_difference_z_m"), 3.0, 1e-4);
    EXPECT_NEAR(csv.number(0, "ecef_velocity_difference_z_m_s"), -0.03, 1e-4);
    EXPECT_NEAR(csv.number(1, "velocity_east_difference_m_s"), -0.25, 1e-4);
    EXPECT_NEAR(csv.number(1, "yaw_difference_deg"), -0.5, 1e-4);
}

// Given a CSV name that reaches the recording, then nothing is written and the recording stays.
TEST(SummaryCsv, NeverOverwritesTheRecording) {
    const auto dir = fresh_dir("summary_csv_same");
    ZEB_Data written = solution_recording();
    ASSERT_TRUE(written.save_binary_file((dir / "run.bin").string(), nullptr));
    const std::string before = runner_test::read_text(dir / "run.bin");

    const auto result =
        run_process(SIMRUNNER_SUMMARY_PROGRAM, {"run.bin", "--csv", "./run.bin"}, dir);

    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err, "Error: ./run.bin: the CSV file would overwrite the recording\n");
    EXPECT_TRUE(runner_test::read_text(dir / "run.bin") == before);
}

// Given outputs whose values were overwritten under their valid flags (a latitude of 2.2e307, NaN,
// a filter state no build outputs), when summarised, then no such value is shown as a result:
// each is counted and said to be damaged, and a recording with nothing valid left ends with 1.
TEST(SummaryDamage, ValuesThatCannotBeWhatTheyClaimAreCountedNotShown) {
    struct Case {
        const char* name;
        double latitude;           // of every output but the first
        std::uint16_t last_state;  // of the last output
        int exit_code;
        std::vector<std::string> out_has;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {"all_beyond_the_pole",
         2.2e307,
         4,
         1,
         {"Last position: none valid in the filter output\n",
          "Damaged: 4 positions flagged valid hold values they cannot hold"}},
        {"nan_after_the_first",
         nan,
         4,
         0,
         {"Last position: latitude 47.1000000 deg",
          "Damaged: 3 positions flagged valid hold values they cannot hold"}},
        {"unknown_final_state",
         47.2,
         32406,
         0,
         {"Final filter state: none: the last output holds 32406, a state no build outputs\n",
          "Damaged: 1 of 4 outputs hold a filter state no build outputs\n",
          "Last position: latitude 47.2000000 deg"}},
    };
    for (const Case& c : cases) {
        const auto dir = fresh_dir(std::string("summary_damage_") + c.name);
        ZEB_Data written;
        for (int k = 0; k < 4; ++k) {
            const double t = stamp_output(written, k);
            const bool first = k == 0 && c.latitude != 2.2e307;
            written.filter_status.add_entry(
                t, df::Status{static_cast<std::uint16_t>(k == 3 ? c.last_state : 4), 2, 0});
            written.filter_position_llh.add_entry(t, {first ? 47.1 : c.latitude, 8.5, 400.0, 1});
        }
        ASSERT_TRUE(written.save_binary_file((dir / "run.bin").string(), nullptr));

        const auto result = run_process(SIMRUNNER_SUMMARY_PROGRAM, {"run.bin"}, dir);

        EXPECT_EQ(result.exit_code, c.exit_code) << c.name << "\n" << result.out << result.err;
        for (const std::string& text : c.out_has)
            EXPECT_NE(result.out.find(text), std::string::npos) << c.name << "\n" << result.out;
        for (const char* shown : {"e+307", "nan", "(unknown)"})
            EXPECT_EQ(result.out.find(shown), std::string::npos) << c.name << "\n" << result.out;
    }
}

// Given outputs in full navigation of which only some hold a valid position (a filter that went
// on reporting its state after its outputs were flagged invalid), then the summary says how many
// of them are valid, not only how many are in full navigation.
TEST(SummaryStatus, FullNavigationCountsTheValidOutputs) {
    const auto dir = fresh_dir("summary_valid_count");
    ZEB_Data written;
    for (int k = 0; k < 10; ++k) {
        const double t = stamp_output(written, k);
        const auto valid = static_cast<std::uint16_t>(k < 3 ? 1 : 0);
        written.filter_status.add_entry(
            t, df::Status{static_cast<std::uint16_t>(k == 0 ? 2 : 4), 2, 0});
        written.filter_position_llh.add_entry(t, {47.1, 8.5, 400.0, valid});
    }
    ASSERT_TRUE(written.save_binary_file((dir / "run.bin").string(), nullptr));

    const auto result = run_process(SIMRUNNER_SUMMARY_PROGRAM, {"run.bin"}, dir);

    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_NE(result.out.find("Full navigation from GPS time 1391041000.10 s, in 9 of 10 outputs, "
                              "2 of them with a valid position\n"),
              std::string::npos)
        << result.out;
}

// Given a filter in full navigation before its clock knew GPS time (its outputs stamped with its
// own seconds since the start, flagged 0), then the summary says from when in that time, never
// as GPS time; a first full navigation under GPS time is said as GPS time.
TEST(SummaryStatus, FullNavigationBeforeGpsTimeIsSaidInTheFiltersOwnTime) {
    const auto dir = fresh_dir("summary_full_before_gps_time");
    ZEB_Data written;
    for (int k = 0; k < 6; ++k) {
        const bool gps = k >= 4;
        const double t = gps ? kStart + 0.1 * k : 2.1 + 0.1 * k;
        written.filter_gps_timestamp.add_entry(
            t, {gps ? 1000.0 + 0.1 * k : t, static_cast<std::uint16_t>(gps ? 2300 : 0),
                static_cast<std::uint16_t>(gps ? 3 : 0)});
        written.filter_status.add_entry(t,
                                        df::Status{static_cast<std::uint8_t>(k < 2 ? 1 : 4), 2, 0});
        written.filter_position_llh.add_entry(t, {47.1, 8.5, 400.0, 1});
    }
    ASSERT_TRUE(written.save_binary_file((dir / "run.bin").string(), nullptr));

    const auto result = run_process(SIMRUNNER_SUMMARY_PROGRAM, {"run.bin"}, dir);

    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_NE(result.out.find("Full navigation from filter time 2.30 s (the filter's own time: its "
                              "clock did not know GPS time yet), in 4 of 6 outputs, 4 of them "
                              "with a valid position\n"),
              std::string::npos)
        << result.out;
}

// Given a recording that holds a filter's positions but no status series (a device filter's own
// output, as drivegen's "device_filter" writes it), then the summary says what it lacks instead
// of "no filter output"; a recording without any filter series still holds no filter output.
TEST(SummaryStatus, OutputWithoutAStatusSeriesIsNamedAsSuch) {
    const auto dir = fresh_dir("summary_no_status");
    ZEB_Data device_output;
    for (int k = 0; k < 3; ++k) {
        const double t = stamp_output(device_output, k);
        device_output.filter_position_llh.add_entry(t, {47.1, 8.5, 400.0, 1});
    }
    ASSERT_TRUE(device_output.save_binary_file((dir / "device.bin").string(), nullptr));
    ZEB_Data nothing;
    stamp_output(nothing, 0);
    ASSERT_TRUE(nothing.save_binary_file((dir / "nothing.bin").string(), nullptr));

    const auto device = run_process(SIMRUNNER_SUMMARY_PROGRAM, {"device.bin"}, dir);
    const auto empty = run_process(SIMRUNNER_SUMMARY_PROGRAM, {"nothing.bin"}, dir);

    EXPECT_EQ(device.exit_code, 1);
    EXPECT_EQ(device.err,
              "Error: device.bin: holds 3 filter outputs but no filter status series (the filter "
              "state of each output), which simrunner_summary reads the outputs by: give it a "
              "recording that simrunner or simload wrote, which holds one\n");
    EXPECT_EQ(empty.exit_code, 1);
    EXPECT_EQ(empty.err, "Error: nothing.bin: holds no filter output\n");
}

// Given a recording with nothing valid left to show (every state one no build outputs, every
// position or every difference flagged valid beyond what it can hold, or none flagged valid at
// all), when summarised with --csv over an earlier CSV, then it ends with 1 saying why on
// standard error, and the earlier CSV stays as it was.
TEST(SummaryDamage, NothingValidLeftIsSaidAndCostsNoEarlierCsv) {
    struct Case {
        const char* name;
        std::uint16_t state;
        double latitude;
        double difference;  // 0: a solution recording
        std::string err;
        std::uint16_t valid = 1;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {"states", 9, 47.1, 0.0,
         "Error: run.bin: nothing valid to show: every one of its 4 outputs holds a filter state "
         "no build outputs\n"},
        {"positions", 4, 2.2e307, 0.0,
         "Error: run.bin: nothing valid to show: every one of its 4 positions flagged valid holds "
         "values it cannot hold\n"},
        {"nan_positions", 4, nan, 0.0,
         "Error: run.bin: nothing valid to show: every one of its 4 positions"},
        {"differences", 4, 0.0, nan,
         "Error: run.bin: nothing valid to show: every one of its 4 differences flagged valid "
         "holds values it cannot hold\n"},
        // Full navigation in every output, nothing flagged valid: rows of empty cells.
        {"none_flagged_valid", 4, 47.1, 0.0,
         "Error: run.bin: nothing valid to show: none of its 4 outputs holds a valid position, "
         "velocity or attitude\n",
         0},
        {"no_difference_flagged_valid", 4, 0.0, 0.5,
         "Error: run.bin: nothing valid to show: none of its 4 outputs holds a valid "
         "difference (no valid device output in the recording it was made from, or no valid filter "
         "value)\n",
         0},
    };
    for (const Case& c : cases) {
        const auto dir = fresh_dir(std::string("summary_nothing_valid_") + c.name);
        ZEB_Data written;
        for (int k = 0; k < 4; ++k) {
            const double t = stamp_output(written, k);
            written.filter_status.add_entry(t, df::Status{c.state, 2, 0});
            if (c.difference == 0.0) {
                written.filter_position_llh.add_entry(t, {c.latitude, 8.5, 400.0, c.valid});
                written.filter_velocity_ned.add_entry(t, {1.0f, 0.0f, 0.0f, c.valid});
                written.filter_euler_angles.add_entry(t, {0.0f, 0.0f, 0.5f, c.valid});
            } else {
                written.filter_ecef_pos.add_entry(t, {{c.difference, 0.0, 0.0}, c.valid});
            }
        }
        ASSERT_TRUE(written.save_binary_file((dir / "run.bin").string(), nullptr));
        runner_test::write_text(dir / "old.csv", "the earlier CSV");

        const auto result =
            run_process(SIMRUNNER_SUMMARY_PROGRAM, {"run.bin", "--csv", "old.csv"}, dir);

        EXPECT_EQ(result.exit_code, 1) << c.name;
        EXPECT_EQ(result.err.rfind(c.err, 0), 0u) << c.name << "\n" << result.err;
        EXPECT_NE(
            result.err.find("Error: old.csv: not written (an earlier file stays as it was)\n"),
            std::string::npos)
            << c.name << "\n"
            << result.err;
        EXPECT_EQ(runner_test::read_text(dir / "old.csv"), "the earlier CSV") << c.name;
        EXPECT_TRUE(test_support::hidden_files(dir).empty()) << c.name;
    }
}

// Given outputs whose velocities, sigmas and attitudes flagged valid hold what they cannot (inf,
// NaN, 3e38 m/s, a negative sigma, a yaw of 7 rad: the bounds drivecompare applies), when
// written as CSV, then their cells are empty and counted, never written as values; and given
// differences beyond 1e54, then each is written whole, reading back as the recorded value.
TEST(SummaryCsv, ImpossibleValuesAreLeftOutAndLargeOnesWrittenWhole) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Damage {
        const char* column;  // left empty in row 1 (of 0 to 5, row 0 sound)
        void (*apply)(df::VelocityNed&, df::VelocityNedUncertainty&, df::EulerAngles&,
                      df::EulerAnglesUncertainty&, df::PositionLlhUncertainty&, float inf,
                      float nan);
    };
    const Damage damages[] = {
        {"velocity_east_m_s",
         [](auto& v, auto&, auto&, auto&, auto&, float i, float) { v.east = i; }},
        {"velocity_north_m_s",
         [](auto& v, auto&, auto&, auto&, auto&, float, float n) { v.north = n; }},
        {"velocity_down_m_s",
         [](auto& v, auto&, auto&, auto&, auto&, float, float) { v.down = 3e38f; }},
        {"velocity_east_sigma_m_s",
         [](auto&, auto& s, auto&, auto&, auto&, float, float n) { s.east = n; }},
        {"yaw_deg", [](auto&, auto&, auto& a, auto&, auto&, float, float) { a.yaw = 7.0f; }},
        {"roll_sigma_deg",
         [](auto&, auto&, auto&, auto& s, auto&, float, float) { s.roll = -0.1f; }},
        {"down_sigma_m", [](auto&, auto&, auto&, auto&, auto& s, float i, float) { s.down = -i; }},
    };
    for (const Damage& d : damages) {
        const auto dir = fresh_dir(std::string("summary_csv_bounds_") + d.column);
        ZEB_Data written = solution_recording();
        const double t = written.filter_status.samples[2].first;
        df::VelocityNed v{1.0f, 2.0f, 3.0f, 1};
        df::VelocityNedUncertainty vs{0.1f, 0.1f, 0.1f, 1};
        df::EulerAngles a{0.0f, 0.0f, 1.0f, 1};
        df::EulerAnglesUncertainty as{0.01f, 0.01f, 0.01f, 1};
        df::PositionLlhUncertainty ps{0.5f, 0.5f, 0.5f, 1};
        d.apply(v, vs, a, as, ps, inf, nan);
        written.filter_velocity_ned.samples[2].second = v;
        written.filter_velocity_ned_uncertainty.samples[2].second = vs;
        written.filter_euler_angles.samples[2].second = a;
        written.filter_euler_angles_uncertainty.samples[2].second = as;
        written.filter_position_llh_uncertainty.samples[2].second = ps;
        ASSERT_TRUE(written.save_binary_file((dir / "run.bin").string(), nullptr));

        const auto result =
            run_process(SIMRUNNER_SUMMARY_PROGRAM, {"run.bin", "--csv", "run.csv"}, dir);

        ASSERT_EQ(result.exit_code, 0) << d.column << "\n" << result.err;
        EXPECT_NE(
            result.out.find("Damaged: 1 samples flagged valid in the CSV's columns hold values "
                            "they cannot hold"),
            std::string::npos)
            << d.column << "\n"
            << result.out;
        const Csv csv = read_csv(dir / "run.csv");
        ASSERT_EQ(csv.rows.size(), 4u) << d.column;
        EXPECT_NEAR(t, csv.number(2, "gps_time_s"), 1e-6);
        EXPECT_EQ(csv.cell(2, d.column), "") << d.column;
        for (const std::string& row_cell :
             {csv.cell(2, "velocity_north_m_s"), csv.cell(2, "yaw_deg")})
            for (const char* shown : {"inf", "nan", "e+38"})
                EXPECT_EQ(row_cell.find(shown), std::string::npos) << d.column << ": " << row_cell;
    }

    const auto dir = fresh_dir("summary_csv_whole_numbers");
    ZEB_Data written;
    const double large[] = {1e60, -1.2345678901234567e200, 1.7976931348623157e308};
    for (int k = 0; k < 3; ++k) {
        const double t = stamp_output(written, k);
        written.filter_status.add_entry(t, df::Status{4, 2, 0});
        written.filter_ecef_pos.add_entry(t, {{large[k], 0.125, -1e-9}, 1});
        written.filter_ecef_vel.add_entry(t, {{3e38f, 0.1f, 0.0f}, 1});
    }
    ASSERT_TRUE(written.save_binary_file((dir / "diff.bin").string(), nullptr));

    const auto result =
        run_process(SIMRUNNER_SUMMARY_PROGRAM, {"diff.bin", "--csv", "diff.csv"}, dir);

    ASSERT_EQ(result.exit_code, 0) << result.err;
    const Csv csv = read_csv(dir / "diff.csv");
    ASSERT_EQ(csv.rows.size(), 3u);
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(csv.number(k, "ecef_position_difference_x_m"), large[k]);
        EXPECT_EQ(csv.number(k, "ecef_position_difference_z_m"), -1e-9);
        EXPECT_EQ(static_cast<float>(csv.number(k, "ecef_velocity_difference_x_m_s")), 3e38f);
        EXPECT_EQ(csv.cell(k, "ecef_velocity_difference_y_m_s"), "0.1");
    }
}

// Given a CSV that cannot be written, then the error gives the system's reason; given the
// program's own standard output as the CSV, a pipe here, then it is refused saying why (the
// kernel's link names no file there, and the summary lines would run into the CSV).
TEST(SummaryCsv, ACsvThatCannotBeWrittenSaysWhy) {
    const auto dir = fresh_dir("summary_csv_unwritable");
    ZEB_Data written = solution_recording();
    ASSERT_TRUE(written.save_binary_file((dir / "run.bin").string(), nullptr));
    struct Case {
        const char* csv;
        std::string err;
    };
    const Case cases[] = {
        {"/dev/full", "Error: /dev/full: cannot write the CSV file (No space left on device)\n"},
        {"/dev/stdout",
         "Error: /dev/stdout: cannot create the CSV file (is this program's standard output, a "
         "pipe: "},
    };
    for (const Case& c : cases) {
        // Standard output a pipe, the exit code kept beside it.
        const std::string command = "cd '" + dir.string() + "' && { " + SIMRUNNER_SUMMARY_PROGRAM +
                                    " run.bin --csv " + c.csv +
                                    " 2>err.txt; echo $? >code.txt; } | cat >out.txt";
        ASSERT_EQ(std::system(command.c_str()), 0);
        EXPECT_EQ(runner_test::read_text(dir / "code.txt"), "1\n") << c.csv;
        const std::string err = runner_test::read_text(dir / "err.txt");
        EXPECT_EQ(err.rfind(c.err, 0), 0u) << c.csv << ": " << err;
    }
}

// `outputs` outputs with a valid position and velocity: enough (some megabytes of CSV at 60000)
// that the write is under way when a signal comes.
ZEB_Data rows_of_output(int outputs) {
    ZEB_Data written;
    for (int k = 0; k < outputs; ++k) {
        const double t = stamp_output(written, k);
        written.filter_status.add_entry(t, df::Status{4, 2, 0});
        written.filter_position_llh.add_entry(t, {47.1, 8.5, 400.0 + 1e-3 * k, 1});
        written.filter_velocity_ned.add_entry(t, {1.0f, 2.0f, 3.0f, 1});
    }
    return written;
}

// Given an earlier CSV, when simrunner_summary is interrupted while it writes a new one, then
// it ends by the signal, leaves no hidden temporary beside it and the earlier CSV as it was.
TEST(SummaryCsv, AnInterruptedCsvLeavesNoTemporary) {
    const auto dir = fresh_dir("summary_csv_interrupted");
    ASSERT_TRUE(rows_of_output(60000).save_binary_file((dir / "run.bin").string(), nullptr));
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        runner_test::write_text(dir / "run.csv", "the earlier CSV");
        const auto run = test_support::interrupt_while_writing(
            SIMRUNNER_SUMMARY_PROGRAM, {"run.bin", "--csv", "run.csv"}, dir, signal_number);
        ASSERT_TRUE(run.signalled_while_writing) << signal_number;
        EXPECT_TRUE(WIFSIGNALED(run.wait_status)) << signal_number;
        EXPECT_TRUE(test_support::hidden_files(dir).empty()) << signal_number;
        EXPECT_EQ(runner_test::read_text(dir / "run.csv"), "the earlier CSV");
    }
}

// Given an earlier CSV, when the reader of simrunner_summary's output goes while it writes a new
// one (`| head -1`), then the CSV is written whole and put in place: its lines, held in the
// buffer of a piped output, go out only once it is, and it ends by SIGPIPE there, as every
// program of the set does when its reader has gone; no temporary is left beside it.
TEST(SummaryCsv, AReaderThatGoesCostsNoneOfTheCsv) {
    const auto dir = fresh_dir("summary_csv_broken_pipe");
    ASSERT_TRUE(rows_of_output(60000).save_binary_file((dir / "run.bin").string(), nullptr));
    runner_test::write_text(dir / "run.csv", "the earlier CSV");
    const auto piped = test_support::break_pipe_while_writing(SIMRUNNER_SUMMARY_PROGRAM,
                                                              {"run.bin", "--csv", "run.csv"}, dir);
    ASSERT_TRUE(piped.signalled_while_writing);
    ASSERT_TRUE(WIFSIGNALED(piped.wait_status)) << "exit status " << WEXITSTATUS(piped.wait_status);
    EXPECT_EQ(WTERMSIG(piped.wait_status), SIGPIPE);
    EXPECT_TRUE(test_support::hidden_files(dir).empty());
    const std::string csv = runner_test::read_text(dir / "run.csv");
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 60001) << csv.substr(0, 80);
}

}  // namespace
