// simrunner_summary: what a simulated recording says the filter reached, in a few lines, for
// the demo and for a user who wants a first look without a plotting tool; with --csv FILE, the
// filter output as CSV for a plotting tool; with --csv-all FILE, every value as recorded with
// its valid flags beside it.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

#include "command_line/command_line.h"
#include "runner/differential_output.h"
#include "runner/filter_mode.h"
#include "runner/filter_output_csv.h"
#include "runner/output_time_key.h"
#include "runner/possible_values.h"
#include "runner/status_series.h"
#include "safe_files/input_file.h"
#include "safe_files/interrupt_cleanup.h"
#include "safe_files/output_target.h"
#include "safe_files/whole_file.h"
#include "zebdata/zeb_data.h"

namespace {

constexpr const char* usage =
    "usage: simrunner_summary RECORDING.bin [--csv FILE.csv] [--csv-all FILE.csv]\n";
constexpr double kDegPerRad = 180.0 / std::numbers::pi;

int fail(const std::string& message) {
    std::fprintf(stderr, "Error: %s\n", message.c_str());
    return 1;
}

// Whether a sample flagged valid holds what it can hold, by the bounds of its series; a
// differential recording's values are differences, which only need to be finite.
namespace df = zeb::data_filter;
bool shows(const df::PositionLlh& p, bool) {
    return p.valid_flags != 0 && runner::possible_position(p);
}
bool shows(const df::EcefPos& p, bool) {
    return p.valid_flags != 0 && runner::possible_difference(p);
}
bool shows(const df::VelocityNed& v, bool differences) {
    return v.valid_flags != 0 &&
           (differences ? runner::possible_difference(v) : runner::possible_velocity(v));
}
bool shows(const df::EulerAngles& a, bool differences) {
    return a.valid_flags != 0 &&
           (differences ? runner::possible_difference(a) : runner::possible_attitude(a));
}

template <typename Sample>
std::vector<double> times_shown(const Timeseries<Sample>& series, bool differences) {
    std::vector<double> times;
    for (const auto& [time, sample] : series.samples)
        if (shows(sample, differences)) times.push_back(time);
    return times;
}

// The times of the outputs whose position (position difference) is valid: a state of "full
// navigation" says nothing of its own about the outputs a user can take.
std::vector<double> valid_position_times(const ZEB_Data& store, bool differences) {
    return differences ? times_shown(store.filter_ecef_pos, true)
                       : times_shown(store.filter_position_llh, false);
}

// Whether any output holds a value to show: a valid position, velocity or attitude (or their
// differences). Without one, a CSV would be rows of empty cells.
bool holds_a_valid_value(const ZEB_Data& store, bool differences) {
    return !valid_position_times(store, differences).empty() ||
           !times_shown(store.filter_velocity_ned, differences).empty() ||
           !times_shown(store.filter_euler_angles, differences).empty();
}

// When an output came, as its time stamp says: GPS time, or the filter's own time of an output
// written before its clock knew GPS time.
std::string output_time(const ZEB_Data& store, double t) {
    char text[96];
    if (runner::time_key_is_gps_time(store, t)) {
        std::snprintf(text, sizeof text, "GPS time %.2f s", t);
    } else {
        std::snprintf(text, sizeof text,
                      "filter time %.2f s (the filter's own time: its clock did not know GPS "
                      "time yet)",
                      t);
    }
    return text;
}

// Why nothing of the run is left to show, or empty: no status holds a state that any build
// outputs. `valid_positions` are the times of the outputs with a valid position, in order.
std::string print_status(const ZEB_Data& store, const std::vector<double>& valid_positions,
                         bool differences) {
    const auto& status = store.filter_status.samples;
    std::size_t full = 0;
    std::size_t full_and_valid = 0;
    std::size_t impossible = 0;
    const double* first_full = nullptr;
    for (const auto& [time, s] : status) {
        if (!runner::possible_filter_state(s.filter_state)) ++impossible;
        if (s.filter_state != runner::kFullNavigation) continue;
        ++full;
        if (std::binary_search(valid_positions.begin(), valid_positions.end(), time))
            ++full_and_valid;
        if (first_full == nullptr) first_full = &time;
    }
    const auto& last = status.back().second;
    std::printf("Filter outputs: %zu\n", status.size());
    if (runner::possible_filter_state(last.filter_state)) {
        std::printf("Final filter state: %u (%s)\n", static_cast<unsigned>(last.filter_state),
                    runner::filter_mode_name(last.filter_state));
    } else {
        std::printf(
            "Final filter state: none: the last output holds %u, a state no build outputs\n",
            static_cast<unsigned>(last.filter_state));
    }
    if (impossible > 0) {
        std::printf("Damaged: %zu of %zu outputs hold a filter state no build outputs\n",
                    impossible, status.size());
    }
    if (first_full != nullptr) {
        std::printf(
            "Full navigation from %s, in %zu of %zu outputs, %zu of them "
            "with a valid position%s\n",
            output_time(store, *first_full).c_str(), full, status.size(), full_and_valid,
            differences ? " difference" : "");
    }
    if (impossible < status.size()) return {};
    return "every one of its " + std::to_string(status.size()) +
           " outputs holds a filter state no build outputs";
}

// The latest sample flagged valid that holds values it can hold, or null; `impossible` counts
// the samples flagged valid that do not.
template <typename Sample, typename Check>
const Sample* last_valid(const Timeseries<Sample>& series, Check possible,
                         std::size_t& impossible) {
    const Sample* latest = nullptr;
    impossible = 0;
    for (auto it = series.samples.rbegin(); it != series.samples.rend(); ++it) {
        if (it->second.valid_flags == 0) continue;
        if (!possible(it->second)) {
            ++impossible;
        } else if (latest == nullptr) {
            latest = &it->second;
        }
    }
    return latest;
}

constexpr const char* impossible_values =
    "hold values they cannot hold (not finite, a negative sigma, or beyond the pole, light speed "
    "or a turn)";

void print_impossible(std::size_t count, const char* what) {
    if (count == 0) return;
    std::printf("Damaged: %zu %s flagged valid %s; not shown\n", count, what, impossible_values);
}

// Why nothing is left to show, or empty: positions flagged valid exist but none holds a
// position.
std::string print_last_position(const ZEB_Data& store) {
    std::size_t impossible = 0;
    const auto* p = last_valid(
        store.filter_position_llh,
        [](const zeb::data_filter::PositionLlh& s) { return runner::possible_position(s); },
        impossible);
    if (p != nullptr) {
        std::printf("Last position: latitude %.7f deg, longitude %.7f deg, height %.2f m\n",
                    p->latitude, p->longitude, p->ellipsoid_height);
    } else {
        std::printf("Last position: none valid in the filter output\n");
    }
    print_impossible(impossible, "positions");
    if (p != nullptr || impossible == 0) return {};
    return "every one of its " + std::to_string(impossible) +
           " positions flagged valid holds values it cannot hold";
}

// The last valid differences from the recorded device output; why nothing is left to show, or
// empty: differences flagged valid exist but none is finite.
std::string print_last_differences(const ZEB_Data& store) {
    std::printf("Differential recording: %s\n", runner::output_differences_note);
    const auto finite = [](const auto& sample) { return runner::possible_difference(sample); };
    std::size_t bad_positions = 0, bad_velocities = 0, bad_attitudes = 0;
    const auto* p = last_valid(store.filter_ecef_pos, finite, bad_positions);
    if (p != nullptr) {
        const auto& d = p->position_ecef;
        std::printf("Last ECEF position difference: %.3f %.3f %.3f m (%.3f m)\n", d.x, d.y, d.z,
                    std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z));
    }
    const auto* v = last_valid(store.filter_velocity_ned, finite, bad_velocities);
    if (v != nullptr) {
        std::printf("Last NED velocity difference: %.3f %.3f %.3f m/s\n", v->north, v->east,
                    v->down);
    }
    const auto* a = last_valid(store.filter_euler_angles, finite, bad_attitudes);
    if (a != nullptr) {
        std::printf("Last attitude difference: roll %.4f, pitch %.4f, yaw %.4f deg\n",
                    a->roll * kDegPerRad, a->pitch * kDegPerRad, a->yaw * kDegPerRad);
    }
    const std::size_t bad = bad_positions + bad_velocities + bad_attitudes;
    print_impossible(bad, "differences");
    if (p != nullptr || v != nullptr || a != nullptr || bad == 0) return {};
    return "every one of its " + std::to_string(bad) +
           " differences flagged valid holds values it cannot hold";
}

// Written beside the target and put in place whole, so a failed run keeps an earlier file.
int write_csv(const ZEB_Data& store, const std::string& recording, const std::string& csv,
              runner::CsvValues values) {
    if (safe_files::same_file(csv, recording))
        return fail(csv + ": the CSV file would overwrite the recording");
    runner::CsvWritten written;
    const std::string problem = safe_files::write_whole_file(
        csv, "CSV file",
        [&](std::ostream& out) { written = runner::write_filter_output_csv(store, out, values); });
    if (!problem.empty()) return fail(csv + ": " + problem);
    const bool every = values == runner::CsvValues::every_value;
    std::printf("Filter output as CSV%s: %s (%zu rows)\n",
                every ? ", every value with its valid flags" : "", csv.c_str(), written.rows);
    if (written.impossible_samples > 0) {
        std::printf(
            "Damaged: %zu samples flagged valid in the CSV's columns %s; their cells are "
            "%s\n",
            written.impossible_samples, impossible_values,
            every ? "written as recorded" : "left empty");
    }
    return 0;
}

// The CSV files asked for, each written whole; the first that fails ends the program.
int write_csvs(const ZEB_Data& store, const std::string& recording, const std::string* csv,
               const std::string* csv_all) {
    if (csv != nullptr && csv_all != nullptr && safe_files::same_file(*csv, *csv_all))
        return fail(*csv_all + ": --csv and --csv-all name one file");
    // An interrupt while a CSV is written leaves no hidden temporary beside it.
    if (csv != nullptr || csv_all != nullptr) safe_files::remove_temporaries_on_interrupt();
    if (csv != nullptr) {
        const int code = write_csv(store, recording, *csv, runner::CsvValues::valid_only);
        if (code != 0) return code;
    }
    if (csv_all == nullptr) return 0;
    return write_csv(store, recording, *csv_all, runner::CsvValues::every_value);
}

}  // namespace

int main(int argc, char** argv) {
    const runner::CommandLine line =
        runner::read_command_line(argc, argv, {{"--csv", "--csv-all"}, 1, 1, "no recording given"});
    if (line.help) {
        return runner::print_help(usage,
                                  "Prints what a simulated recording says the filter reached; "
                                  "--csv FILE.csv writes its filter output\nas CSV, one row per "
                                  "output, the values flagged valid; --csv-all FILE.csv every "
                                  "value as\nrecorded with its valid flags beside it (see "
                                  "docs/results.md).\n");
    }
    if (!line.problem.empty())
        return runner::refuse_command_line("simrunner_summary", line.problem, usage);
    const std::string& recording = line.arguments[0];
    // A device or a pipe would be read without end.
    const std::string problem = safe_files::input_file_problem(recording);
    if (!problem.empty()) return fail(recording + ": " + problem);
    ZEB_Data store;
    if (!store.load_binary_file(recording, nullptr)) return fail(recording + ": cannot be opened");
    const std::string no_status = runner::missing_status_problem(store, "simrunner_summary");
    if (!no_status.empty()) return fail(recording + ": " + no_status);
    // Damaged values, or none flagged valid, leave nothing to show: counted above, and said here
    // with the exit code.
    const bool differences = runner::holds_output_differences(store);
    const std::string states =
        print_status(store, valid_position_times(store, differences), differences);
    const std::string values =
        differences ? print_last_differences(store) : print_last_position(store);
    const std::string* csv = line.option("--csv");
    const std::string* csv_all = line.option("--csv-all");
    std::string why = states.empty() ? values : states;
    if (why.empty() && !holds_a_valid_value(store, differences)) {
        why = "none of its " + std::to_string(store.filter_status.size()) +
              " outputs holds a valid " +
              (differences ? "difference (" + std::string(runner::no_difference_causes) + ")"
                           : std::string("position, velocity or attitude"));
    }
    if (!why.empty()) {
        fail(recording + ": nothing valid to show: " + why);
        // A failed run never costs an earlier CSV; every value with its flags is what shows
        // what such a run did, and is written all the same.
        if (csv != nullptr) fail(*csv + ": not written (an earlier file stays as it was)");
        if (csv_all != nullptr) write_csvs(store, recording, nullptr, csv_all);
        return 1;
    }
    return write_csvs(store, recording, csv, csv_all);
}
