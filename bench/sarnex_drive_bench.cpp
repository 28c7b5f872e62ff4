// The SARNEX builds beside BRANTEL on one drive: the 90-s SARNEX example drive (raw observations
// on the half seconds, two antennas, small IMU biases), generated once, replayed through each
// plug-in as an outside loader runs it. Reports the replay speed and, from the run, the errors
// against the drive's truth from 25 s on (after alignment and the first turn) as counters.
//
// The plug-ins are found as lib<build>.so in the folders of ZEB_PLUGIN_PATH, else anywhere
// below the build tree's sim/ folder.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>

#include "sim/frame/zeb_simulation.h"
#include "tools/drivecompare/drive_comparison.h"
#include "tools/drivegen/drive_generator.h"
#include "tools/drivegen/scenario.h"
#include "tools/drivegen/truth_file.h"
#include "tools/drivegen/zeb_recording_writer.h"
#include "zebdata/zeb_data.h"

namespace {

namespace fs = std::filesystem;

// Generates one drive, reads it back together with its truth, and replays it through filter
// plug-ins loaded as shared libraries at run time. The drive is made once per process and shared
// by the benchmarks, while the library path and the settings are worked out per build. Each timed
// pass creates, configures, initializes, runs and destroys a simulation in that order, and the
// output of the last pass is scored against the truth. A failure while making the drive is kept as
// text, and a benchmark that finds it skips its run.
struct Drive {
    drivegen::Scenario scenario;
    ZEB_Data recording;
    drivegen::TruthFile truth;
    double start_s = 0.0;
    std::string error;
};

const Drive& the_drive() {
    // The lambda runs on the first call only. A failed drive is kept as well, so later benchmarks
    // report the same error instead of generating again.
    static const Drive drive = [] {
        Drive d;
        // The path comes from this source file's location at compile time, so the source tree must
        // still be there when the program runs.
        const fs::path file = fs::path(__FILE__).parent_path().parent_path() /
                              "examples/scenarios/sarnex_drive_90s.json";
        const drivegen::ScenarioLoad load = drivegen::load_scenario_file(file.string());
        if (!load.ok) {
            d.error = load.error;
            return d;
        }
        d.scenario = load.scenario;
        const fs::path base =
            fs::temp_directory_path() / ("sarnex_drive_bench_" + std::to_string(::getpid()));
        {
            drivegen::ZebRecordingWriter writer(base.string() + ".bin");
            drivegen::TruthWriter truth(base.string() + ".csv", d.scenario);
            // The writers are closed explicitly so that a failed close is noticed before the files
            // are read back. A failed generation skips both close calls, leaving them to the
            // destructors at the end of the block.
            if (!drivegen::generate_drive(d.scenario, {&writer, &truth}, &d.error) ||
                !writer.close() || !truth.close()) {
                // The generator's own message is kept; a failed close leaves the text empty and
                // gets this general one.
                if (d.error.empty()) d.error = "the drive could not be written";
                return d;
            }
        }
        const drivegen::TruthLoad truth = drivegen::read_truth_file(base.string() + ".csv");
        if (!truth.ok || !d.recording.load_binary_file(base.string() + ".bin", {})) {
            d.error = truth.ok ? "the drive could not be read" : truth.error;
        }
        d.truth = truth.truth;
        fs::remove(base.string() + ".bin");
        fs::remove(base.string() + ".csv");
        d.start_s = d.recording.gps_timestamp.samples.front().first;
        return d;
    }();
    return drive;
}

std::optional<fs::path> find_plugin(const std::string& build) {
    const std::string file = "lib" + build + ".so";
    // Folders are tried in the order listed and the first one holding the file wins. An empty
    // entry, as in "/a::/b", is skipped. When none has it, the search goes on in the build tree.
    if (const char* path = std::getenv("ZEB_PLUGIN_PATH")) {
        std::stringstream folders(path);
        for (std::string folder; std::getline(folders, folder, ':');) {
            if (!folder.empty() && fs::exists(fs::path(folder) / file))
                return fs::path(folder) / file;
        }
    }
    std::error_code error;
    // For a program at build/bench/name, two steps up give build, so the search starts at
    // build/sim.
    const fs::path sim =
        fs::read_symlink("/proc/self/exe", error).parent_path().parent_path() / "sim";
    if (error || !fs::is_directory(sim)) return std::nullopt;
    for (const auto& entry : fs::recursive_directory_iterator(sim, error)) {
        if (entry.path().filename() == file) return entry.path();
    }
    return std::nullopt;
}

nlohmann::json settings_for(const std::string& build, const Drive& drive) {
    nlohmann::json s;
    s["Simulation Configuration"]["Start Time"] = drive.start_s;
    // The 89 s replayed here are the same 89 used for the speed counter below; change both
    // together.
    s["Simulation Configuration"]["Stop Time"] = drive.start_s + 89.0;
    for (int a = 0; a < 2; ++a) {
        const drivegen::Vec3& l =
            drive.scenario.gnss.antennas[static_cast<std::size_t>(a)].lever_arm_m;
        s["Sensor Configuration"][a == 0 ? "GNSS Antenna 1" : "GNSS Antenna 2"] = {l.x, l.y, l.z};
    }
    if (build == "brantel_gnss_ins_dev") {
        // BRANTEL takes its heading from the settings and samples the receivers at their rate.
        s["Simulation Configuration"]["Gnss Sampling Period ns"] =
            drive.scenario.gnss.period_ms * 1000000;
        // The scenario holds the heading in radians and the setting takes degrees, so pi/2 becomes
        // 90.
        s["Quenby Filter Configuration"] = {
            {"Heading Alignment Method", 1},
            {"Initial Heading", drive.scenario.start.heading_rad * 180.0 / 3.141592653589793},
            {"GNSS Position Measurements Enabled", true},
            {"GNSS Velocity Measurements Enabled", true}};
    }
    return s;
}

void BM_DriveThroughPlugin(benchmark::State& state, const std::string& build) {
    const Drive& drive = the_drive();
    if (!drive.error.empty()) {
        state.SkipWithError(drive.error.c_str());
        return;
    }
    const std::optional<fs::path> file = find_plugin(build);
    if (!file) {
        state.SkipWithError(
            ("lib" + build + ".so not found (build it, or set ZEB_PLUGIN_PATH)").c_str());
        return;
    }
    // RTLD_NOW resolves the functions at load, so a missing one fails here and not in the middle
    // of a timed run. RTLD_LOCAL keeps this plug-in's symbols out of the lookup for libraries
    // loaded later, which export the same two names.
    void* library = dlopen(file->c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        state.SkipWithError(dlerror());
        return;
    }
    // Looked up by plain name, so the plug-in must export both with C linkage. The object goes
    // back to the library that made it, which keeps allocation and release on the same side.
    auto create = reinterpret_cast<ZebSimulation* (*)()>(dlsym(library, "CreateSim"));
    auto destroy = reinterpret_cast<void (*)(ZebSimulation*)>(dlsym(library, "DestroySim"));
    if (create == nullptr || destroy == nullptr) {
        state.SkipWithError("the plug-in does not export CreateSim and DestroySim");
        dlclose(library);
        return;
    }
    nlohmann::json settings = settings_for(build, drive);
    // Declared outside the loop so that the last pass's output is still there for the comparison.
    ZEB_Data out;
    for (auto _ : state) {
        // Copying the input and emptying the output stay outside the measured time; the reset also
        // keeps the results of one pass from mixing with the next.
        state.PauseTiming();  // the copy only resets the series' read cursors
        ZEB_Data in = drive.recording;
        out = ZEB_Data{};
        state.ResumeTiming();
        ZebSimulation* simulation = create();
        simulation->init_settings(&settings);
        simulation->initialize();
        simulation->run(in, out, {});
        destroy(simulation);
        benchmark::DoNotOptimize(out.filter_status.size());
    }
    // Unloading has to wait until the last simulation is destroyed, because its code lives in the
    // library.
    dlclose(library);
    // A rate counter is divided by the measured time: 10 passes in 2 s give 10 * 89 / 2 = 445
    // recorded seconds per second.
    state.counters["recorded_s_per_wall_s"] = benchmark::Counter(
        89.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    const drivecompare::DriveErrors e =
        drivecompare::compare_with_truth(out, drive.truth, {25.0, 90.0});
    state.counters["horizontal_rms_m"] = e.horizontal_m.rms;
    state.counters["horizontal_max_m"] = e.horizontal_m.max;
    state.counters["vertical_rms_m"] = e.vertical_m.rms;
    state.counters["velocity_rms_m_s"] = e.velocity_m_s.rms;
    state.counters["tilt_rms_deg"] = e.tilt_deg.rms;
    state.counters["yaw_rms_deg"] = e.yaw_deg.rms;
}

BENCHMARK_CAPTURE(BM_DriveThroughPlugin, sarnex_1103, std::string("sarnex_1103"))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DriveThroughPlugin, sarnex_1102, std::string("sarnex_1102"))
    ->Unit(benchmark::kMillisecond);
// The string picks both the library file and the settings. It must match the name tested in
// settings_for exactly, or the heading and GNSS settings are left out.
BENCHMARK_CAPTURE(BM_DriveThroughPlugin, brantel_gnss_ins_dev, std::string("brantel_gnss_ins_dev"))
    ->Unit(benchmark::kMillisecond);

}  // namespace
