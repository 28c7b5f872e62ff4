// A whole recorded calibration run through the worker: the figure-8 demo drive (half a minute at
// rest, then four loops; 136 s of 100-Hz IMU data) from loading to the final state, with the
// initialisation, every minor cycle and every 0.5-s epoch update.

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "antcal/api/antcal_api.h"
#include "bench/calibration_recording.h"

namespace {

const std::string& figure_eight_recording() {
    static const bench_support::TemporaryFile recording{
        bench_support::generate_calibration_recording("antcal_figure8.json", true)};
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
