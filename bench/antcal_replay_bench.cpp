// The calibration's data path: a generated drive replayed by time through the recorded source,
// the stream transfer and the sample buffer (what a recorded calibration run spends outside its
// filter), and the buffer's per-sample pushes on their own.

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>

#include "antcal/sources/recorded_source.h"
#include "bench/calibration_recording.h"

namespace {

// The drive is generated on the first call and kept in a function-local static, so both benchmarks
// that read it share one file and neither has the generation in its timed loop. The static also
// keeps the returned reference good until the program ends, when the TemporaryFile destructor
// removes the file.
const std::string& ten_minute_recording() {
    static const bench_support::TemporaryFile recording{
        bench_support::generate_calibration_recording("demo_10min.json", false)};
    return recording.path;
}

void BM_RecordedReplayByTime(benchmark::State& state) {
    const std::string& path = ten_minute_recording();
    if (path.empty()) {
        state.SkipWithError("the drive could not be generated");
        return;
    }
    AntCal::AntLeverCalSettings settings;
    // Every setting not assigned below is zero. The source pointer set next borrows the static
    // path's characters, which outlive each engine.
    std::memset(&settings, 0, sizeof settings);
    settings.source = path.c_str();
    settings.gnss1_enabled = settings.gnss2_enabled = 1;
    uint64_t passes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto engine = std::make_unique<AntCal::AntLeverCal_Internal_Post>(&settings);
        state.ResumeTiming();
        // A replay uses its engine up, so each iteration builds a new one with the timer paused.
        // The buffer is initialised only on passes where stream_update returns true, but every
        // pass is counted.
        while (engine->stream_active()) {
            if (engine->stream_update()) engine->stream_buffer_init();
            ++passes;
        }
        state.PauseTiming();
        // Destroyed here, under the pause. Left to the end of the scope, the engine's destruction
        // would be timed.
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
    // The first entries are placed before the loop, which then times only repeated pushes.
    buffer->place_first_sensor(record);
    buffer->place_first_minor();
    for (auto _ : state) {
        // Steps of 0.01 s match the record: 9.81 m/s² over 0.01 s gives the 0.0981 above. The
        // sensor goes first because push_minor takes the index it returns.
        record.gps_time += 0.01;
        const uint64_t s = buffer->push_sensor(record);
        benchmark::DoNotOptimize(buffer->push_minor(1.0, 0.0, true, s));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SensorAndMinorCyclePush);

}  // namespace
