// drivegen: turns a drive scenario into a ZEB recording and a truth file.
//
//   drivegen SCENARIO.json RECORDING.bin TRUTH.csv [--seed N]
//
// Errors go to standard error as one line naming the file and the problem; the exit code is 1
// for a failed run and for a wrong command line. Both outputs are written beside their targets
// and put in place together only when both are complete, so a failed or interrupted run leaves
// the earlier files (and every input) as they were; runs writing the same names at once put
// their pairs in place one after the other (output_pair_lock.h).

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "command_line/command_line.h"
#include "safe_files/input_file.h"
#include "safe_files/interrupt_cleanup.h"
#include "safe_files/output_target.h"
#include "tools/drivegen/drive_generator.h"
#include "tools/drivegen/output_pair_lock.h"
#include "tools/drivegen/scenario.h"
#include "tools/drivegen/truth_file.h"
#include "tools/drivegen/zeb_recording_writer.h"

namespace {

constexpr const char* usage_line =
    "usage: drivegen SCENARIO.json RECORDING.bin TRUTH.csv [--seed N]\n";

bool parse_seed(const char* text, std::uint64_t& seed) {
    if (*text < '0' || *text > '9') return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(text, &end, 10);
    if (errno != 0 || *end != '\0') return false;
    seed = value;
    return true;
}

int fail(const std::string& message) {
    std::fprintf(stderr, "drivegen: %s\n", message.c_str());
    return 1;
}

struct Paths {
    std::string scenario;
    std::string recording;
    std::string truth;
};

// Names that reach one file, however spelt, would have one output overwrite an input or the
// other output: refused before anything is read or written.
std::string same_file_problem(const Paths& p) {
    if (safe_files::same_file(p.recording, p.scenario)) {
        return p.recording + ": the recording would overwrite the scenario";
    }
    if (safe_files::same_file(p.truth, p.scenario)) {
        return p.truth + ": the truth file would overwrite the scenario";
    }
    if (safe_files::same_file(p.recording, p.truth)) {
        return p.recording + ": the recording and the truth file must differ";
    }
    return {};
}

// Each output gets its temporary file (or, for a device, itself) before the drive is made.
std::string prepare_problem(safe_files::OutputTarget& target, const std::string& name,
                            const char* what) {
    if (target.prepare()) return {};
    return name + ": cannot create the " + what + " (" + target.problem() + ")";
}

int generate(const Paths& paths, drivegen::Scenario& scenario) {
    safe_files::OutputTarget recording_target(paths.recording);
    safe_files::OutputTarget truth_target(paths.truth);
    std::string problem = prepare_problem(recording_target, paths.recording, "recording");
    if (problem.empty()) problem = prepare_problem(truth_target, paths.truth, "truth file");
    if (!problem.empty()) return fail(problem);

    drivegen::ZebRecordingWriter recording(recording_target.write_path(), paths.recording);
    if (!recording.ok()) return fail(recording.error());
    drivegen::TruthWriter truth(truth_target.write_path(), scenario, paths.truth);
    if (!truth.ok()) return fail(truth.error());
    recording.write_device_filter(scenario.device_filter);
    recording.write_imu_at(scenario.recorder.imu_rate_hz);
    std::string drive_error;
    const bool generated = drivegen::generate_drive(scenario, {&recording, &truth}, &drive_error);
    const bool recording_ok = recording.close();
    const bool truth_ok = truth.close();
    if (!recording_ok) return fail(recording.error());
    if (!truth_ok) return fail(truth.error());
    if (!generated) return fail(paths.scenario + ": " + drive_error);
    // Held until both are in place: another run's pair never interleaves with this one.
    drivegen::OutputPairLock pair_lock;
    const bool locked = pair_lock.lock(paths.recording, paths.truth, [&] {
        std::fprintf(stderr,
                     "drivegen: %s: waiting for another run to put its recording and truth file "
                     "in place\n",
                     paths.recording.c_str());
    });
    if (!locked) {
        return fail(paths.recording +
                    ": cannot lock the folder to put the recording and the "
                    "truth file in place together (" +
                    pair_lock.problem() + ")");
    }
    if (!recording_target.commit()) {
        return fail(paths.recording + ": cannot put the recording in place (" +
                    recording_target.problem() + ")");
    }
    if (!truth_target.commit()) {
        return fail(paths.truth + ": cannot put the truth file in place (" +
                    truth_target.problem() + ")");
    }
    std::printf("drivegen: %s: %lld sensor packets, %lld + %lld GNSS packets; truth in %s\n",
                paths.recording.c_str(), static_cast<long long>(recording.sensor_packets()),
                static_cast<long long>(recording.gnss_packets(1)),
                static_cast<long long>(recording.gnss_packets(2)), paths.truth.c_str());
    if (scenario.gnss.raw.enabled) {
        std::printf("drivegen: %lld + %lld raw observation packets, %lld ephemeris packets\n",
                    static_cast<long long>(recording.raw_packets(1)),
                    static_cast<long long>(recording.raw_packets(2)),
                    static_cast<long long>(recording.ephemeris_packets()));
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const runner::CommandLine line = runner::read_command_line(
        argc, argv, {{"--seed"}, 3, 3, "needs a scenario, a recording and a truth file"});
    if (line.help) {
        return runner::print_help(
            usage_line,
            "Turns a drive scenario (see examples/scenarios/) into a ZEB recording and a truth "
            "CSV. --seed N replaces the scenario's noise seed.\n");
    }
    if (!line.problem.empty())
        return runner::refuse_command_line("drivegen", line.problem, usage_line);
    const Paths paths{line.arguments[0], line.arguments[1], line.arguments[2]};
    std::uint64_t seed = 0;
    const std::string* seed_text = line.option("--seed");
    if (seed_text != nullptr && !parse_seed(seed_text->c_str(), seed)) {
        return runner::refuse_command_line(
            "drivegen", "--seed: not a whole number of 0 or more: " + *seed_text, usage_line);
    }
    // Reading a device or a pipe as the scenario would never end.
    const std::string unreadable = safe_files::input_file_problem(paths.scenario);
    if (!unreadable.empty()) {
        return fail(paths.scenario + ": cannot open the scenario file (" + unreadable + ")");
    }
    const std::string same = same_file_problem(paths);
    if (!same.empty()) return fail(same);
    drivegen::ScenarioLoad load = drivegen::load_scenario_file(paths.scenario);
    if (!load.ok) return fail(load.error);
    if (seed_text != nullptr) load.scenario.seed = seed;
    safe_files::remove_temporaries_on_interrupt();
    return generate(paths, load.scenario);
}
