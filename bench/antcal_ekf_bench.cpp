// The calibration EKF's two rates: one IMU step (prepare, strapdown, antennas, integrals) and
// one epoch (covariance propagation, both antennas' update, correction) with 21 states.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "antcal/buffers/sample_buffer.h"
#include "antcal/buffers/statistics.h"
#include "antcal/ekf/calibration_ekf.h"

namespace {

using namespace AntCal;

// The filter holds a pointer to the buffer beside it, so a Rig has to stay where it was built: a
// copy's filter would still work on the original's buffer.
struct Rig {
    AntCalBuffer buffer;
    AntCalEkf ekf;

    Rig() {
        ekf.buffer = &buffer;
        ekf.gnss1_used = ekf.gnss2_used = 1;
        ekf.filter_init_structure();
        AntCalSampleMinorCycle& m = buffer.minor.samples[0];
        // The start is on the equator at longitude zero, at the WGS 84 equatorial radius. With the
        // identity attitude the body x axis lies along ECEF x, which points up there, as step()
        // relies on.
        m.state.pos[0] = 6378137.0;
        m.state.att[0] = m.state.att[4] = m.state.att[8] = 1.0;
        m.state.arm1.arm[0] = 1.0;
        m.state.arm2.arm[0] = -1.0;
        buffer.minor.times.data[0] = {-0.01, 0.0, 0.0};
        // Slot 0 counts as already filled because step() reads its predecessor at count - 1, which
        // does not exist while the count is zero.
        buffer.minor.times.count = 1;
        earth_model_update(ekf.earth, AntCalEkfConfig::earth_refresh_dist2, m.state.pos);
        const ekf_err_state_vec& b = ekf.state_block_index;
        const AntCalNavState nav;
        const AntCalPriors priors;
        // Seven blocks of three make up the 21 states, and their sigmas are the defaults of the
        // two structures above.
        ekf.ekf_err_set_state_covariance_diag3_sigma3(b.pos_ecef, nav.position_sigma);
        ekf.ekf_err_set_state_covariance_diag3_sigma3(b.vel_ecef, nav.velocity_sigma);
        ekf.ekf_err_set_state_covariance_diag3_sigma3(b.att_ecef, nav.attitude_sigma);
        ekf.ekf_err_set_state_covariance_diag3_sigma3(b.acc_bias_veh, priors.accel_bias_sigma);
        ekf.ekf_err_set_state_covariance_diag3_sigma3(b.gyr_bias_veh, priors.gyro_bias_sigma);
        ekf.ekf_err_set_state_covariance_diag3_sigma3(b.pos_arm1_veh, priors.arm1_sigma);
        ekf.ekf_err_set_state_covariance_diag3_sigma3(b.pos_arm2_veh, priors.arm2_sigma);
        const ekf_err_mat_t& p = ekf.ekf_workspace.P;
        // The copy must come after all seven blocks are set. It takes the whole matrix, 21 x 21 =
        // 441 values.
        initial_p.assign(p.data, p.data + std::size_t{p.rows} * p.cols);
    }

    // A long run at rest with exact receivers only shrinks the covariance towards singular;
    // every timed epoch starts from the first one's.
    void restart_covariance() {
        // Only the covariance goes back; the navigation state, the times and the ring position
        // carry on from the previous epoch.
        std::copy(initial_p.begin(), initial_p.end(), ekf.ekf_workspace.P.data);
    }

    std::vector<double> initial_p;

    // Appends one 10-ms sample to the ring and runs the whole minor cycle on it. The first call
    // finds count = 1, so it reads slot 0 and fills slot 1.
    void step() {
        AntCalSampleTimeBuffer& tb = buffer.minor.times;
        const uint64_t prev = (tb.count - 1) % tb.capacity;
        const uint64_t slot = tb.count % tb.capacity;
        ++tb.count;
        tb.data[slot] = {tb.data[prev].time, tb.data[prev].time + 0.01, 0.0};
        AntCalSampleMinorCycle& l = buffer.minor.samples[slot];
        // Slots are reused once the ring wraps, so old increments are cleared first. The velocity
        // increment is in g seconds, about 9.78 * 0.01 / 9.81 = 0.00997.
        l.increments = AntCalSampleMinorCycle::Increments{};
        // At rest on the equator, level with x up: the specific force cancels gravity.
        l.increments.delta_velocity[0] = normal_gravity(0.0) * 0.01 / g_to_m_s2;
        // State and integral are carried over by hand, since the calls below advance this slot in
        // place. The antennas follow filter_minor so that they are derived from the advanced
        // state.
        l.state = buffer.minor.samples[prev].state;
        l.integral = buffer.minor.samples[prev].integral;
        minor_cycle_prepare(l, tb.data[slot]);
        ekf.filter_minor(slot);
        antenna_state_update(l.state, l.increments.angular_rate);
        body_integral_accumulate(l.integral.body, l);
        stat_add(buffer.interval_stats[0], 0.01);
    }

    // Closes the interval at the newest sample, so step() must have run since the last epoch.
    // Returns whether the filter took the update.
    bool epoch() {
        const uint64_t slot = (buffer.minor.times.count - 1) % buffer.minor.times.capacity;
        AntCalSampleMinorCycle& e = buffer.minor.samples[slot];
        ekf.epoch_time = buffer.minor.times.data[slot].time;
        for (int r = 0; r < 2; ++r) {
            AntCalSampleRing<AntCalSampleGNSS>& ring = buffer.gnss(r);
            ring.times.count = 1;
            ring.times.data[0].time = ekf.epoch_time;
            const AntCalState::LeverArm& arm = r == 0 ? e.state.arm1 : e.state.arm2;
            for (int q = 0; q < 3; ++q) {
                // Each axis is 1 cm off the predicted antenna against an accuracy of 0.02, half a
                // sigma, while the velocity matches exactly. The update therefore has a small,
                // steady residual to work on.
                ring.samples[0].pos_ecef[q] = arm.antenna_pos[q] + 0.01;
                ring.samples[0].vel_ecef[q] = arm.antenna_vel[q];
            }
            ring.samples[0].pos_ecef_accuracy = ring.samples[0].vel_ecef_accuracy = 0.02;
        }
        const bool updated = ekf.filter_major(slot, 0, 0);
        if (updated) ekf.filter_apply_correction(slot);
        // The next step() copies its integral from this slot, so clearing it here makes the new
        // interval start from zero, together with its statistics.
        e.integral = AntCalIntegral{};
        buffer.interval_stats[0] = AntCalStat{};
        ekf.prev_epoch_time = ekf.epoch_time;
        return updated;
    }
};

void BM_CalibrationImuStep(benchmark::State& state) {
    Rig rig;
    for (auto _ : state) rig.step();
}
BENCHMARK(BM_CalibrationImuStep);

void BM_CalibrationEpoch21States(benchmark::State& state) {
    Rig rig;
    int64_t updates = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Fifty steps of 0.01 s build the 0.5-s interval outside the timing, leaving only epoch()
        // on the clock.
        for (int k = 0; k < 50; ++k) rig.step();
        rig.restart_covariance();
        state.ResumeTiming();
        updates += rig.epoch();
    }
    // The average per iteration is the share of epochs that updated: 1 means that each timed epoch
    // included the correction.
    state.counters["updated"] =
        benchmark::Counter(static_cast<double>(updates), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_CalibrationEpoch21States);

}  // namespace
