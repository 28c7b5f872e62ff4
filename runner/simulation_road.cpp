#include "runner/simulation_road.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>
#include <limits>
#include <memory>
#include <new>
#include <optional>

#include "runner/aiding_review.h"
#include "runner/antenna_heights_check.h"
#include "runner/antenna_separation_check.h"
#include "runner/build_facts.h"
#include "runner/build_validity_rules.h"
#include "runner/console.h"
#include "runner/device_output_gaps.h"
#include "runner/device_time_check.h"
#include "runner/flag_passes.h"
#include "runner/filter_outcome.h"
#include "runner/gnss_solution_screen.h"
#include "runner/imu_mounting_check.h"
#include "runner/imu_rate.h"
#include "runner/imu_sample_screen.h"
#include "runner/motion_time_check.h"
#include "runner/receiver_speed.h"
#include "runner/receiver_standing_in.h"
#include "runner/recording_contents.h"
#include "runner/run_error.h"
#include "runner/run_findings.h"
#include "runner/sensor_gaps.h"
#include "runner/settings_review.h"
#include "runner/time_span.h"
#include "runner/vehicle_stand.h"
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
        // The error says all: the device program's warning ("Output file name equals input
        // filename...") came after a run that wrote nothing, and only told half of it.
        if (safe_files::same_file(o.name, keys.input)) {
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
    end_progress_line();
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
        std::cout << line_start() << "Writing residuals to json..." << std::endl;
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
    if (screen.times > 0 && screen.unusable + screen.absurd == screen.times) {
        throw RunError(input_name, "all " + std::to_string(screen.times) +
                                       " IMU samples from GPS " + readable_number(span.start_s) +
                                       " s to GPS " + readable_number(span.stop_s) +
                                       " s hold values that are not finite" +
                                       (screen.absurd > 0 ? " or beyond any sensor's range" : "") +
                                       ": nothing to simulate");
    }
    return screen;
}

void warn_unusable_samples(const ImuSampleScreen& screen, const std::string& input_name) {
    const std::string of_span = " of " + std::to_string(screen.times) +
                                " IMU samples of the simulated span hold values that ";
    if (screen.unusable > 0) {
        warn(input_name,
             std::to_string(screen.unusable) + of_span + "are not finite; no filter can use them");
    }
    if (screen.absurd > 0) {
        warn(input_name,
             std::to_string(screen.absurd) + of_span + "lie beyond any sensor's range (" +
                 readable_number(largest_angular_rate_rad_s) + " rad/s, " +
                 readable_number(largest_acceleration_g) + " g); the filter took them as they are");
    }
}

void warn_unusable_solutions(const GnssSolutionScreen& screen, const std::string& input_name) {
    for (int r = 0; r < kGnssReceiverCount; ++r) {
        const std::string of_receiver = " of " + std::to_string(screen.solutions[r]) +
                                        " solutions of GNSS receiver " + std::to_string(r + 1) +
                                        " in the simulated span claim to be valid but hold values ";
        if (screen.not_finite[r] > 0) {
            warn(input_name, std::to_string(screen.not_finite[r]) + of_receiver +
                                 "that are not finite; the filter does not use them");
        }
        if (screen.beyond_range[r] > 0) {
            warn(input_name, std::to_string(screen.beyond_range[r]) + of_receiver +
                                 "beyond any receiver's range; the filter took them as they are");
        }
    }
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

void warn_all(const std::string& file, const std::vector<std::string>& warnings) {
    for (const auto& text : warnings) warn(file, text);
}

// The settings as the simulation reads them: the span settled into "Simulation Configuration".
json settled_settings(const RunnerSettings& settings, const SettledSpan& span) {
    json copy = settings.simulation_settings;
    json& section = copy["Simulation Configuration"];
    section["Stop Time"] = span.stop_s;
    section["Start Time"] = span.start_s;
    return copy;
}

// The device stamps the arrivals cover: the recording's first and last sensor stamps where a
// receiver epoch lies behind them.
struct StampRange {
    double first_s = std::numeric_limits<double>::infinity();
    double last_s = -std::numeric_limits<double>::infinity();
};

StampRange stamp_range(const std::vector<ReceiverArrival>& arrivals) {
    StampRange range;
    for (const ReceiverArrival& a : arrivals) {
        range.first_s = std::min(range.first_s, a.device_low_s);
        range.last_s = std::max(range.last_s, a.device_high_s);
    }
    return range;
}

// The last sensor stamp before a gap that opens the span, or the span's start without one.
double data_before(ZEB_Data& in, double start_s) {
    const std::vector<SensorStretch> stretches = sensor_stretches(in);
    for (std::size_t i = 1; i < stretches.size(); ++i) {
        if (ns_to_seconds(stretches[i].first_ns) <= start_s &&
            start_s <= ns_to_seconds(stretches[i].last_ns))
            return ns_to_seconds(stretches[i - 1].last_ns);
    }
    return start_s;
}

// A vehicle faster than this moves: well above the noise of a standing receiver's velocity.
constexpr double moving_speed_m_s = 0.5;

// The span of the time keys, held to the sensor data and to where the device's clock keeps to
// the receivers' GPS time. A stretch of the clock off GPS time is one diagnosis: where it leaves
// a gap in the stamps (a step forward), the clock is said, not the gap.
SettledSpan settle_span_on_device_time(const RunnerSettings& settings, ZEB_Data& in,
                                       std::vector<std::string>& warnings) {
    std::vector<StampStepBack> steps_back;
    const std::vector<ReceiverArrival> arrivals =
        receiver_arrivals(settings.keys.input, &steps_back);
    const std::vector<ClockFault> faults = device_clock_faults(arrivals);
    const StampRange stamps = stamp_range(arrivals);
    SettledSpan span;
    try {
        span = settle_time_span(settings.span, in, warnings);
    } catch (const RecordingError&) {
        const double start =
            std::max(settings.span.start_s.value_or(stamps.first_s), stamps.first_s);
        const double stop = std::min(settings.span.stop_s.value_or(stamps.last_s), stamps.last_s);
        refuse_faulty_device_time(faults, start, stop, stamps.first_s);
        throw;
    }
    const bool start_asked = settings.span.start_s || settings.span.offset_s;
    const ClockFault* fault =
        start_asked ? nullptr
                    : fault_to_start_after(faults, data_before(in, span.start_s), span.stop_s);
    if (fault) {
        TimeSpanKeys after = settings.span;
        // The simulations take their first step on a whole second: the first one after the
        // fault's last stamp.
        after.start_s = std::floor(fault->to_s) + 1.0;
        warnings.clear();
        span = settle_time_span(after, in, warnings);
        span.moved_into_recording = true;
        // A start the user did not ask for must not put the filter's alignment on a moving
        // vehicle (outputs tilted by degrees, flagged valid).
        const auto speed = receiver_speed_at(in, span.start_s);
        if (speed && speed->speed_m_s > moving_speed_m_s) {
            throw RecordingError(started_in_motion_refusal(*fault, span.start_s, stamps.first_s,
                                                           speed->speed_m_s, speed->receiver));
        }
        warnings.insert(warnings.begin(),
                        started_after_fault_warning(*fault, span.start_s, stamps.first_s));
    }
    refuse_faulty_device_time(faults, span.start_s, span.stop_s, stamps.first_s);
    const double recording_start_s = ns_to_seconds(sensor_data_start_ns(in));
    refuse_stamps_stepping_back(steps_back, span.start_s, span.stop_s, recording_start_s);
    return span;
}

// A heading given for the recording's start is applied at a start the run moved into it, where
// the vehicle has turned since: the warning of that start says so, where the user reads it.
void say_given_heading_at_moved_start(const RunnerSettings& settings, const ZEB_Data& in,
                                      const SettledSpan& span, std::vector<std::string>& warnings) {
    const std::optional<double> heading = initial_heading_taken_deg(settings);
    if (!span.moved_into_recording || !heading || warnings.empty()) return;
    warnings.front() +=
        "; " + given_heading_at_moved_start(*heading, receiver_speed_at(in, span.start_s));
}

SettledSpan settle_span(const RunnerSettings& settings, ZEB_Data& in) {
    try {
        std::vector<std::string> warnings;
        const SettledSpan span = settle_span_on_device_time(settings, in, warnings);
        say_given_heading_at_moved_start(settings, in, span, warnings);
        warn_all(settings.keys.input, warnings);
        return span;
    } catch (const RecordingError& e) {
        throw RunError(settings.keys.input, e.what());
    } catch (const std::exception& e) {
        throw RunError(settings.path, e.what());
    }
}

// A device clock off GPS time by less than a receiver's latency shows only in the motion, as do
// antennas elsewhere than the settings put them; the motion tells the two apart.
ImuTurnLag warn_about_device_clock_from_motion(const RunnerSettings& settings, const ZEB_Data& in,
                                               const SettledSpan& span) {
    const ImuTurnLag lag =
        imu_turn_lag_with_settings(in, span.start_s, span.stop_s, settings.simulation_settings);
    if (const std::optional<std::string> text = device_clock_off_warning(lag))
        warn(settings.keys.input, *text);
    if (const std::optional<std::string> text = lever_arms_off_warning(lag))
        warn(settings.keys.input, *text);
    return lag;
}

void load_recording(ZEB_Data& in, const std::string& name) {
    errno = 0;
    if (!in.load_binary_file(name, progress_printer("File read progress: ", false))) {
        const int reason = errno;
        std::cerr << "Error opening the zeb .bin file!" << std::endl;
        throw RunError(name, std::string("cannot be read: ") +
                                 (reason != 0 ? std::strerror(reason) : "the reader refused it"));
    }
    print_done("File read progress: ");
}

// The filter's own errors (a settings value it refuses, mostly) name their section and key; the
// JSON library's tag in front of them tells a user nothing.
bool run_simulation(ZebSimulation& simulation, ZEB_Data& in, ZEB_Data& out,
                    const std::string& settings_path, const std::string& input_name) {
    try {
        return simulation.run(in, out, progress_printer("Simulation progress: ", true));
    } catch (const std::bad_alloc&) {
        end_progress_line();
        throw RunError(input_name, "out of memory while simulating " +
                                       std::to_string(in.gps_timestamp.size()) +
                                       " recorded time stamps");
    } catch (const std::exception& e) {
        // Settings errors surface when the run reads the settings, before its first step.
        end_progress_line();
        throw RunError(settings_path, without_json_tag(e.what()));
    }
}

// A simulation made only to learn the build and let it read the settings, before the recording
// is read: the warnings about keys it never reads, and the values it refuses, come first. The
// simulation that runs is made afresh.
Build check_with_the_build(SimulationHost& host, const RunnerSettings& settings) {
    SimulationGuard probe(host);
    Build build{probe.simulation().sim_name(), nullptr};
    build.facts = build_facts(build.name);
    if (build.facts != nullptr) build.name = build.facts->name;
    warn_all(settings.path, review_settings(settings, build.facts, host.writes_analysis_files()));
    refuse_what_the_build_refuses(probe.simulation(), settings);
    return build;
}

// A run that exits 0 but never navigated, lost it, or navigated on less aiding than the
// receivers give must not look like one that navigated on all of it.
void say_what_the_filter_reached(const ZEB_Data& out, const Build& build,
                                 const RunnerSettings& settings, const ZEB_Data& in,
                                 const SettledSpan& span, const RunFindings& findings) {
    const FilterOutcome outcome = filter_outcome(out);
    std::cout << final_state_line(outcome) << std::endl;
    const std::string never_navigated =
        never_navigated_warning(outcome, build.name, settings, findings);
    if (!never_navigated.empty()) warn(settings.keys.input, never_navigated);
    const std::string left = left_navigation_warning(outcome, findings);
    if (!left.empty()) warn(settings.keys.input, left);
    const std::string no_position = no_valid_position_warning(outcome, findings);
    if (!no_position.empty()) warn(settings.keys.input, no_position);
    if (build.facts != nullptr)
        warn_all(settings.path, review_aiding(settings, build.name, in, span));
}

// The mounting, where the settings give the build none: a turned IMU is named by the run's end,
// and so is a vehicle that backed, which a turned IMU must not be taken for.
void find_a_turned_imu(const RunnerSettings& settings, const Build& build, const ZEB_Data& in,
                       const SettledSpan& span, RunFindings& findings) {
    findings.build_takes_mounting =
        build.facts != nullptr && build.facts->reads("Sensor Configuration", "Sensor2Vehicle Sim");
    if (findings.build_takes_mounting) {
        if (mounting_given(settings.simulation_settings)) return;
    }
    const ImuYawInVehicle yaw = imu_yaw_in_vehicle(in, span.start_s, span.stop_s);
    findings.backing_epochs = yaw.backing_epochs;
    if (!yaw.judged || std::fabs(yaw.yaw_deg) < turned_imu_deg) return;
    findings.imu_turned_deg = yaw.yaw_deg;
    findings.imu_turn_epochs = yaw.epochs;
}

// What the end of the run consults before naming a cause, as far as it is known before this
// program flags any output: the start, the output rate and the positions the filter gave as
// valid (the flag passes add why they took them).
RunFindings findings_before_the_flags(const RunnerSettings& settings, const Build& build,
                                      const ZEB_Data& in, const ZEB_Data& out,
                                      const SettledSpan& span) {
    RunFindings findings;
    findings.start_motion = receiver_speed_at(in, span.start_s);
    findings.vehicle_stands_from_s = vehicle_first_stands_at(in, span.start_s, span.stop_s);
    if (span.moved_into_recording)
        findings.heading_given_at_moved_start_deg = initial_heading_taken_deg(settings);
    findings.build_marks_disagreement = build.name.rfind("brantel", 0) == 0;
    findings.positions_valid_before_flags = filter_outcome(out).valid_positions;
    find_a_turned_imu(settings, build, in, span, findings);
    if (build.facts != nullptr)
        findings.sparse_output_rate_hz = sparse_output_rate_hz(settings, *build.facts);
    if (build.facts != nullptr && build.facts->receiver_2_judges_while_receiver_1_silent)
        findings.receiver_2_judging = receiver_2_judging_at_end(in, span.start_s, span.stop_s);
    return findings;
}

// The rule the build names for the last output it withheld; "" where it names none.
std::string last_rule_told(const std::vector<FilterWithholding>& told) {
    const auto last = std::max_element(
        told.begin(), told.end(), [](const FilterWithholding& a, const FilterWithholding& b) {
            return a.output_time_s < b.output_time_s;
        });
    return last == told.end() ? std::string{} : last->rule;
}

// Lever arms left at zero on a drive whose turns are too few to tell it: the receivers' own
// separation does, where the turns have not already said so.
bool warn_about_arms_left_at_zero(const RunnerSettings& settings, const ZEB_Data& in,
                                  const SettledSpan& span, const ImuTurnLag& lag) {
    if (turn_lag_cause(lag) == TurnLagCause::lever_arms) return false;
    const AntennaSeparation separation = antenna_separation(in, span.start_s, span.stop_s);
    const std::optional<std::string> text =
        arms_left_at_zero_warning(separation, settings.simulation_settings);
    if (text) warn(settings.keys.input, *text);
    return text.has_value();
}

int run(const std::string& settings_path, SimulationHost& host) {
    refuse_unreadable_input(settings_path, "Error opening the settings.json file!");
    const std::optional<RunnerSettings> read = read_runner_settings(settings_path);
    if (!read) {
        std::cerr << "Error opening the settings.json file!" << std::endl;
        std::cerr << "Error: " << settings_path << ": cannot be opened" << std::endl;
        return 1;
    }
    const RunnerSettings& settings = *read;
    if (!settings.input_named) {
        warn_all(settings_path, review_settings(settings, nullptr, host.writes_analysis_files()));
        warn(settings_path, "no \"zeb_input_binary_filename\": nothing was simulated");
        return 0;
    }

    const Build build = check_with_the_build(host, settings);
    RunnerKeys keys = settings.keys;
    if (!host.writes_analysis_files()) keys.residuals_wanted = keys.debug_wanted = false;
    refuse_overwriting_outputs(keys, settings_path, host.plugin_file());
    refuse_unreadable_input(keys.input, "Error opening the zeb .bin file!");
    std::vector<Output> outputs = prepare_outputs(keys, settings_path);

    ZEB_Data in;
    load_recording(in, keys.input);
    refuse_imu_rate_no_build_takes(in, keys.input);
    SimulationGuard guard(host);
    ZebSimulation& simulation = guard.simulation();
    const SettledSpan span = settle_span(settings, in);
    const ImuTurnLag clock_lag = warn_about_device_clock_from_motion(settings, in, span);
    const AntennaHeights heights = antenna_heights(settings.simulation_settings);
    if (const std::optional<std::string> text = antennas_below_imu_warning(heights, build.name))
        warn(settings_path, *text);
    const bool arms_apart = warn_about_arms_left_at_zero(settings, in, span, clock_lag);
    warn_all(settings_path, review_against_recording(settings, build.facts, in, span));
    refuse_output_period_beyond_span(settings, build.facts, span);
    const json simulation_settings = settled_settings(settings, span);
    simulation.init_settings(&simulation_settings);
    const ImuSampleScreen screen = screen_span(in, span, keys.input);
    const GnssSolutionScreen solutions = screen_gnss_solutions(in, span.start_s, span.stop_s);
    warn_without_outputs(keys, settings_path);
    const ImuRateCut rate_cut = cut_imu_to_build_rate(in, keys.input);
    if (rate_cut.cut()) warn(keys.input, rate_cut.warning());

    const std::vector<SensorGap> gaps = imu_gaps(in, span.start_s, span.stop_s);
    const BridgedSamples bridged = bridge_imu_gaps(in, gaps);
    if (!gaps.empty())
        warn(keys.input, bridged_gaps_warning(gaps, sensor_data_start_ns(in), bridged));

    ZEB_Data out;
    simulation.initialize();
    host.prepare_run(keys);
    const bool ran = run_simulation(simulation, in, out, settings_path, keys.input);
    remove_bridged_samples(out, bridged);
    restore_recorded_imu(out, rate_cut);
    RunFindings findings = findings_before_the_flags(settings, build, in, out, span);
    std::vector<std::string> said_after_the_run;
    FlagPassRun flag_pass_run{.settings = settings,
                              .build = build,
                              .in = in,
                              .out = out,
                              .span = span,
                              .gaps = gaps,
                              .clock_lag = clock_lag,
                              .heights = heights,
                              .arms_apart = arms_apart,
                              .findings = findings,
                              .said_after_the_run = said_after_the_run};
    const std::vector<FilterWithholding> filter_told = host.filter_withholdings();
    findings.build_rule_at_end = last_rule_told(filter_told);
    FlagAttribution attribution =
        apply_flag_passes(validity_rules(build.name), flag_pass_run, filter_told);
    attribution.held_navigation = host.filter_held_navigation();
    host.keep_flag_attribution(attribution);
    if (!ran) {
        guard.release();
        std::cerr << "Error running the simulation!" << std::endl;
        return 1;
    }
    print_done("Simulation progress: ");
    std::cout << "Simulation complete." << std::endl;
    warn_all(keys.input, said_after_the_run);
    refuse_without_filter_output(out, span, settings_path);
    warn_passed_over(in, keys.input, host);
    warn_unusable_samples(screen, keys.input);
    warn_unusable_solutions(solutions, keys.input);
    warn_all(keys.input,
             missing_device_output_warnings(in, out, ns_to_seconds(sensor_data_start_ns(in))));

    const bool outputs_written = write_outputs(host, out, outputs);

    guard.release();
    say_what_the_filter_reached(out, build, settings, in, span, findings);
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
        std::cerr << "Error: " << settings_path << ": " << without_json_tag(e.what()) << std::endl;
    }
    return 1;
}

}  // namespace runner
