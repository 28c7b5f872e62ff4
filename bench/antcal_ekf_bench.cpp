// The calibration EKF's two rates: one IMU step (prepare, strapdown, antennas, integrals) and
// one epoch (covariance propagation, both antennas' update, correction) with 21 states.

#include <benchmark/benchmark.h>

#include <vector>

#include "antcal/ekf/calibration_ekf.h"

namespace {

using namespace AntCal;

struct Rig {
    static constexpr std::uint64_t capacity = 4096;
    std::vector<AntCalSampleMinorCycle> cycles = std::vector<AntCalSampleMinorCycle>(capacity);
    std::vector<AntCalSampleTime> times = std::vector<AntCalSampleTime>(capacity);
    AntCalEkf ekf;
    std::uint64_t count = 0;
    AntCalGnssObservation gnss[2];

    Rig() {
        ekf.gnss1_used = ekf.gnss2_used = 1;
        ekf.filter_init_structure();
        ekf.minor_ring = {cycles.data(), times.data(), capacity, 0};
        AntCalSampleMinorCycle& m = cycles[0];
        m = AntCalSampleMinorCycle{};
        m.state.position[0] = 6378137.0;
        m.state.attitude[0] = m.state.attitude[4] = m.state.attitude[8] = 1.0;
        m.state.lever_arm[0].arm[0] = 1.0;
        m.state.lever_arm[1].arm[0] = -1.0;
        times[0] = {-0.01, 0.0, 0.0};
        count = 1;
        ekf.minor_ring.count = 1;
        earth_model_update(ekf.earth, AntCalEkfConfig::earth_refresh_dist2, m.state.position);
        for (int k = 0; k < 2; ++k) {
            gnss[k].position_accuracy = 0.02;
            gnss[k].velocity_accuracy = 0.02;
        }
    }

    void step() {
        const std::uint64_t prev = (count - 1) % capacity;
        const std::uint64_t slot = count % capacity;
        ++count;
        ekf.minor_ring.count = count;
        times[slot] = {times[prev].time, times[prev].time + 0.01, 0.0};
        AntCalSampleMinorCycle& l = cycles[slot];
        l.increments = AntCalMinorIncrements{};
        l.increments.raw_delta_velocity[0] = 0.1;
        l.increments.raw_delta_theta[2] = 0.001;
        l.state = cycles[prev].state;
        l.integral = cycles[prev].integral;
        minor_cycle_prepare(l, times[slot]);
        ekf.filter_minor(slot);
        antenna_state_update(l.state, l.increments.angular_rate);
        body_integral_accumulate(l.integral.body, l);
    }

    void epoch() {
        const std::uint64_t slot = (count - 1) % capacity;
        ekf.epoch_time = times[slot].time;
        for (int k = 0; k < 2; ++k) {
            gnss[k].time = ekf.epoch_time;
            for (int q = 0; q < 3; ++q) {
                gnss[k].position_ecef[q] = cycles[slot].state.lever_arm[k].position_ecef[q] + 0.01;
                gnss[k].velocity_ecef[q] = cycles[slot].state.lever_arm[k].velocity_ecef[q];
            }
        }
        const AntCalEpochInput input{slot, &gnss[0], &gnss[1], 0.01};
        if (ekf.filter_major(input)) ekf.filter_apply_correction(slot);
        cycles[slot].integral = AntCalIntegral{};
        ekf.prev_epoch_time = ekf.epoch_time;
    }
};

void BM_CalibrationImuStep(benchmark::State& state) {
    Rig rig;
    for (auto _ : state) rig.step();
}
BENCHMARK(BM_CalibrationImuStep);

void BM_CalibrationEpoch21States(benchmark::State& state) {
    Rig rig;
    for (auto _ : state) {
        state.PauseTiming();
        for (int k = 0; k < 50; ++k) rig.step();
        state.ResumeTiming();
        rig.epoch();
    }
}
BENCHMARK(BM_CalibrationEpoch21States);

}  // namespace
