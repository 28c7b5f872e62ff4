#include "ekf_harness.h"

#include <cstring>

namespace antcal_test {

using namespace AntCal;

EkfHarness::EkfHarness() : cycles(capacity), times(capacity) {
    std::memset(static_cast<void*>(cycles.data()), 0, cycles.size() * sizeof(cycles[0]));
}

bool EkfHarness::start(const HarnessStart& s) {
    ekf.gnss1_used = s.gnss1 ? 1 : 0;
    ekf.gnss2_used = s.gnss2 ? 1 : 0;
    if (!s.gnss1)
        ekf.block_enabled[block_arm1] = ekf.meas_enabled[meas_pos1] = ekf.meas_enabled[meas_vel1] =
            0;
    if (!s.gnss2)
        ekf.block_enabled[block_arm2] = ekf.meas_enabled[meas_pos2] = ekf.meas_enabled[meas_vel2] =
            0;
    ekf.minor_ring = {cycles.data(), times.data(), capacity, 0};
    if (!ekf.filter_init_structure()) return false;

    const std::uint64_t slot = count % capacity;
    ++count;
    ekf.minor_ring.count = count;
    times[slot] = {s.time - s.imu_interval, s.time, s.time};
    AntCalSampleMinorCycle& m = cycles[slot];
    m = AntCalSampleMinorCycle{};
    std::memcpy(m.state.position, s.nav.position, sizeof(m.state.position));
    std::memcpy(m.state.velocity, s.nav.velocity, sizeof(m.state.velocity));
    std::memcpy(m.state.attitude, s.nav.attitude, sizeof(m.state.attitude));
    std::memcpy(m.state.accel_bias, s.priors.accel_bias, sizeof(m.state.accel_bias));
    std::memcpy(m.state.gyro_bias, s.priors.gyro_bias, sizeof(m.state.gyro_bias));
    std::memcpy(m.state.lever_arm[0].arm, s.priors.arm1, sizeof(s.priors.arm1));
    std::memcpy(m.state.lever_arm[1].arm, s.priors.arm2, sizeof(s.priors.arm2));
    minor_cycle_prepare(m, times[slot]);
    antenna_state_update(m.state, m.increments.angular_rate);
    m.integral = AntCalIntegral{};
    ekf.ekf_err_zero_state();

    ekf.initial_nav = s.nav;
    ekf.current_nav = s.nav;
    ekf.priors = s.priors;
    ekf.results = s.priors;
    const ekf_err_state_vec& b = ekf.state_block_index;
    ekf.ekf_err_set_state_covariance_diag3_sigma3(b.pos_ecef, s.nav.position_sigma);
    ekf.ekf_err_set_state_covariance_diag3_sigma3(b.vel_ecef, s.nav.velocity_sigma);
    ekf.ekf_err_set_state_covariance_diag3_sigma3(b.att_ecef, s.nav.attitude_sigma);
    ekf.ekf_err_set_state_covariance_diag3_sigma3(b.acc_bias_veh, s.priors.accel_bias_sigma);
    ekf.ekf_err_set_state_covariance_diag3_sigma3(b.gyr_bias_veh, s.priors.gyro_bias_sigma);
    ekf.ekf_err_set_state_covariance_diag3_sigma3(b.pos_arm1_veh, s.priors.arm1_sigma);
    ekf.ekf_err_set_state_covariance_diag3_sigma3(b.pos_arm2_veh, s.priors.arm2_sigma);
    ekf.ekf_err_set_process_noise_covariance_diag3_sigma(ekf.proc_block_index.pn_acc_veh,
                                                         AntCalEkfConfig::pn_acc_sigma);
    ekf.ekf_err_set_process_noise_covariance_diag3_sigma(ekf.proc_block_index.pn_gyr_veh,
                                                         AntCalEkfConfig::pn_gyr_sigma);
    earth_model_update(ekf.earth, AntCalEkfConfig::earth_refresh_dist2, m.state.position);

    ekf.epoch_minor_index = slot;
    ekf.start_time = ekf.epoch_time = ekf.prev_epoch_time = s.time;
    ekf.next_epoch_time = s.time + ekf.epoch_period;
    return true;
}

bool EkfHarness::imu(const double dv[3], const double dtheta[3], double t) {
    const std::uint64_t prev = (count - 1) % capacity;
    const std::uint64_t slot = count % capacity;
    ++count;
    ekf.minor_ring.count = count;
    times[slot] = {times[prev].time, t, t};
    AntCalSampleMinorCycle& l = cycles[slot];
    l.increments = AntCalMinorIncrements{};
    for (int k = 0; k < 3; ++k) {
        l.increments.raw_delta_velocity[k] = dv[k];
        l.increments.raw_delta_theta[k] = dtheta[k];
    }
    l.state = cycles[prev].state;
    l.integral = cycles[prev].integral;

    minor_cycle_prepare(l, times[slot]);
    ekf.filter_minor(slot);
    antenna_state_update(l.state, l.increments.angular_rate);
    body_integral_accumulate(l.integral.body, l);
    interval_sum_ += times[slot].time - times[slot].time_prev;
    ++interval_n_;

    bool updated = false;
    if (run_epochs && t >= ekf.next_epoch_time - 1e-6) {
        ekf.epoch_time = t;
        ekf.epoch_minor_index = slot;
        AntCalEpochInput input;
        input.epoch_slot = slot;
        input.gnss1 = gnss_in(1, ekf.prev_epoch_time, ekf.epoch_time);
        input.gnss2 = gnss_in(2, ekf.prev_epoch_time, ekf.epoch_time);
        input.mean_minor_interval = mean_interval();
        ++epochs;
        const bool major = ekf.filter_major(input);
        ekf.next_epoch_time += ekf.epoch_period;
        if (major) {
            ekf.filter_apply_correction(slot);
            ++updates;
            updated = true;
        }
        l.integral = AntCalIntegral{};
        interval_sum_ = 0.0;
        interval_n_ = 0;
        ekf.prev_epoch_time = ekf.epoch_time;
    }
    earth_model_update(ekf.earth, AntCalEkfConfig::earth_refresh_dist2, l.state.position);
    return updated;
}

void EkfHarness::add_gnss(int receiver, const AntCalGnssObservation& sample) {
    std::deque<AntCalGnssObservation>& q = gnss_[receiver - 1];
    q.push_back(sample);
    // The receivers' rings hold 8 samples.
    while (q.size() > 8) q.pop_front();
}

const AntCalGnssObservation* EkfHarness::gnss_in(int receiver, double t0, double t1) const {
    const std::deque<AntCalGnssObservation>& q = gnss_[receiver - 1];
    for (auto it = q.rbegin(); it != q.rend(); ++it)
        if (t0 < it->time && it->time <= t1) return &*it;
    return nullptr;
}

}  // namespace antcal_test
