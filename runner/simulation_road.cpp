#include "runner/simulation_road.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>
#include <new>

#include "runner/console.h"
#include "safe_files/output_target.h"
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

void warn(const std::string& file, const std::string& text) {
    std::cerr << "Warning: " << file << ": " << text << std::endl;
}

// Why a file cannot be read, and from where it was looked for: a relative name is taken from
// the working folder, which is what a user most often has wrong.
std::string open_problem(const std::string& path) {
    if (path.empty()) return "no file name given";
    errno = 0;
    std::string reason;
    if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
        std::fclose(file);
        std::error_code error;
        reason =
            std::filesystem::is_directory(path, error) ? "it is a folder" : "it cannot be read";
    } else {
        reason = std::strerror(errno);
    }
    std::error_code error;
    const auto folder = std::filesystem::current_path(error);
    return "cannot be opened (working folder " +
           (error ? std::string("unknown") : folder.string()) + "): " + reason;
}

// Copies the simulation settings, settles the span in the copy and hands it to the
// simulation; the caller's value is not changed.
void normalize_simulation_settings(ZebSimulation& simulation, const json& simulation_settings,
                                   ZEB_Data& in, const std::string& input_name) {
    json copy = simulation_settings;
    std::vector<std::string> warnings;
    settle_time_span(copy, in, warnings);
    for (const auto& text : warnings) warn(input_name, text);
    simulation.init_settings(&copy);
}

const char* const runner_keys[] = {"zeb_input_binary_filename", "simulation_settings",
                                   "zeb_output_binary_filename", "residual_output_json_filename",
                                   "debug_output_csv_filename"};

// Keys nobody reads are most often misspelt ones: a run without its output, or one that quietly
// ignores a setting, must not look like what was asked for.
void warn_unknown_keys(const json& settings, const std::string& settings_path,
                       const SimulationHost& host) {
    if (!settings.is_object()) return;
    for (const auto& [key, value] : settings.items()) {
        const bool known = std::any_of(std::begin(runner_keys), std::end(runner_keys),
                                       [&](const char* k) { return key == k; });
        if (!known) warn(settings_path, "unknown key \"" + key + "\" is ignored");
    }
    const auto found = settings.find("simulation_settings");
    if (found == settings.end() || !found->is_object()) return;
    for (const auto& unknown : host.unknown_settings_keys(*found)) {
        if (is_time_span_key(unknown.section, unknown.key)) continue;
        if (unknown.key.empty()) {
            warn(settings_path, "unknown section \"" + unknown.section +
                                    "\" of \"simulation_settings\" is ignored");
        } else {
            warn(settings_path,
                 "unknown key \"" + unknown.key + "\" in \"" + unknown.section + "\" is ignored");
        }
    }
}

// Refuses, before anything is read or written, outputs that would overwrite the input
// recording, the settings file or one another, however the names are spelt.
void refuse_overwriting_outputs(const RunnerKeys& keys, const std::string& settings_path) {
    struct Output {
        bool wanted;
        const char* key;
        const std::string& name;
    };
    const Output outputs[] = {
        {keys.output_wanted, "zeb_output_binary_filename", keys.output},
        {keys.residuals_wanted, "residual_output_json_filename", keys.residuals},
        {keys.debug_wanted, "debug_output_csv_filename", keys.debug},
    };
    const std::string nothing_done = ": nothing was run or written";
    for (std::size_t i = 0; i < std::size(outputs); ++i) {
        const Output& o = outputs[i];
        if (!o.wanted) continue;
        if (safe_files::same_file(o.name, keys.input)) {
            if (i == 0) {
                std::cout << "Warning: Output file name equals input filename. You cannot "
                             "overwrite input file! Output not saved. "
                          << std::endl;
            }
            throw RunError(settings_path, std::string("\"") + o.key +
                                              "\" and \"zeb_input_binary_filename\" name the same "
                                              "file (" +
                                              o.name + ")" + nothing_done);
        }
        if (safe_files::same_file(o.name, settings_path)) {
            throw RunError(settings_path, std::string("\"") + o.key +
                                              "\" names this settings file (" + o.name + ")" +
                                              nothing_done);
        }
        if (safe_files::is_special_file(o.name)) continue;
        for (std::size_t j = 0; j < i; ++j) {
            if (outputs[j].wanted && safe_files::same_file(o.name, outputs[j].name)) {
                throw RunError(settings_path, std::string("\"") + outputs[j].key + "\" and \"" +
                                                  o.key + "\" name the same file (" + o.name + ")" +
                                                  nothing_done);
            }
        }
    }
}

// The output recording when the settings ask for it; false when it could not be written.
bool write_output_recording(ZEB_Data& out, const RunnerKeys& keys) {
    if (!keys.output_wanted) return true;
    std::cout << "Saving simulation output..." << std::endl;
    safe_files::OutputTarget target(keys.output);
    if (target.prepare() &&
        out.save_binary_file(target.write_path(),
                             progress_printer("File write progress: ", true)) &&
        target.commit()) {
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
        warn(settings_path,
             std::string("\"") + key + "\" is ignored: this simulation writes no such file");
        wanted = false;
    };
    drop(keys.residuals_wanted, "residual_output_json_filename");
    drop(keys.debug_wanted, "debug_output_csv_filename");
}

// One line per input that the reader or the simulation passed over.
void warn_passed_over(const ZEB_Data& in, const std::string& input_name,
                      const SimulationHost& host) {
    const DataStatistics& s = in.statistics;
    auto packets = [&](std::uint64_t count, const std::string& set) {
        if (count == 0) return;
        warn(input_name, std::to_string(count) + " " + set +
                             " packets were damaged or carried an impossible time and were "
                             "skipped");
    };
    packets(s.sensor_bad_packets, "sensor");
    for (int r = 0; r < kGnssReceiverCount; ++r) {
        packets(s.gnss_bad_packets[r], "GNSS receiver " + std::to_string(r + 1));
    }
    packets(s.filter_bad_packets, "filter");
    packets(s.system_bad_packets, "system");
    packets(s.aiding_bad_packets, "aiding");
    for (const auto& drop : host.drop_counts()) {
        if (drop.count == 0) continue;
        std::cerr << "Warning: " << drop.count << " " << drop.what << std::endl;
    }
}

int run(const std::string& settings_path, SimulationHost& host) {
    json settings = read_settings_file(settings_path);
    if (settings.is_discarded()) {
        std::cerr << "Error opening the settings.json file!" << std::endl;
        std::cerr << "Error: " << settings_path << ": " << open_problem(settings_path) << std::endl;
        return 1;
    }
    warn_unknown_keys(settings, settings_path, host);

    RunnerKeys keys;
    if (!read_runner_keys(settings, settings_path, keys)) {
        warn(settings_path, "no \"zeb_input_binary_filename\": nothing was simulated");
        return 0;
    }
    drop_analysis_keys(host, settings_path, keys);
    refuse_overwriting_outputs(keys, settings_path);

    ZEB_Data in;
    if (!in.load_binary_file(keys.input, progress_printer("File read progress: ", false))) {
        std::cerr << "Error opening the zeb .bin file!" << std::endl;
        std::cerr << "Error: " << keys.input << ": " << open_problem(keys.input) << std::endl;
        return 1;
    }
    print_done("File read progress: ");

    SimulationGuard guard(host);
    ZebSimulation& simulation = guard.simulation();
    try {
        normalize_simulation_settings(simulation, settings["simulation_settings"], in, keys.input);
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
    } catch (const std::bad_alloc&) {
        std::cout << std::endl;
        throw RunError(keys.input, "out of memory while simulating " +
                                       std::to_string(in.gps_timestamp.size()) +
                                       " recorded time stamps");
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
    warn_passed_over(in, keys.input, host);

    const bool outputs_written = write_outputs(host, out, keys);

    guard.release();
    std::cout << "Ending program." << std::endl;
    return outputs_written ? 0 : 1;
}

}  // namespace

bool is_time_span_key(const std::string& section, const std::string& key) {
    return section == "Simulation Configuration" &&
           (key == "Start Time" || key == "Stop Time" || key == "Simulation Duration" ||
            key == "Start Time Offset");
}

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
