// Bridging gaps in the IMU data of an hour's recording, as a lossy link leaves them: every fourth
// sensor packet lost over the first so many gaps. What it costs must grow with the samples it adds,
// not with the recording times the gaps.
#include <benchmark/benchmark.h>

#include <cmath>

#include "runner/sensor_gaps.h"

namespace {

constexpr double week_s = 604800.0;
constexpr double hour_samples = 360000;  // 100 Hz

// An hour at 100 Hz from a whole second of week 2300; the first `gaps` gaps of one lost packet
// every four.
ZEB_Data lossy_hour(int gaps) {
    ZEB_Data in;
    const double t0 = 2300 * week_s + 345600.0;
    in.delta_theta.samples.reserve(static_cast<std::size_t>(hour_samples));
    for (int k = 0; k < static_cast<int>(hour_samples); ++k) {
        if (k % 4 == 3 && k / 4 < gaps) continue;
        const double t = t0 + 0.01 * k;
        const auto x = static_cast<float>(1e-5 * std::sin(0.1 * k));
        in.delta_theta.samples.push_back({t, {{x, 0.0F, 0.0F}}});
        in.delta_velocity.samples.push_back({t, {{0.0F, 0.0F, -0.0981F}}});
        zeb::data_shared::GpsTimestamp stamp;
        stamp.tow = t - 2300 * week_s;
        stamp.week_number = 2300;
        stamp.valid_flags = 3;
        in.gps_timestamp.samples.push_back({t, stamp});
    }
    return in;
}

void BM_BridgeGapsOfAnHour(benchmark::State& state) {
    const ZEB_Data recorded = lossy_hour(static_cast<int>(state.range(0)));
    const double from = recorded.delta_theta.samples.front().first;
    const double to = recorded.delta_theta.samples.back().first;
    std::size_t filled = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ZEB_Data in = recorded;
        state.ResumeTiming();
        const std::vector<runner::SensorGap> gaps = runner::imu_gaps(in, from, to);
        const runner::BridgedSamples bridged = runner::bridge_imu_gaps(in, gaps);
        runner::remove_bridged_samples(in, bridged);
        filled = bridged.delta_theta.size();
        benchmark::DoNotOptimize(in);
    }
    state.counters["filled"] = static_cast<double>(filled);
}
BENCHMARK(BM_BridgeGapsOfAnHour)->Arg(0)->Arg(3000)->Arg(30000)->Unit(benchmark::kMillisecond);

}  // namespace
