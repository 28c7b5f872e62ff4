#include "runner/simulation_road.h"

#include <exception>
#include <iostream>
#include <nlohmann/json.hpp>

#include "runner/console.h"
#include "runner/run_error.h"
#include "runner/time_span.h"
#include "sim/frame/zeb_simulation.h"
#include "zebdata/zeb_data.h"

namespace runner {

namespace {

using json = nlohmann::json;

// Destroys the host's simulation however the road is left.
class SimulationGuard {
  public:
    explicit SimulationGuard(SimulationHost& host)
        : host_(host), simulation_(host.create_simulation()) {}
    ~SimulationGuard() { release(); }
    SimulationGuard(const SimulationGuard&) = delete;
    SimulationGuard& operator=(const SimulationGuard&) = delete;

    ZebSimulation& simulation() { return simulation_; }
    void release() {
        if (!released_) host_.destroy_simulation();
        released_ = true;
    }

  private:
    SimulationHost& host_;
    ZebSimulation& simulation_;
    bool released_ = false;
};

// Copies the simulation settings, settles the span in the copy and hands it to the
// simulation; the caller's value is not changed.
void normalize_simulation_settings(ZebSimulation& simulation, const json& simulation_settings,
                                   ZEB_Data& in) {
    json copy = simulation_settings;
    settle_time_span(copy, in);
    simulation.init_settings(&copy);
}

// The output recording when the settings ask for it; false when it could not be written.
bool write_output_recording(ZEB_Data& out, const RunnerKeys& keys) {
    if (!keys.output_wanted) return true;
    std::cout << "Saving simulation output..." << std::endl;
    if (keys.output == keys.input) {
        std::cout << "Warning: Output file name equals input filename. You cannot overwrite "
                     "input file! "
                     "Output not saved. "
                  << std::endl;
        return true;
    }
    if (out.save_binary_file(keys.output, progress_printer("File write progress: ", true))) {
        return true;
    }
    std::cout << std::endl;
    std::cerr << "Error: " << keys.output << ": the output recording could not be written"
              << std::endl;
    return false;
}

// Each output that the settings ask for; false when any of them could not be written.
bool write_outputs(SimulationHost& host, ZEB_Data& out, const RunnerKeys& keys) {
    bool outputs_written = write_output_recording(out, keys);
    if (outputs_written) print_done("ZEB File write progress: ");

    if (keys.residuals_wanted) {
        std::cout << "\rWriting residuals to json..." << std::endl;
        outputs_written = host.write_residuals(keys.residuals) && outputs_written;
    }
    if (keys.debug_wanted) outputs_written = host.write_debug(keys.debug) && outputs_written;
    return outputs_written;
}

// A host without analysis files says so once for each such key and goes on without it.
void drop_analysis_keys(const SimulationHost& host, const std::string& settings_path,
                        RunnerKeys& keys) {
    if (host.writes_analysis_files()) return;
    auto drop = [&](bool& wanted, const char* key) {
        if (!wanted) return;
        std::cerr << "Warning: " << settings_path << ": \"" << key
                  << "\" is ignored: this simulation writes no such file" << std::endl;
        wanted = false;
    };
    drop(keys.residuals_wanted, "residual_output_json_filename");
    drop(keys.debug_wanted, "debug_output_csv_filename");
}

int run(const std::string& settings_path, SimulationHost& host) {
    json settings = read_settings_file(settings_path);
    if (settings.is_discarded()) {
        std::cerr << "Error opening the settings.json file!" << std::endl;
        return 1;
    }

    RunnerKeys keys;
    if (!read_runner_keys(settings, settings_path, keys)) return 0;
    drop_analysis_keys(host, settings_path, keys);

    ZEB_Data in;
    if (!in.load_binary_file(keys.input, progress_printer("File read progress: ", false))) {
        std::cerr << "Error opening the zeb .bin file!" << std::endl;
        return 1;
    }
    print_done("File read progress: ");

    SimulationGuard guard(host);
    ZebSimulation& simulation = guard.simulation();
    try {
        normalize_simulation_settings(simulation, settings["simulation_settings"], in);
    } catch (const RecordingError& e) {
        throw RunError(keys.input, e.what());
    } catch (const std::exception& e) {
        throw RunError(settings_path, e.what());
    }

    ZEB_Data out;
    simulation.initialize();
    host.prepare_run(keys);
    bool ran = false;
    try {
        ran = simulation.run(in, out, progress_printer("Simulation progress: ", true));
    } catch (const std::exception& e) {
        // Settings errors surface when the run reads the settings, before its first step.
        std::cout << std::endl;
        throw RunError(settings_path, e.what());
    }
    if (!ran) {
        guard.release();
        std::cerr << "Error running the simulation!" << std::endl;
        return 1;
    }
    print_done("Simulation progress: ");
    std::cout << "Simulation complete." << std::endl;

    const bool outputs_written = write_outputs(host, out, keys);

    guard.release();
    std::cout << "Ending program." << std::endl;
    return outputs_written ? 0 : 1;
}

}  // namespace

int run_simulation_road(const std::string& settings_path, SimulationHost& host) {
    try {
        return run(settings_path, host);
    } catch (const RunError& e) {
        std::cerr << "Error: " << e.file() << ": " << e.what() << std::endl;
    } catch (const std::exception& e) {
        std::cerr << "Error: " << settings_path << ": " << e.what() << std::endl;
    }
    return 1;
}

}  // namespace runner
