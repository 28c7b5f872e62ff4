#include "support/loader_replay.h"

#include <filesystem>

#include "runner/process_runner.h"

namespace loader_replay {

Replay replay(const std::string& drivegen, const std::vector<std::string>& command,
              const std::string& scenario_path, const nlohmann::json& simulation_settings,
              const std::string& folder) {
    Replay r;
    const std::filesystem::path dir = runner_test::fresh_dir(folder);
    const auto drive =
        runner_test::run_process(drivegen, {scenario_path, "drive.bin", "truth.csv"}, dir);
    if (drive.exit_code != 0) {
        r.error = "drivegen: " + drive.err;
        return r;
    }
    const drivegen::TruthLoad truth = drivegen::read_truth_file((dir / "truth.csv").string());
    if (!truth.ok) {
        r.error = "truth: " + truth.error;
        return r;
    }
    r.truth = truth.truth;
    const nlohmann::json settings = {{"zeb_input_binary_filename", "drive.bin"},
                                     {"zeb_output_binary_filename", "out.bin"},
                                     {"simulation_settings", simulation_settings}};
    runner_test::write_text(dir / "settings.json", settings.dump(2));
    std::vector<std::string> arguments(command.begin() + 1, command.end());
    arguments.push_back("settings.json");
    const auto run = runner_test::run_process(command.front(), arguments, dir);
    if (run.exit_code != 0) {
        r.error = command.front() + " exit " + std::to_string(run.exit_code) + ": " + run.err;
        return r;
    }
    if (!r.out.load_binary_file((dir / "out.bin").string(), nullptr)) {
        r.error = "the output recording does not load";
        return r;
    }
    r.ok = true;
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return r;
}

nlohmann::json antenna_lever_arms(const nlohmann::json& scenario) {
    return {{"GNSS Antenna 1", scenario["gnss"]["antennas"][0]["lever_arm_m"]},
            {"GNSS Antenna 2", scenario["gnss"]["antennas"][1]["lever_arm_m"]}};
}

}  // namespace loader_replay
