// SARNEX replay speed: the 60-s example drive (generated once, before the timed runs) replayed
// through SarnexSimulation; reports recorded seconds simulated per wall-clock second.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "sim/sarnex/adapter/sarnex_simulation.h"
#include "tools/drivegen/drive_generator.h"
#include "tools/drivegen/scenario.h"
#include "tools/drivegen/zeb_recording_writer.h"
#include "zebdata/zeb_data.h"

namespace {

namespace fs = std::filesystem;

// A non-empty error means the drive can't be used: the early returns leave recording empty and
// start_s at 0, so the benchmark checks error before it touches either.
struct Drive {
    ZEB_Data recording;
    double start_s = 0.0;
    std::string error;
};

// The function-local static runs the lambda on the first call only; later calls return the same
// object. It is const, so each replay works on its own copy.
const Drive& example_drive() {
    static const Drive drive = [] {
        Drive d;
        // Two parent_path() calls strip the file name and then bench/ from the path the compiler
        // saw, so an absolute __FILE__ makes the lookup independent of the working directory.
        const fs::path scenario =
            fs::path(__FILE__).parent_path().parent_path() / "examples/scenarios/drive_60s.json";
        const drivegen::ScenarioLoad load = drivegen::load_scenario_file(scenario.string());
        if (!load.ok) {
            d.error = load.error;
            return d;
        }
        const fs::path path = fs::temp_directory_path() /
                              ("sarnex_replay_bench_" + std::to_string(::getpid()) + ".bin");
        {
            // The writer has a scope of its own, so it is closed and destroyed before the file is
            // read back below.
            drivegen::ZebRecordingWriter writer(path.string());
            if (!drivegen::generate_drive(load.scenario, {&writer}, &d.error) || !writer.close()) {
                // generate_drive may already have put the cause in d.error; the writer's message
                // only fills the gap when it has not.
                if (d.error.empty()) d.error = writer.error();
                return d;
            }
        }
        if (!d.recording.load_binary_file(path.string(), {}))
            d.error = "the drive could not be read";
        fs::remove(path);
        // Rounded up so that the run starts on a whole second that is not before the first time
        // stamp: a first stamp at 100.25 gives 101.
        d.start_s = std::ceil(d.recording.gps_timestamp.samples.front().first);
        return d;
    }();
    return drive;
}

void BM_SarnexReplayOfTheExampleDrive(benchmark::State& state) {
    const Drive& drive = example_drive();
    if (!drive.error.empty()) {
        state.SkipWithError(drive.error.c_str());
        return;
    }
    // Rounding the start up skips less than one second, so the stop lies less than 59 s after the
    // first stamp and stays inside the 60-s drive.
    const double seconds = 58.0;
    nlohmann::json settings;
    settings["Simulation Configuration"]["Start Time"] = drive.start_s;
    settings["Simulation Configuration"]["Stop Time"] = drive.start_s + seconds;
    for (auto _ : state) {
        state.PauseTiming();  // the copy only resets the series' read cursors
        ZEB_Data in = drive.recording;
        ZEB_Data out;
        state.ResumeTiming();
        // Built anew in every iteration, so no run starts from the state the previous one left.
        SarnexSimulation simulation;
        simulation.init_settings(&settings);
        simulation.initialize();
        simulation.run(in, out, {});
        benchmark::DoNotOptimize(out.filter_status.size());
    }
    state.counters["recorded_s_per_wall_s"] = benchmark::Counter(
        seconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SarnexReplayOfTheExampleDrive)->Unit(benchmark::kMillisecond);

}  // namespace
