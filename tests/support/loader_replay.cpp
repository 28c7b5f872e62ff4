/*
 * Makes a drive with drivegen and replays it through a simulation program, both run as child
 * processes that exchange files in one folder. The scenario becomes drive.bin and truth.csv, a
 * settings file points the program at that recording, and its output is loaded back into a Replay.
 * Failures travel as text, and an empty error string means success. The free function replay uses
 * a folder for one run, while GeneratedDrive makes the drive in its constructor and lets several
 * replays share it until its destructor.
 */
#include "support/loader_replay.h"

#include <cstdlib>

#include "runner/process_runner.h"

namespace loader_replay {

namespace {

// ZEB_KEEP_TEST_DRIVES set: a drive's folder and its runs' outputs stay for a look with the
// programs (drivecompare, simrunner_summary, scripts/plot-run).
bool keeping_drives() { return std::getenv("ZEB_KEEP_TEST_DRIVES") != nullptr; }

// Runs `command` in `dir` on drive.bin with the settings; the output goes to `output`.
bool run_on_drive(const std::filesystem::path& dir, const std::vector<std::string>& command,
                  const nlohmann::json& simulation_settings, const std::string& name, Replay& r) {
    // With `name` "run" the files are settings_run.json and out_run.bin; two replays of one drive
    // under the same name would write over each other's files.
    const std::string settings_file = "settings_" + name + ".json";
    const std::string output = "out_" + name + ".bin";
    const nlohmann::json settings = {{"zeb_input_binary_filename", "drive.bin"},
                                     {"zeb_output_binary_filename", output},
                                     {"simulation_settings", simulation_settings}};
    runner_test::write_text(dir / settings_file, settings.dump(2));
    // `command` must hold at least the program. Whatever follows it, such as a plug-in, stays
    // ahead of the settings file, which is the last argument.
    std::vector<std::string> arguments(command.begin() + 1, command.end());
    arguments.push_back(settings_file);
    const auto run = runner_test::run_process(command.front(), arguments, dir);
    if (run.exit_code != 0) {
        r.error = command.front() + " exit " + std::to_string(run.exit_code) + ": " + run.err;
        return false;
    }
    r.warnings = run.err;
    if (!r.out.load_binary_file((dir / output).string(), nullptr)) {
        r.error = "the output recording does not load";
        return false;
    }
    // The recording is in memory by now, so its file can go. The error code keeps a failed removal
    // from throwing and spoiling a good replay.
    std::error_code ignored;
    if (!keeping_drives()) std::filesystem::remove(dir / output, ignored);
    return true;
}

// drivegen on the scenario file into `dir`; an empty string when it went well.
std::string generate(const std::string& drivegen, const std::string& scenario_path,
                     const std::filesystem::path& dir, drivegen::TruthFile& truth) {
    const auto drive =
        runner_test::run_process(drivegen, {scenario_path, "drive.bin", "truth.csv"}, dir);
    if (drive.exit_code != 0) return "drivegen: " + drive.err;
    // `truth` is assigned only once the file has loaded, so a failure leaves the caller's value as
    // it was.
    const drivegen::TruthLoad load = drivegen::read_truth_file((dir / "truth.csv").string());
    if (!load.ok) return "truth: " + load.error;
    truth = load.truth;
    return "";
}

}  // namespace

Replay replay(const std::string& drivegen, const std::vector<std::string>& command,
              const std::string& scenario_path, const nlohmann::json& simulation_settings,
              const std::string& folder) {
    Replay r;
    const std::filesystem::path dir = runner_test::fresh_dir(folder);
    r.error = generate(drivegen, scenario_path, dir, r.truth);
    // Without a drive there is nothing to replay: `ok` is still false and the folder stays.
    if (!r.error.empty()) return r;
    r.ok = run_on_drive(dir, command, simulation_settings, "run", r);
    if (r.ok) {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    return r;
}

GeneratedDrive::GeneratedDrive(const std::string& drivegen, const nlohmann::json& scenario,
                               const std::string& folder)
    : dir_(runner_test::fresh_dir(folder)) {
    runner_test::write_text(dir_ / "scenario.json", scenario.dump(2));
    // A failure is stored rather than thrown, so a test should look at ok() before it uses the
    // drive.
    error_ = generate(drivegen, (dir_ / "scenario.json").string(), dir_, truth_);
}

GeneratedDrive::~GeneratedDrive() {
    // A drive that failed stays for a look at what drivegen was given.
    if (!ok() || keeping_drives()) return;
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

Replay GeneratedDrive::replay(const std::vector<std::string>& command,
                              const nlohmann::json& simulation_settings,
                              const std::string& name) const {
    Replay r;
    // A failed drive passes its own error on to each replay, and the program isn't started.
    if (!ok()) {
        r.error = error_;
        return r;
    }
    // The truth is copied, so a Replay can outlive the drive it came from.
    r.truth = truth_;
    r.ok = run_on_drive(dir_, command, simulation_settings, name, r);
    return r;
}

// The scenario must list at least two antennas: a const JSON lookup doesn't create what is absent.
nlohmann::json antenna_lever_arms(const nlohmann::json& scenario) {
    return {{"GNSS Antenna 1", scenario["gnss"]["antennas"][0]["lever_arm_m"]},
            {"GNSS Antenna 2", scenario["gnss"]["antennas"][1]["lever_arm_m"]}};
}

}  // namespace loader_replay
