// The peak memory of a whole run of each filter build, per hour of recording, with and without
// raw observations: the one-hour benchmark drive (examples/scenarios/bench_1h.json) and the same
// drive twice over (two hours), each as recorded with solutions only and with the raw
// observations of both antennas (GPS, Galileo, GLONASS on two frequencies). Each run is a
// process of its own (`simrunner` for brantel_gnss_ins_dev, `simload` for the other builds,
// found beside this program's build tree), so its peak resident set is the kernel's figure for
// that process alone. A run with raw observations is replayed as a user with two antennas would:
// tight coupling and the dual antenna on where the build has them.
//
// Beside the hour, the fixed cost of a run: a 1-s span of the 60-s example drive
// (examples/scenarios/drive_60s.json) through each build, process start, loading and writing
// included. A user tuning on many short spans pays it every time; the wall time of such a run is
// nearly all of it.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tools/drivegen/drive_generator.h"
#include "tools/drivegen/scenario.h"
#include "tools/drivegen/zeb_recording_writer.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const fs::path scenario_folder =
    fs::path(__FILE__).parent_path().parent_path() / "examples/scenarios";
const fs::path scenario_path = scenario_folder / "bench_1h.json";

// The build tree this program was built in: bench/ is one of its folders.
fs::path build_tree() {
    std::error_code error;
    return fs::read_symlink("/proc/self/exe", error).parent_path().parent_path();
}

// The drives and outputs, removed when the program ends.
class WorkFolder {
  public:
    WorkFolder()
        : path_(fs::temp_directory_path() / ("run_memory_bench_" + std::to_string(::getpid()))) {
        fs::create_directories(path_);
    }
    ~WorkFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

const fs::path& work_folder() {
    static const WorkFolder folder;
    return folder.path();
}

json scenario_file(const fs::path& path) {
    std::ifstream in(path);
    return json::parse(in);
}

json drive_scenario(int hours, bool raw_observations) {
    json s = scenario_file(scenario_path);
    const json one_hour = s["segments"];
    for (int h = 1; h < hours; ++h)
        for (const json& segment : one_hour) s["segments"].push_back(segment);
    if (raw_observations) {
        s["gnss"]["raw_observations"] = {{"signals",
                                          {"GPS_L1CA", "GPS_L2CL", "GALILEO_E1C", "GALILEO_E5BQ",
                                           "GLONASS_G1CA", "GLONASS_G2C"}},
                                         {"elevation_mask_deg", 10},
                                         {"ephemeris_interval_s", 60}};
    }
    return s;
}

struct Drive {
    fs::path recording;
    json scenario;
    std::string error;
};

Drive generated_drive(json scenario, const fs::path& recording) {
    Drive d;
    d.scenario = std::move(scenario);
    d.recording = recording;
    const drivegen::ScenarioLoad load = drivegen::parse_scenario(d.scenario);
    if (!load.ok) {
        d.error = load.error;
    } else {
        drivegen::ZebRecordingWriter writer(d.recording.string());
        if (!drivegen::generate_drive(load.scenario, {&writer}, &d.error) || !writer.close())
            d.error = d.error.empty() ? writer.error() : d.error;
    }
    return d;
}

// Each drive is generated once, when a benchmark first needs it, and left for the others.
const Drive& drive(int hours, bool raw_observations) {
    static std::map<std::pair<int, bool>, Drive> drives;
    const auto key = std::make_pair(hours, raw_observations);
    if (auto found = drives.find(key); found != drives.end()) return found->second;
    Drive d = generated_drive(drive_scenario(hours, raw_observations),
                              work_folder() / ("drive_" + std::to_string(hours) + "h" +
                                               (raw_observations ? "_raw" : "") + ".bin"));
    return drives.emplace(key, std::move(d)).first->second;
}

const Drive& sixty_second_drive() {
    static const Drive d = generated_drive(scenario_file(scenario_folder / "drive_60s.json"),
                                           work_folder() / "drive_60s.bin");
    return d;
}

json settings(const std::string& build, const Drive& d, bool raw_observations) {
    const json& antennas = d.scenario["gnss"]["antennas"];
    json simulation = {{"Sensor Configuration",
                        {{"GNSS Antenna 1", antennas[0]["lever_arm_m"]},
                         {"GNSS Antenna 2", antennas[1]["lever_arm_m"]}}}};
    json& filter = simulation["Quenby Filter Configuration"];
    if (build.starts_with("sarnex")) {
        filter["GNSS Coupling Tight"] = raw_observations ? 1 : 0;
        filter["Dual Antenna Measurements Enabled"] = raw_observations ? 1 : 0;
    } else {
        filter["Heading Alignment Method"] = 1;
        filter["Initial Heading"] = d.scenario["start"]["heading_deg"];
        filter["GNSS Position Measurements Enabled"] = true;
        filter["GNSS Velocity Measurements Enabled"] = true;
        if (build == "brantel_gnss_ins_dev") {
            filter["Enable Tight Coupling"] = raw_observations;
            filter["Dual Antenna Measurements Enabled"] = raw_observations;
        }
    }
    return {{"zeb_input_binary_filename", d.recording.string()},
            {"zeb_output_binary_filename", (work_folder() / (build + "_out.bin")).string()},
            {"simulation_settings", simulation}};
}

struct ChildRun {
    int exit_code = -1;
    double peak_rss_mib = 0.0;
};

// The program as a process of its own, its output thrown away; its peak resident set from the
// kernel's account of it.
ChildRun run_process(const std::vector<std::string>& command) {
    std::vector<char*> argv;
    for (const std::string& a : command) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ChildRun run;
    int status = 0;
    rusage usage{};
    if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid) return run;
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.peak_rss_mib = static_cast<double>(usage.ru_maxrss) / 1024.0;
    return run;
}

// simrunner for brantel_gnss_ins_dev, simload for the other builds, on the settings given.
std::vector<std::string> run_command(const std::string& build, const json& run_settings) {
    const fs::path settings_file = work_folder() / (build + "_settings.json");
    std::ofstream(settings_file) << run_settings.dump(2);
    if (build == "brantel_gnss_ins_dev")
        return {(build_tree() / "runner/simrunner").string(), settings_file.string()};
    return {(build_tree() / "runner/simload").string(), build, settings_file.string()};
}

void BM_RunPeakMemory(benchmark::State& state, const std::string& build, int hours,
                      bool raw_observations) {
    const Drive& d = drive(hours, raw_observations);
    if (!d.error.empty()) {
        state.SkipWithError(d.error.c_str());
        return;
    }
    const std::vector<std::string> command =
        run_command(build, settings(build, d, raw_observations));
    ChildRun run;
    for (auto _ : state) run = run_process(command);
    fs::remove(work_folder() / (build + "_out.bin"));
    if (run.exit_code != 0) {
        state.SkipWithError((command[0] + " ended with " + std::to_string(run.exit_code)).c_str());
        return;
    }
    state.counters["recorded_h"] = hours;
    state.counters["peak_rss_MiB"] = run.peak_rss_mib;
    state.counters["recording_MiB"] =
        static_cast<double>(fs::file_size(d.recording)) / (1024.0 * 1024.0);
}

// The wall time of a whole run over a short span: what every run costs whatever its length.
// The SARNEX builds start on the first time stamp after the whole second and output once a
// second, so a 1-s span gives them no output: they run 2 s.
void BM_RunFixedCost(benchmark::State& state, const std::string& build, int span_s) {
    const Drive& d = sixty_second_drive();
    if (!d.error.empty()) {
        state.SkipWithError(d.error.c_str());
        return;
    }
    json run_settings = settings(build, d, false);
    run_settings["simulation_settings"]["Simulation Configuration"]["Simulation Duration"] = span_s;
    const std::vector<std::string> command = run_command(build, run_settings);
    ChildRun run;
    for (auto _ : state) run = run_process(command);
    fs::remove(work_folder() / (build + "_out.bin"));
    if (run.exit_code != 0) {
        state.SkipWithError((command[0] + " ended with " + std::to_string(run.exit_code)).c_str());
        return;
    }
    state.counters["span_s"] = span_s;
    state.counters["peak_rss_MiB"] = run.peak_rss_mib;
}

void register_runs() {
    for (const std::string build :
         {"brantel_gnss_ins_dev", "brantel_dev", "sarnex_1103", "sarnex_1102"}) {
        const int span_s = build.starts_with("sarnex") ? 2 : 1;
        benchmark::RegisterBenchmark(
            ("BM_RunFixedCost/" + build + "/" + std::to_string(span_s) + "s_span").c_str(),
            BM_RunFixedCost, build, span_s)
            ->Iterations(10)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    for (const char* build : {"brantel_gnss_ins_dev", "brantel_dev", "sarnex_1103"})
        for (bool raw : {false, true})
            for (int hours : {1, 2})
                benchmark::RegisterBenchmark(
                    (std::string("BM_RunPeakMemory/") + build + "/" + std::to_string(hours) + "h" +
                     (raw ? "/raw_observations" : "/solutions_only"))
                        .c_str(),
                    BM_RunPeakMemory, std::string(build), hours, raw)
                    ->Iterations(1)
                    ->Unit(benchmark::kSecond)
                    ->UseRealTime();
}

const int registered = (register_runs(), 0);

}  // namespace
