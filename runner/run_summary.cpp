// simrunner_summary: what a simulated recording says the filter reached, in a few lines, for
// the demo and for a user who wants a first look without a plotting tool; with --csv FILE, the
// filter output as CSV for a plotting tool.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <string>

#include "runner/command_line.h"
#include "runner/differential_output.h"
#include "runner/filter_mode.h"
#include "runner/filter_output_csv.h"
#include "safe_files/input_file.h"
#include "safe_files/output_target.h"
#include "zebdata/zeb_data.h"

namespace {

constexpr const char* usage = "usage: simrunner_summary RECORDING.bin [--csv FILE.csv]\n";
constexpr double kDegPerRad = 180.0 / std::numbers::pi;

int fail(const std::string& message) {
    std::fprintf(stderr, "Error: %s\n", message.c_str());
    return 1;
}

void print_status(const ZEB_Data& store) {
    const auto& status = store.filter_status.samples;
    std::size_t full = 0;
    const double* first_full = nullptr;
    for (const auto& [time, s] : status) {
        if (s.filter_state != runner::kFullNavigation) continue;
        ++full;
        if (first_full == nullptr) first_full = &time;
    }
    const auto& last = status.back().second;
    std::printf("Filter outputs: %zu\n", status.size());
    std::printf("Final filter state: %u (%s)\n", static_cast<unsigned>(last.filter_state),
                runner::filter_mode_name(last.filter_state));
    if (first_full != nullptr) {
        std::printf("Full navigation from GPS time %.2f s, in %zu of %zu outputs\n", *first_full,
                    full, status.size());
    }
}

// The latest sample flagged valid, or null.
template <typename Sample>
const Sample* last_valid(const Timeseries<Sample>& series) {
    for (auto it = series.samples.rbegin(); it != series.samples.rend(); ++it) {
        if (it->second.valid_flags != 0) return &it->second;
    }
    return nullptr;
}

void print_last_position(const ZEB_Data& store) {
    if (const auto* p = last_valid(store.filter_position_llh)) {
        std::printf("Last position: latitude %.7f deg, longitude %.7f deg, height %.2f m\n",
                    p->latitude, p->longitude, p->ellipsoid_height);
    } else {
        std::printf("Last position: none valid in the filter output\n");
    }
}

// The last valid differences from the recorded device output.
void print_last_differences(const ZEB_Data& store) {
    std::printf("Differential recording: %s\n", runner::output_differences_note);
    if (const auto* p = last_valid(store.filter_ecef_pos)) {
        const auto& d = p->position_ecef;
        std::printf("Last ECEF position difference: %.3f %.3f %.3f m (%.3f m)\n", d.x, d.y, d.z,
                    std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z));
    }
    if (const auto* v = last_valid(store.filter_velocity_ned)) {
        std::printf("Last NED velocity difference: %.3f %.3f %.3f m/s\n", v->north, v->east,
                    v->down);
    }
    if (const auto* a = last_valid(store.filter_euler_angles)) {
        std::printf("Last attitude difference: roll %.4f, pitch %.4f, yaw %.4f deg\n",
                    a->roll * kDegPerRad, a->pitch * kDegPerRad, a->yaw * kDegPerRad);
    }
}

// Written beside the target and put in place whole, so a failed run keeps an earlier file.
int write_csv(const ZEB_Data& store, const std::string& recording, const std::string& csv) {
    if (safe_files::same_file(csv, recording))
        return fail(csv + ": the CSV file would overwrite the recording");
    safe_files::OutputTarget target(csv);
    if (!target.prepare())
        return fail(csv + ": cannot create the CSV file (" + target.problem() + ")");
    std::ofstream out(target.write_path(), std::ios::binary);
    const std::size_t rows = runner::write_filter_output_csv(store, out);
    out.close();
    if (!out) {
        target.discard();
        return fail(csv + ": cannot write the CSV file");
    }
    if (!target.commit())
        return fail(csv + ": cannot put the CSV file in place (" + target.problem() + ")");
    std::printf("Filter output as CSV: %s (%zu rows)\n", csv.c_str(), rows);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const runner::CommandLine line =
        runner::read_command_line(argc, argv, {{"--csv"}, 1, 1, "no recording given"});
    if (line.help) {
        return runner::print_help(usage,
                                  "Prints what a simulated recording says the filter reached; "
                                  "--csv FILE.csv writes its filter output\nas CSV, one row per "
                                  "output (see docs/results.md).\n");
    }
    if (!line.problem.empty())
        return runner::refuse_command_line("simrunner_summary", line.problem, usage);
    const std::string& recording = line.arguments[0];
    // A device or a pipe would be read without end.
    const std::string problem = safe_files::input_file_problem(recording);
    if (!problem.empty()) return fail(recording + ": " + problem);
    ZEB_Data store;
    if (!store.load_binary_file(recording, nullptr)) return fail(recording + ": cannot be opened");
    if (store.filter_status.empty()) return fail(recording + ": holds no filter output");
    print_status(store);
    if (runner::holds_output_differences(store)) {
        print_last_differences(store);
    } else {
        print_last_position(store);
    }
    const std::string* csv = line.option("--csv");
    return csv != nullptr ? write_csv(store, recording, *csv) : 0;
}
