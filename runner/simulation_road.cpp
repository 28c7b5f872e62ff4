#include "runner/simulation_road.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <new>

#include "runner/console.h"
#include "runner/imu_sample_screen.h"
#include "runner/recording_contents.h"
#include "runner/run_error.h"
#include "runner/time_span.h"
#include "safe_files/input_file.h"
#include "safe_files/output_target.h"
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

// Why a file cannot serve as an input, or an empty string when it can. A relative name is
// taken from the working folder, which is what a user most often has wrong, so a name that
// cannot be opened says where it was looked for. A device, pipe or folder is refused before it
// is opened: reading /dev/zero or a FIFO would never end.
std::string input_problem(const std::string& path) {
    if (path.empty()) return "no file name given";
    const std::string problem = safe_files::input_file_problem(path);
    if (problem.empty()) return {};
    std::error_code exists_error;
    if (std::filesystem::exists(path, exists_error)) return problem;
    std::error_code error;
    const auto folder = std::filesystem::current_path(error);
    return "cannot be opened (working folder " +
           (error ? std::string("unknown") : folder.string()) + "): " + problem;
}

struct SettledSpan {
    double start_s = 0.0;
    double stop_s = 0.0;
};

// Copies the simulation settings, settles the span in the copy and hands it to the
// simulation; the caller's value is not changed.
SettledSpan normalize_simulation_settings(ZebSimulation& simulation,
                                          const json& simulation_settings, ZEB_Data& in,
                                          const std::string& input_name) {
    json copy = simulation_settings;
    std::vector<std::string> warnings;
    settle_time_span(copy, in, warnings);
    for (const auto& text : warnings) warn(input_name, text);
    simulation.init_settings(&copy);
    const json& section = copy["Simulation Configuration"];
    return {section["Start Time"].get<double>(), section["Stop Time"].get<double>()};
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
void refuse_overwriting_outputs(const RunnerKeys& keys, const std::string& settings_path,
                                const std::string& plugin_file) {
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
        if (safe_files::same_file(o.name, plugin_file)) {
            throw RunError(settings_path, std::string("\"") + o.key +
                                              "\" names the plug-in that runs the simulation (" +
                                              o.name + ")" + nothing_done);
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

// The outputs a run writes, each given its temporary file beside its target before the run,
// so that a name that cannot be written fails before the simulation rather than after it.
struct Output {
    const char* key;
    const std::string* name;
    const char* what;
    std::unique_ptr<safe_files::OutputTarget> target;
};

std::vector<Output> prepare_outputs(const RunnerKeys& keys, const std::string& settings_path) {
    std::vector<Output> outputs;
    auto add = [&](bool wanted, const char* key, const std::string& name, const char* what) {
        if (!wanted) return;
        if (name.empty()) {
            throw RunError(settings_path, std::string("\"") + key +
                                              "\" is empty: name a file, or leave the key out: "
                                              "nothing was run or written");
        }
        auto target = std::make_unique<safe_files::OutputTarget>(name);
        if (!target->prepare()) {
            throw RunError(name, std::string("\"") + key + "\" cannot be written: " +
                                     target->problem() + ": nothing was run or written");
        }
        outputs.push_back({key, &name, what, std::move(target)});
    };
    add(keys.output_wanted, "zeb_output_binary_filename", keys.output, "the output recording");
    add(keys.residuals_wanted, "residual_output_json_filename", keys.residuals,
        "the residual JSON");
    add(keys.debug_wanted, "debug_output_csv_filename", keys.debug, "the debug CSV");
    return outputs;
}

// Writes one output to its temporary file; false, with the system's reason, when that fails.
template <class Write>
bool write_output(const Output& output, Write&& write) {
    errno = 0;
    if (write(output.target->write_path())) return true;
    const int reason = errno;
    std::cout << std::endl;
    std::cerr << "Error: " << *output.name << ": " << output.what << " could not be written: "
              << (reason != 0 ? std::strerror(reason) : "the write failed")
              << "; no output was replaced" << std::endl;
    return false;
}

const Output* find_output(const std::vector<Output>& outputs, const char* key) {
    for (const Output& output : outputs) {
        if (std::strcmp(output.key, key) == 0) return &output;
    }
    return nullptr;
}

// Each output to its temporary file, in the order and with the console lines of a run; false
// at the first that fails.
bool write_temporaries(SimulationHost& host, ZEB_Data& out, const std::vector<Output>& outputs) {
    if (const Output* recording = find_output(outputs, "zeb_output_binary_filename")) {
        std::cout << "Saving simulation output..." << std::endl;
        if (!write_output(*recording, [&](const std::string& path) {
                return out.save_binary_file(path, progress_printer("File write progress: ", true));
            })) {
            return false;
        }
    }
    print_done("ZEB File write progress: ");
    if (const Output* residuals = find_output(outputs, "residual_output_json_filename")) {
        std::cout << "\rWriting residuals to json..." << std::endl;
        if (!write_output(*residuals,
                          [&](const std::string& path) { return host.write_residuals(path); })) {
            return false;
        }
    }
    if (const Output* debug = find_output(outputs, "debug_output_csv_filename")) {
        return write_output(*debug,
                            [&](const std::string& path) { return host.write_debug(path); });
    }
    return true;
}

// All outputs written first, then put in place together: a failed run never leaves a new
// recording beside the residuals and debug rows of an older run (the temporaries are removed
// when the outputs go out of scope, and on an interrupt by the handler).
bool write_outputs(SimulationHost& host, ZEB_Data& out, std::vector<Output>& outputs) {
    if (!write_temporaries(host, out, outputs)) return false;
    bool committed = true;
    for (const Output& output : outputs) {
        if (output.target->commit()) continue;
        std::cerr << "Error: " << *output.name << ": " << output.what
                  << " could not be put in place: " << output.target->problem() << std::endl;
        committed = false;
    }
    return committed;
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

// Without any output key the run would end in silence after the whole simulation; a misspelt
// key (warned about above) is the usual cause.
void warn_without_outputs(const RunnerKeys& keys, const std::string& settings_path) {
    if (keys.output_wanted || keys.residuals_wanted || keys.debug_wanted) return;
    warn(settings_path,
         "no output is named (no \"zeb_output_binary_filename\"): the run writes no file");
}

// The samples of the span that no filter can use: refused before the run when there is
// nothing else, said after it otherwise.
ImuSampleScreen screen_span(const ZEB_Data& in, const SettledSpan& span,
                            const std::string& input_name) {
    const ImuSampleScreen screen = screen_imu_samples(in, span.start_s, span.stop_s);
    if (screen.times > 0 && screen.unusable == screen.times) {
        throw RunError(input_name, "all " + std::to_string(screen.times) +
                                       " IMU samples from GPS " + readable_number(span.start_s) +
                                       " s to GPS " + readable_number(span.stop_s) +
                                       " s hold values that are not finite: nothing to simulate");
    }
    return screen;
}

void warn_unusable_samples(const ImuSampleScreen& screen, const std::string& input_name) {
    if (screen.unusable == 0) return;
    warn(input_name, std::to_string(screen.unusable) + " of " + std::to_string(screen.times) +
                         " IMU samples of the simulated span hold values that are not finite; "
                         "no filter can use them");
}

// Every digit a short span has (0.2 s, 1e-06 s); GPS seconds in double carry no nanoseconds.
std::string seconds_of_span(const SettledSpan& span) {
    const double seconds = span.stop_s - span.start_s;
    if (seconds < 1e-6) return "under a microsecond";
    char text[32];
    std::snprintf(text, sizeof text, "%.9g s", seconds);
    return text;
}

// A run whose filter gave nothing has nothing to write: most often its span is shorter than
// one output period of the simulation.
void refuse_without_filter_output(const ZEB_Data& out, const SettledSpan& span,
                                  const std::string& settings_path) {
    if (out.filter_status.size() > 0) return;
    throw RunError(settings_path,
                   "the simulation gave no filter output over the span from GPS " +
                       readable_number(span.start_s) + " s to GPS " + readable_number(span.stop_s) +
                       " s (" + seconds_of_span(span) +
                       "), which is shorter than one output period; no output was written");
}

void refuse_unreadable_input(const std::string& name, const char* situation) {
    const std::string problem = input_problem(name);
    if (problem.empty()) return;
    std::cerr << situation << std::endl;
    throw RunError(name, problem);
}

int run(const std::string& settings_path, SimulationHost& host) {
    refuse_unreadable_input(settings_path, "Error opening the settings.json file!");
    json settings = read_settings_file(settings_path);
    if (settings.is_discarded()) {
        std::cerr << "Error opening the settings.json file!" << std::endl;
        std::cerr << "Error: " << settings_path << ": cannot be opened" << std::endl;
        return 1;
    }
    warn_unknown_keys(settings, settings_path, host);

    RunnerKeys keys;
    if (!read_runner_keys(settings, settings_path, keys)) {
        warn(settings_path, "no \"zeb_input_binary_filename\": nothing was simulated");
        return 0;
    }
    drop_analysis_keys(host, settings_path, keys);
    refuse_overwriting_outputs(keys, settings_path, host.plugin_file());
    refuse_unreadable_input(keys.input, "Error opening the zeb .bin file!");
    std::vector<Output> outputs = prepare_outputs(keys, settings_path);

    ZEB_Data in;
    if (!in.load_binary_file(keys.input, progress_printer("File read progress: ", false))) {
        std::cerr << "Error opening the zeb .bin file!" << std::endl;
        std::cerr << "Error: " << keys.input << ": cannot be opened" << std::endl;
        return 1;
    }
    print_done("File read progress: ");

    SimulationGuard guard(host);
    ZebSimulation& simulation = guard.simulation();
    SettledSpan span;
    try {
        span = normalize_simulation_settings(simulation, settings["simulation_settings"], in,
                                             keys.input);
    } catch (const RecordingError& e) {
        throw RunError(keys.input, e.what());
    } catch (const std::exception& e) {
        throw RunError(settings_path, e.what());
    }
    const ImuSampleScreen screen = screen_span(in, span, keys.input);
    warn_without_outputs(keys, settings_path);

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
    refuse_without_filter_output(out, span, settings_path);
    warn_passed_over(in, keys.input, host);
    warn_unusable_samples(screen, keys.input);

    const bool outputs_written = write_outputs(host, out, outputs);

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
