// What a live calibration costs the calibration worker's thread while the device streams: the
// simulated device plays the 60-s example drive at its real pace (sensor and filter at 100 Hz,
// two receivers at 2.5 Hz) behind the host's device object, the worker configures the device,
// initialises, calibrates and puts the device back. The counter is the worker thread's CPU time
// over the wall time of the run: the share of a core that the calibration keeps busy.

#include <benchmark/benchmark.h>
#include <time.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "antcal/api/antcal_api.h"
#include "antcal/commands/device_commands.h"
#include "antcal/engine/record_access.h"
#include "bench/calibration_recording.h"
#include "harlow/simulated_device/device_connection.h"
#include "harlow/simulated_device/simulated_device.h"

namespace {

using namespace std::chrono_literals;

double thread_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

const std::string& drive_60s() {
    static const bench_support::TemporaryFile recording{
        bench_support::generate_calibration_recording("drive_60s.json", true)};
    return recording.path;
}

AntCal::AntLeverCalSettings live_settings(zeb::Device& host) {
    AntCal::AntLeverCalSettings s;
    std::memset(&s, 0, sizeof s);
    s.live = 1;
    s.source = &host;
    s.gnss1_enabled = s.gnss2_enabled = 1;
    s.init_mode = AntCal::AntLeverCalSettings::InitMode::UserAttitude;
    s.user_roll_pitch = 1;
    s.user_attitude[2] = 30.0;
    for (int i = 0; i < 3; ++i) {
        s.user_attitude_sigma[i] = 2.0;
        s.arm1_prior_sigma[i] = s.arm2_prior_sigma[i] = 0.5;
        s.accel_bias_prior_sigma[i] = 0.05;
        s.gyro_bias_prior_sigma[i] = 0.0005;
    }
    return s;
}

void BM_LiveRunWorkerCpu(benchmark::State& state) {
    if (drive_60s().empty()) {
        state.SkipWithError("the drive could not be generated");
        return;
    }
    double cpu_s = 0.0, wall_s = 0.0;
    for (auto _ : state) {
        harlow::DeviceModel model;
        model.streams[0].base_rate_hz = 100;
        model.streams[1].base_rate_hz = model.streams[2].base_rate_hz = 2;
        model.streams[3].base_rate_hz = 100;
        zeb::Device host;
        harlow::SimulatedDevice device(model);
        harlow::DeviceConnection connection(host, device);
        std::string error;
        if (!device.load_drive(drive_60s(), error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        AntCal::AntLeverCalSettings s = live_settings(host);
        AntCal::setIdle(&host);
        harlow::StreamOptions stream;
        stream.time_scale = 1.0;  // the drive's own pace
        const auto start = std::chrono::steady_clock::now();
        device.start_streaming(stream);
        double worker_cpu_s = 0.0;
        std::thread worker([&] {
            AntCal::AntCalWorker(&s);
            worker_cpu_s = thread_cpu_seconds();
        });
        device.wait_drive_finished(5min);
        std::this_thread::sleep_for(1s);
        AntCal::record::store(s.stop, uint8_t{1});
        worker.join();
        wall_s += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        cpu_s += worker_cpu_s;
        state.counters["final_state"] = s.state;
    }
    state.counters["worker_cpu_s"] = cpu_s / static_cast<double>(state.iterations());
    state.counters["worker_core_share"] = cpu_s / wall_s;
}
BENCHMARK(BM_LiveRunWorkerCpu)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
