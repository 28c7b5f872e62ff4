// Cost of the two services the BRANTEL GNSS/INS filter calls on its own: the geomagnetic field
// once per epoch and the vibration monitor once per IMU sample.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "sim/brantel_gnss_ins/filter/imu_vibration_monitor.h"
#include "sim/brantel_gnss_ins/geomagnetic/world_magnetic_model.h"

namespace {

void magnetic_field(benchmark::State& state) {
    WorldMagneticModel model;
    Navigation::Llh position;
    position.latitude = 0.83;
    position.longitude = 0.15;
    position.height = 450.0;
    position.valid = true;
    Navigation::Timestamp time = model.model_epoch;
    for (auto _ : state) {
        time.ns += 200'000'000;
        model.magnetic_field(time, position);
        benchmark::DoNotOptimize(model.field);
    }
}
BENCHMARK(magnetic_field);

void monitor_imu_sample(benchmark::State& state) {
    ImuHistory accelerations;
    ImuHistory angular_rates;
    ImuVibrationMonitor monitor;
    monitor.link_histories(&accelerations, &angular_rates);
    monitor.reset();
    monitor.configure_windows(100.0, 100.0 / static_cast<double>(state.range(0)),
                              100.0 / static_cast<double>(state.range(0)));
    monitor.tau = 4.0;
    Navigation::ImuSample sample;
    sample.time.valid = true;
    sample.dt = 0.01;
    std::int64_t k = 0;
    for (auto _ : state) {
        sample.time.ns += 10'000'000;
        sample.acceleration.value =
            Navigation::Vector3{0.1 * (k % 3), -0.2, -9.81 + 0.05 * (k % 2)};
        sample.angular_rate.value = Navigation::Vector3{0.01, 0.0, -0.01 * (k % 2)};
        ++k;
        monitor.monitor_imu_sample(sample);
        benchmark::DoNotOptimize(monitor.conditioned_sample);
    }
}
// Window lengths 4 (the default) and 100 (the longest): the cost must not grow with N.
BENCHMARK(monitor_imu_sample)->Arg(4)->Arg(100);

}  // namespace
