// drivecompare: what a simulated recording reached against the truth file of the generated drive
// it replayed, in a few lines; with --csv FILE, every output's errors, sigmas and valid flags
// for a plot (scripts/plot-run).
//   drivecompare SIMULATED.bin TRUTH.csv [FROM_S [TO_S]] [--position-sigmas N] [--csv FILE.csv]
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "command_line/command_line.h"
#include "runner/differential_output.h"
#include "runner/status_series.h"
#include "safe_files/input_file.h"
#include "safe_files/interrupt_cleanup.h"
#include "safe_files/output_target.h"
#include "safe_files/whole_file.h"
#include "tools/drivecompare/drive_comparison.h"
#include "tools/drivecompare/error_table.h"
#include "zebdata/zeb_data.h"

namespace {

constexpr const char* usage_line =
    "usage: drivecompare SIMULATED.bin TRUTH.csv [FROM_S [TO_S]] [--position-sigmas N] "
    "[--csv FILE.csv]\n";

bool read_number(const std::string& text, double& value) {
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return end != text.c_str() && *end == '\0' && std::isfinite(value);
}

int fail(const std::string& message) {
    std::fprintf(stderr, "Error: %s\n", message.c_str());
    return 1;
}

// A device or a pipe given as an input would be read without end.
bool refuse_unreadable(const std::string& name) {
    const std::string problem = safe_files::input_file_problem(name);
    if (problem.empty()) return false;
    fail(name + ": " + problem);
    return true;
}

// The stretch and the sigma reading from the command line; an empty string when they are fine.
std::string read_settings(const runner::CommandLine& line, drivecompare::Stretch& stretch,
                          drivecompare::ComparisonOptions& options) {
    const auto& a = line.arguments;
    // Named, so that a user sees which of the two arguments is not a number.
    if (a.size() > 2 && !read_number(a[2], stretch.from_s)) {
        return "FROM_S: not a number of seconds: \"" + a[2] +
               "\" (the stretch is given in seconds after the drive's start)";
    }
    if (a.size() > 3 && !read_number(a[3], stretch.to_s)) {
        return "TO_S: not a number of seconds: \"" + a[3] +
               "\" (the stretch is given in seconds after the drive's start)";
    }
    if (stretch.from_s > stretch.to_s) {
        return "the stretch starts at " + a[2] + " s, " +
               (a.size() > 3 ? "after its end at " + a[3] + " s" : "after the end of any drive");
    }
    if (const std::string* sigmas = line.option("--position-sigmas")) {
        if (!read_number(*sigmas, options.position_sigma_multiple) ||
            !(options.position_sigma_multiple > 0.0)) {
            return "--position-sigmas: not a number above 0: " + *sigmas;
        }
    }
    return {};
}

void print_bias(const drivecompare::BiasEstimate& bias, const drivegen::TruthFile& truth) {
    const auto& a = bias.accel_m_s2;
    const auto& g = bias.gyro_rad_s;
    const auto& ta = truth.imu.accel_bias_m_s2;
    const auto& tg = truth.imu.gyro_bias_rad_s;
    const auto& as = bias.accel_sigma_m_s2;
    const auto& gs = bias.gyro_sigma_rad_s;
    std::printf("IMU bias estimate at %.1f s against the drive's:\n", bias.time_s);
    std::printf(
        "  accel  %9.5f %9.5f %9.5f  sigma %8.5f %8.5f %8.5f  drive %8.5f %8.5f %8.5f m/s2\n", a[0],
        a[1], a[2], as[0], as[1], as[2], ta.x, ta.y, ta.z);
    std::printf(
        "  gyro   %9.2e %9.2e %9.2e  sigma %8.1e %8.1e %8.1e  drive %8.1e %8.1e %8.1e rad/s\n",
        g[0], g[1], g[2], gs[0], gs[1], gs[2], tg.x, tg.y, tg.z);
}

// What the recording and the truth did not let the comparison do, or an empty string.
std::string comparison_problem(const std::string& name, const drivecompare::DriveErrors& errors,
                               const drivecompare::Stretch& stretch) {
    if (errors.outputs == 0) {
        char span[96];
        if (stretch.to_s < drivecompare::Stretch{}.to_s) {
            std::snprintf(span, sizeof span, "from %g s to %g s", stretch.from_s, stretch.to_s);
        } else {
            std::snprintf(span, sizeof span, "from %g s on", stretch.from_s);
        }
        return name + ": no filter output lies within the truth file's drive " + span +
               " (another drive's truth file, or a stretch outside the drive)";
    }
    if (!errors.compared_anything()) {
        std::string problem = name + ": none of the " + std::to_string(errors.outputs) +
                              " outputs compared holds a valid position, velocity or attitude";
        if (errors.impossible_samples() > 0) {
            problem += " (" + std::to_string(errors.impossible_samples()) +
                       " samples flagged valid hold values they cannot hold: not finite, or "
                       "beyond the pole, light speed or a turn)";
        }
        return problem;
    }
    return {};
}

// Every output of the stretch against the truth, written whole beside its target; false when it
// could not be written (said on standard error).
bool write_table(const std::string& csv, const std::string& simulated,
                 const std::string& truth_name, const ZEB_Data& out,
                 const drivegen::TruthFile& truth, const drivecompare::Stretch& stretch,
                 const drivecompare::ComparisonOptions& options) {
    if (safe_files::same_file(csv, simulated) || safe_files::same_file(csv, truth_name)) {
        fail(csv + ": the CSV file would overwrite an input");
        return false;
    }
    // An interrupt while the CSV is written leaves no hidden temporary beside it.
    safe_files::remove_temporaries_on_interrupt();
    std::size_t rows = 0;
    const std::string problem =
        safe_files::write_whole_file(csv, "CSV file", [&](std::ostream& file) {
            rows = drivecompare::write_error_table(out, truth, stretch, options, file);
        });
    if (!problem.empty()) {
        fail(csv + ": " + problem);
        return false;
    }
    std::printf("Errors of every output with their sigmas and valid flags as CSV: %s (%zu rows)\n",
                csv.c_str(), rows);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const runner::CommandLine line = runner::read_command_line(
        argc, argv,
        {{"--position-sigmas", "--csv"}, 2, 4, "needs a simulated recording and a truth file"});
    if (line.help) {
        return runner::print_help(
            usage_line,
            "Compares a simulated recording with the truth file of the drive it replayed; "
            "FROM_S and TO_S are seconds\nafter the drive's start. --position-sigmas 3 reads the "
            "recorded position sigmas as three-sigma values\n(brantel_gnss_ins_dev and the SARNEX "
            "builds record them so; see docs/results.md). --csv FILE.csv writes every\noutput's "
            "errors, sigmas and valid flags, whatever the flags, for a plot "
            "(scripts/plot-run).\n");
    }
    if (!line.problem.empty())
        return runner::refuse_command_line("drivecompare", line.problem, usage_line);
    drivecompare::Stretch stretch;
    drivecompare::ComparisonOptions options;
    const std::string settings_problem = read_settings(line, stretch, options);
    if (!settings_problem.empty())
        return runner::refuse_command_line("drivecompare", settings_problem, usage_line);
    const std::string& simulated = line.arguments[0];
    const std::string& truth_name = line.arguments[1];
    if (refuse_unreadable(simulated) || refuse_unreadable(truth_name)) return 1;
    const drivegen::TruthLoad truth = drivegen::read_truth_file(truth_name);
    if (!truth.ok) return fail(truth.error);
    const std::string damaged = drivecompare::truth_rows_problem(truth.truth);
    if (!damaged.empty()) return fail(truth_name + ": " + damaged);
    ZEB_Data out;
    if (!out.load_binary_file(simulated, nullptr)) return fail(simulated + ": cannot be opened");
    const std::string no_status = runner::missing_status_problem(out, "drivecompare");
    if (!no_status.empty()) return fail(simulated + ": " + no_status);
    // Differences from a recorded device output are no solution to hold against the truth.
    if (runner::holds_output_differences(out))
        return fail(simulated + ": " + runner::output_differences_note);
    const drivecompare::DriveErrors errors =
        drivecompare::compare_with_truth(out, truth.truth, stretch, options);
    // The table shows what a run did while its outputs were flagged invalid, so it is written
    // for a run with nothing valid too; only a stretch without outputs leaves nothing to write.
    const std::string* csv = line.option("--csv");
    const auto table_written = [&] {
        return csv == nullptr ||
               write_table(*csv, simulated, truth_name, out, truth.truth, stretch, options);
    };
    const std::string problem = comparison_problem(simulated, errors, stretch);
    if (!problem.empty()) {
        if (errors.outputs > 0) table_written();
        return fail(problem);
    }
    std::printf("Errors against the truth, %zu outputs from %.1f s", errors.outputs,
                stretch.from_s);
    // A build that records no GNSS aiding status says nothing about raw ranges.
    if (errors.with_aiding_status > 0)
        std::printf(" (%zu with raw GNSS ranges)", errors.tightly_coupled);
    std::printf(":\n%s", drivecompare::describe(errors).c_str());
    const drivecompare::BiasEstimate bias = drivecompare::last_bias_estimate(out, truth.truth);
    if (bias.valid) print_bias(bias, truth.truth);
    return table_written() ? 0 : 1;
}
