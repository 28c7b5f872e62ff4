// simrunner on the one-hour generated drive: recorded seconds simulated per wall-clock second
// and the peak memory of the run. The drive is generated once, before the timed runs.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "runner/simrunner.h"
#include "tools/drivegen/drive_generator.h"
#include "tools/drivegen/scenario.h"
#include "tools/drivegen/zeb_recording_writer.h"

namespace {

namespace fs = std::filesystem;

const fs::path scenario_path = fs::path(__FILE__).parent_path().parent_path() / "examples/scenarios/bench_1h.json";

// settings and recorded_s are set only when generation succeeds; error is checked before they are
// used.
struct Drive {
    fs::path dir;
    fs::path settings;
    double recorded_s = 0.0;
    std::string error;
};

const Drive& one_hour_drive() {
    static const Drive drive = [] {
        Drive d;
        // The process id in the name keeps benchmarks running at the same time from writing into
        // each other's files.
        d.dir = fs::temp_directory_path() / ("simrunner_bench_" + std::to_string(::getpid()));
        fs::create_directories(d.dir);
        drivegen::ScenarioLoad load = drivegen::load_scenario_file(scenario_path.string());
        if (!load.ok) {
            d.error = load.error;
            return d;
        }
        drivegen::ZebRecordingWriter recording((d.dir / "drive.bin").string());
        // close() is called here, not left to the destructor, so that a failed close is reported
        // and the file is complete before simrunner opens it.
        if (!drivegen::generate_drive(load.scenario, {&recording}) || !recording.close()) {
            d.error = recording.error();
            return d;
        }
        d.recorded_s = static_cast<double>(drivegen::imu_step_count(load.scenario)) * drivegen::imu_interval_s;
        d.settings = d.dir / "settings.json";
        // The file names inside are relative, which is why the benchmark changes into `dir` before
        // it runs. The unnamed stream is destroyed at the end of this statement, so the settings
        // are flushed and closed by then.
        std::ofstream(d.settings) << R"({
            "zeb_input_binary_filename": "drive.bin",
            "zeb_output_binary_filename": "simulated.bin",
            "debug_output_csv_filename": "debug.csv",
            "simulation_settings": {"Simulation Configuration": {"Output Data Rate Hz": 10},
                                    "Quenby Filter Configuration": {"Heading Alignment Method": 1,
                                                                    "Initial Heading": 0.0}}})";
        return d;
    }();
    return drive;
}

// simrunner's console output would drown the benchmark's table.
class QuietStdout {
public:
    // Flushes first, or text already buffered for the console would end up in /dev/null. Replacing
    // the descriptor, not just the stdio stream, also catches output written straight to
    // descriptor 1.
    QuietStdout() {
        std::fflush(stdout);
        saved_ = ::dup(STDOUT_FILENO);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::close(null);
    }
    // The flush must come before the descriptor is restored; otherwise what simrunner left in the
    // buffer would still reach the console.
    ~QuietStdout() {
        std::fflush(stdout);
        ::dup2(saved_, STDOUT_FILENO);
        ::close(saved_);
    }

private:
    // A duplicate of the original standard output, owned by this object until the destructor puts
    // it back.
    int saved_ = -1;
};

void BM_SimrunnerOneHourDrive(benchmark::State& state) {
    const Drive& drive = one_hour_drive();
    if (!drive.error.empty()) {
        state.SkipWithError(drive.error.c_str());
        return;
    }
    // The working directory belongs to the whole process, so it is put back after the loop for
    // whatever runs next.
    const fs::path previous = fs::current_path();
    fs::current_path(drive.dir);
    // argv needs writable characters, so the texts live in strings that outlast the loop. The
    // closing null follows the convention for main and is not counted in the 2.
    std::string program = "simrunner";
    std::string settings = drive.settings.string();
    char* argv[] = {program.data(), settings.data(), nullptr};
    for (auto _ : state) {
        // Declared outside the inner block so that standard output is already restored when the
        // result is examined.
        int code = 0;
        {
            QuietStdout quiet;
            code = runner::simrunner_main(2, argv);
        }
        if (code != 0) state.SkipWithError("simrunner failed");
    }
    fs::current_path(previous);

    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    // This counter kind multiplies by the iteration count before dividing by the time: two runs of
    // a 3600-s drive count as 7200 s.
    state.counters["recorded_s_per_wall_s"] =
        benchmark::Counter(drive.recorded_s, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["recorded_s"] = drive.recorded_s;
    // On Linux ru_maxrss is in KiB, so 524288 becomes 512 MiB. It is the high-water mark of the
    // whole process, including the generation of the drive.
    state.counters["peak_rss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// The count is fixed because each iteration simulates an hour; UseRealTime bases the rate on
// wall-clock time instead of CPU time.
BENCHMARK(BM_SimrunnerOneHourDrive)->Iterations(2)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
