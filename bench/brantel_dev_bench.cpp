// The brantel_dev simulation's step loop: recorded seconds per second of a run over a device at
// rest, and the cost of copying a whole simulation.
#include <benchmark/benchmark.h>

#include <memory>

#include "tests/sim/brantel_dev/adapter/test_simulation.h"

namespace {

using brantel_dev::testing::TestSimulation;

void BM_BrantelDevRun60s(benchmark::State& state) {
    ZEB_Data in;
    brantel_dev::testing::fill_recording(in, 62.0);
    const auto settings = brantel_dev::testing::run_window(1.0, 61.0);
    auto simulation = std::make_unique<TestSimulation>();
    simulation->initialize();
    simulation->init_settings(&settings);
    for (auto _ : state) {
        ZEB_Data out;
        simulation->run(in, out, {});
        benchmark::DoNotOptimize(out.filter_gps_timestamp.size());
    }
    state.counters["recorded_s_per_s"] =
        benchmark::Counter(60.0, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_BrantelDevRun60s)->Unit(benchmark::kMillisecond);

void BM_BrantelDevCopy(benchmark::State& state) {
    auto simulation = std::make_unique<TestSimulation>();
    simulation->initialize();
    state.counters["object_bytes"] = static_cast<double>(sizeof(TestSimulation));
    for (auto _ : state) {
        auto copy = std::make_unique<TestSimulation>(*simulation);
        benchmark::DoNotOptimize(copy.get());
    }
}
BENCHMARK(BM_BrantelDevCopy)->Unit(benchmark::kMicrosecond);

}  // namespace
