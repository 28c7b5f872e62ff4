// The calibration's data path: a generated drive replayed by time through the recorded source,
// the stream transfer and the sample buffer (what a recorded calibration run spends outside its
// filter), and the buffer's per-sample pushes on their own.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "antcal/sources/recorded_source.h"
#include "tools/drivegen/drive_generator.h"
#include "tools/drivegen/scenario.h"
#include "tools/drivegen/zeb_recording_writer.h"

namespace {

// Removed when the program ends.
struct TemporaryFile {
    std::string path;
    ~TemporaryFile() {
        if (!path.empty()) std::filesystem::remove(path);
    }
};

const std::string& ten_minute_recording() {
    static const TemporaryFile recording{[] {
        const std::string file = (std::filesystem::temp_directory_path() /
                                  ("antcal_bench_" + std::to_string(getpid()) + ".bin"))
                                     .string();
        const std::filesystem::path scenario =
            std::filesystem::path(__FILE__).parent_path().parent_path() /
            "examples/scenarios/demo_10min.json";
        drivegen::ScenarioLoad load = drivegen::load_scenario_file(scenario.string());
        if (!load.ok) {
            std::fprintf(stderr, "%s\n", load.error.c_str());
            return std::string();
        }
        load.scenario.gnss.raw.enabled = false;
        load.scenario.device_filter.rate_hz = 10.0;
        drivegen::ZebRecordingWriter writer(file);
        writer.write_device_filter(10.0);
        if (!drivegen::generate_drive(load.scenario, {&writer}) || !writer.close())
            return std::string();
        return file;
    }()};
    return recording.path;
}

void BM_RecordedReplayByTime(benchmark::State& state) {
    const std::string& path = ten_minute_recording();
    if (path.empty()) {
        state.SkipWithError("the drive could not be generated");
        return;
    }
    AntCal::AntLeverCalSettings settings;
    std::memset(&settings, 0, sizeof settings);
    settings.source = path.c_str();
    settings.gnss1_enabled = settings.gnss2_enabled = 1;
    uint64_t passes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto engine = std::make_unique<AntCal::AntLeverCal_Internal_Post>(&settings);
        state.ResumeTiming();
        while (engine->stream_active()) {
            if (engine->stream_update()) engine->stream_buffer_init();
            ++passes;
        }
        state.PauseTiming();
        engine.reset();
        state.ResumeTiming();
    }
    state.counters["imu_samples_per_s"] =
        benchmark::Counter(static_cast<double>(passes), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RecordedReplayByTime)->Unit(benchmark::kMillisecond);

void BM_LoadRecording(benchmark::State& state) {
    const std::string& path = ten_minute_recording();
    for (auto _ : state) {
        auto store = std::make_unique<ZEB_Data>();
        benchmark::DoNotOptimize(store->load_binary_file(path, nullptr));
    }
}
BENCHMARK(BM_LoadRecording)->Unit(benchmark::kMillisecond);

void BM_SensorAndMinorCyclePush(benchmark::State& state) {
    auto buffer = std::make_unique<AntCal::AntCalBuffer>();
    AntCal::AntCalDeviceSensor record;
    record.gps_time = 1.4e9;
    record.delta_velocity.delta_velocity = {0.001f, 0.0f, -0.0981f};
    buffer->place_first_sensor(record);
    buffer->place_first_minor();
    for (auto _ : state) {
        record.gps_time += 0.01;
        const uint64_t s = buffer->push_sensor(record);
        benchmark::DoNotOptimize(buffer->push_minor(1.0, 0.0, true, s));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SensorAndMinorCyclePush);

}  // namespace
