// A whole recorded calibration run through the worker: the figure-8 demo drive (half a minute at
// rest, then four loops; 136 s of 100-Hz IMU data) from loading to the final state, with the
// initialisation, every minor cycle and every 0.5-s epoch update.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "antcal/api/antcal_api.h"
#include "tools/drivegen/drive_generator.h"
#include "tools/drivegen/scenario.h"
#include "tools/drivegen/zeb_recording_writer.h"

namespace {

// Keeps every other 5-Hz solution: the initialisation wants 2 s of receiver data in its rings.
class EveryOtherSolution : public drivegen::DriveSink {
  public:
    explicit EveryOtherSolution(drivegen::ZebRecordingWriter& w) : w_(w) {}
    bool on_truth(const drivegen::TruthRecord& r) override { return w_.on_truth(r); }
    bool on_sensor(const drivegen::SensorRecord& r) override { return w_.on_sensor(r); }
    bool on_gnss(const drivegen::GnssSolution& g) override {
        return (g.time_of_week_ms / 200) % 2 != 0 || w_.on_gnss(g);
    }

  private:
    drivegen::ZebRecordingWriter& w_;
};

struct TemporaryFile {
    std::string path;
    ~TemporaryFile() {
        if (!path.empty()) std::filesystem::remove(path);
    }
};

const std::string& figure_eight_recording() {
    static const TemporaryFile recording{[] {
        const std::string file = (std::filesystem::temp_directory_path() /
                                  ("antcal_calibration_bench_" + std::to_string(getpid()) + ".bin"))
                                     .string();
        const std::filesystem::path scenario =
            std::filesystem::path(__FILE__).parent_path().parent_path() /
            "examples/scenarios/antcal_figure8.json";
        drivegen::ScenarioLoad load = drivegen::load_scenario_file(scenario.string());
        if (!load.ok) {
            std::fprintf(stderr, "%s\n", load.error.c_str());
            return std::string();
        }
        load.scenario.gnss.raw.enabled = false;
        load.scenario.device_filter.rate_hz = 10.0;
        drivegen::ZebRecordingWriter writer(file);
        writer.write_device_filter(10.0);
        EveryOtherSolution sink(writer);
        if (!drivegen::generate_drive(load.scenario, {&sink}) || !writer.close())
            return std::string();
        return file;
    }()};
    return recording.path;
}

void BM_RecordedCalibrationRun(benchmark::State& state) {
    const std::string& path = figure_eight_recording();
    if (path.empty()) {
        state.SkipWithError("the drive could not be generated");
        return;
    }
    AntCal::AntLeverCalSettings settings;
    for (auto _ : state) {
        std::memset(&settings, 0, sizeof settings);
        settings.source = path.c_str();
        settings.gnss1_enabled = settings.gnss2_enabled = 1;
        for (int i = 0; i < 3; ++i) {
            settings.arm1_prior_sigma[i] = settings.arm2_prior_sigma[i] = 0.5;
            settings.accel_bias_prior_sigma[i] = 0.05;
            settings.gyro_bias_prior_sigma[i] = 0.0005;
        }
        const int code = AntCal::AntCalWorker(&settings);
        if (code != 0) state.SkipWithError("the run did not complete");
        benchmark::DoNotOptimize(settings.arm1[0]);
    }
    state.counters["imu_s_per_s"] = benchmark::Counter(
        136.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RecordedCalibrationRun)->Unit(benchmark::kMillisecond);

}  // namespace
