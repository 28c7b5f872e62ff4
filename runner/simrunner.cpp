#include "runner/simrunner.h"

#include <exception>
#include <fstream>
#include <functional>
#include <iomanip>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "runner/output_files.h"
#include "runner/time_span.h"
#include "sim/brantel_gnss_ins/adapter/brantel_simulation.h"
#include "zebdata/zeb_data.h"

namespace runner {

namespace {

using json = nlohmann::json;

// Progress lines overwrite each other: a carriage return first, two decimals, no line end.
std::function<void(double)> progress_printer(const char* label, bool clamp) {
    return [label, clamp](double percent) {
        if (clamp && percent > 100.0) percent = 100.0;
        std::cout << std::fixed << std::setprecision(2) << '\r' << label << percent << '%'
                  << std::flush;
    };
}

void print_done(const char* label) { std::cout << '\r' << label << "100.00%" << std::endl; }

// The problem and the file it concerns, for the one error line the program prints.
class RunError : public std::runtime_error {
  public:
    RunError(std::string file, const std::string& problem)
        : std::runtime_error(problem), file_(std::move(file)) {}
    const std::string& file() const { return file_; }

  private:
    std::string file_;
};

json read_settings(const std::string& path) {
    std::ifstream file(path);
    if (!file.is_open()) return json::value_t::discarded;
    try {
        return json::parse(file);
    } catch (const json::exception& e) {
        throw RunError(path, e.what());
    }
}

// Copies the simulation settings, settles the span in the copy and hands it to the
// simulation; the caller's value is not changed.
void normalize_simulation_settings(BrantelSimulation& simulation, const json& simulation_settings,
                                   ZEB_Data& in) {
    json copy = simulation_settings;
    settle_time_span(copy, in);
    simulation.init_settings(&copy);
}

struct RunnerKeys {
    std::string input;
    bool output_wanted = false;
    std::string output;
    bool residuals_wanted = false;
    std::string residuals;
    bool debug_wanted = false;
    std::string debug;
};

// A file-name key: absent when missing, null or empty; otherwise it must be a string.
bool read_name(json& settings, const char* key, std::string& name) {
    json& value = settings[key];
    if (!key_present(value)) return false;
    if (!value.is_string()) {
        throw json::type_error::create(
            302, std::string("\"") + key + "\": type must be string, but is " + value.type_name(),
            &value);
    }
    name = value.get<std::string>();
    return true;
}

// False when the settings name no input recording: then there is nothing to run.
bool read_runner_keys(json& settings, const std::string& settings_path, RunnerKeys& keys) {
    try {
        if (!read_name(settings, "zeb_input_binary_filename", keys.input)) return false;
        keys.output_wanted = read_name(settings, "zeb_output_binary_filename", keys.output);
        keys.residuals_wanted =
            read_name(settings, "residual_output_json_filename", keys.residuals);
        keys.debug_wanted = read_name(settings, "debug_output_csv_filename", keys.debug);
    } catch (const json::exception& e) {
        throw RunError(settings_path, e.what());
    }
    return true;
}

// Each output that the settings ask for; false when any of them could not be written.
bool write_outputs(BrantelSimulation& simulation, ZEB_Data& out, const RunnerKeys& keys) {
    bool outputs_written = true;
    bool recording_failed = false;
    if (keys.output_wanted) {
        std::cout << "Saving simulation output..." << std::endl;
        if (keys.output == keys.input) {
            std::cout << "Warning: Output file name equals input filename. You cannot overwrite "
                         "input file! "
                         "Output not saved. "
                      << std::endl;
        } else if (!out.save_binary_file(keys.output,
                                         progress_printer("File write progress: ", true))) {
            std::cout << std::endl;
            std::cerr << "Error: " << keys.output << ": the output recording could not be written"
                      << std::endl;
            recording_failed = true;
            outputs_written = false;
        }
    }
    if (!recording_failed) print_done("ZEB File write progress: ");

    if (keys.residuals_wanted) {
        std::cout << "\rWriting residuals to json..." << std::endl;
        outputs_written = write_residuals_json(simulation, keys.residuals) && outputs_written;
    }
    if (keys.debug_wanted)
        outputs_written = write_debug_csv(simulation, keys.debug) && outputs_written;
    return outputs_written;
}

int run(const std::string& settings_path) {
    json settings = read_settings(settings_path);
    if (settings.is_discarded()) {
        std::cerr << "Error opening the settings.json file!" << std::endl;
        return 1;
    }
    if (!settings.is_object() && !settings.is_null()) {
        throw RunError(settings_path, std::string("the settings must be a JSON object, not ") +
                                          settings.type_name());
    }

    RunnerKeys keys;
    if (!read_runner_keys(settings, settings_path, keys)) return 0;

    ZEB_Data in;
    if (!in.load_binary_file(keys.input, progress_printer("File read progress: ", false))) {
        std::cerr << "Error opening the zeb .bin file!" << std::endl;
        return 1;
    }
    print_done("File read progress: ");

    auto simulation = std::make_unique<BrantelSimulation>();
    try {
        normalize_simulation_settings(*simulation, settings["simulation_settings"], in);
    } catch (const RecordingError& e) {
        throw RunError(keys.input, e.what());
    } catch (const std::exception& e) {
        throw RunError(settings_path, e.what());
    }

    ZEB_Data out;
    simulation->initialize();
    if (keys.residuals_wanted) simulation->nav().residual_logging = true;
    bool ran = false;
    try {
        ran = simulation->run(in, out, progress_printer("Simulation progress: ", true));
    } catch (const std::exception& e) {
        // Settings errors surface when the run reads the settings, before its first step.
        std::cout << std::endl;
        throw RunError(settings_path, e.what());
    }
    if (!ran) {
        simulation.reset();
        std::cerr << "Error running the simulation!" << std::endl;
        return 1;
    }
    print_done("Simulation progress: ");
    std::cout << "Simulation complete." << std::endl;

    const bool outputs_written = write_outputs(*simulation, out, keys);

    simulation.reset();
    std::cout << "Ending program." << std::endl;
    return outputs_written ? 0 : 1;
}

}  // namespace

int simrunner_main(int argc, char** argv) {
    if (argc < 2 || argv[1] == nullptr) {
        std::cerr << "Error: no settings file given. Usage: simrunner SETTINGS.json" << std::endl;
        return 1;
    }
    const std::string settings_path = argv[1];
    try {
        return run(settings_path);
    } catch (const RunError& e) {
        std::cerr << "Error: " << e.file() << ": " << e.what() << std::endl;
    } catch (const std::exception& e) {
        std::cerr << "Error: " << settings_path << ": " << e.what() << std::endl;
    }
    return 1;
}

}  // namespace runner
