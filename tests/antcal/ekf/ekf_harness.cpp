/*
 * Drives the calibration EKF call by call on the test's own thread. start() lays out the filter
 * and writes the first cycle of the minor ring; each imu() call then extends the ring by copying
 * the newest cycle and propagating the copy. add_gnss() fills the receiver rings, and when an
 * epoch is due imu() looks up their slots with gnss_in() and passes them to the filter's update
 * and correction. So start() has to come first, and a receiver sample has to be added before the
 * IMU step that closes its epoch.
 */
#include "ekf_harness.h"

#include <cstring>

#include "antcal/buffers/statistics.h"

namespace antcal_test {

using namespace AntCal;

// Both pointers lead into this object's own buffer, which is declared before them and so is built
// first. A copied harness would still point into the one it was copied from.
EkfHarness::EkfHarness() : cycles(buffer.minor.samples), times(buffer.minor.times.data) {
    ekf.buffer = &buffer;
}

bool EkfHarness::start(const HarnessStart& s) {
    ekf.gnss1_used = s.gnss1 ? 1 : 0;
    ekf.gnss2_used = s.gnss2 ? 1 : 0;
    if (!s.gnss1) {
        ekf.block_enabled[block_arm1] = 0;
        ekf.meas_enabled[meas_pos1] = ekf.meas_enabled[meas_vel1] = 0;
    }
    if (!s.gnss2) {
        ekf.block_enabled[block_arm2] = 0;
        ekf.meas_enabled[meas_pos2] = ekf.meas_enabled[meas_vel2] = 0;
    }
    if (!ekf.filter_init_structure()) return false;

    AntCalSampleTimeBuffer& tb = buffer.minor.times;
    const std::uint64_t slot = tb.count % capacity;
    ++tb.count;
    times[slot] = {s.time - s.imu_interval, s.time, s.time};
    AntCalSampleMinorCycle& m = cycles[slot];
    m = AntCalSampleMinorCycle{};
    std::memcpy(m.state.pos, s.nav.position, sizeof(m.state.pos));
    std::memcpy(m.state.vel, s.nav.velocity, sizeof(m.state.vel));
    std::memcpy(m.state.att, s.nav.attitude, sizeof(m.state.att));
    std::memcpy(m.state.accel_bias, s.priors.accel_bias, sizeof(m.state.accel_bias));
    std::memcpy(m.state.gyro_bias, s.priors.gyro_bias, sizeof(m.state.gyro_bias));
    std::memcpy(m.state.arm1.arm, s.priors.arm1, sizeof(s.priors.arm1));
    std::memcpy(m.state.arm2.arm, s.priors.arm2, sizeof(s.priors.arm2));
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
    ekf.floor_state_covariance();
    ekf.ekf_err_set_process_noise_covariance_diag3_sigma(ekf.proc_block_index.pn_acc_veh,
                                                         AntCalEkfConfig::pn_acc_sigma);
    ekf.ekf_err_set_process_noise_covariance_diag3_sigma(ekf.proc_block_index.pn_gyr_veh,
                                                         AntCalEkfConfig::pn_gyr_sigma);
    // imu() refreshes the earth model only after it has propagated, so the model set here is the
    // one in place during the first step.
    earth_model_update(ekf.earth, AntCalEkfConfig::earth_refresh_dist2, m.state.pos);

    ekf.epoch_minor_index = slot;
    ekf.start_time = ekf.epoch_time = ekf.prev_epoch_time = s.time;
    ekf.next_epoch_time = s.time + ekf.epoch_period;
    return true;
}

bool EkfHarness::imu(const double dv[3], const double dtheta[3], double t) {
    AntCalSampleTimeBuffer& tb = buffer.minor.times;
    const std::uint64_t prev = (tb.count - 1) % capacity;
    const std::uint64_t slot = tb.count % capacity;
    ++tb.count;
    times[slot] = {times[prev].time, t, t};
    AntCalSampleMinorCycle& l = cycles[slot];
    l.increments = AntCalSampleMinorCycle::Increments{};
    for (int k = 0; k < 3; ++k) {
        l.increments.delta_velocity[k] = dv[k];
        l.increments.delta_theta[k] = dtheta[k];
    }
    // The new cycle starts as a copy of the last one and is propagated in place. After 4096 cycles
    // the slot holds an old cycle, whose state, integral and increments are replaced here and
    // above.
    l.state = cycles[prev].state;
    l.integral = cycles[prev].integral;

    minor_cycle_prepare(l, times[slot]);
    ekf.filter_minor(slot);
    antenna_state_update(l.state, l.increments.angular_rate);
    body_integral_accumulate(l.integral.body, l);
    stat_add(buffer.interval_stats[0], times[slot].time - times[slot].time_prev);

    bool updated = false;
    // GPS seconds near 1.39e9 are about 2.4e-7 apart as doubles, so t can fall just short of the
    // due time. Without the 1e-6 the epoch would then slip to the next IMU step.
    if (run_epochs && t >= ekf.next_epoch_time - 1e-6) {
        ekf.epoch_time = t;
        ekf.epoch_minor_index = slot;
        const std::int64_t s1 = gnss_in(1, ekf.prev_epoch_time, ekf.epoch_time);
        const std::int64_t s2 = gnss_in(2, ekf.prev_epoch_time, ekf.epoch_time);
        ++epochs;
        // A receiver without a sample fails the epoch; hand over any slot then.
        const bool major = ((s1 >= 0 || ekf.gnss1_used == 0) && (s2 >= 0 || ekf.gnss2_used == 0)) &&
                           ekf.filter_major(slot, s1 < 0 ? 0 : s1, s2 < 0 ? 0 : s2);
        // Moves on by one period from the schedule, not from t, and also after a failed epoch, so
        // a late step does not shift the epochs that follow.
        ekf.next_epoch_time += ekf.epoch_period;
        if (major) {
            ekf.filter_apply_correction(slot);
            ++updates;
            updated = true;
        }
        // Done after a failed epoch too, so the next interval starts empty either way. Moving
        // prev_epoch_time up to this epoch's end keeps a receiver sample from being found in two
        // epochs.
        l.integral = AntCalIntegral{};
        buffer.interval_stats[0] = AntCalStat{};
        ekf.prev_epoch_time = ekf.epoch_time;
    }
    earth_model_update(ekf.earth, AntCalEkfConfig::earth_refresh_dist2, l.state.pos);
    return updated;
}

std::uint64_t EkfHarness::add_gnss(int receiver, const GnssSample& g) {
    AntCalSampleRing<AntCalSampleGNSS>& ring = buffer.gnss(receiver - 1);
    const std::uint64_t cap = ring.times.capacity;
    const std::uint64_t slot = ring.times.count % cap;
    // Adding cap before taking 1 away keeps the unsigned value from wrapping; with a count of 0
    // the result is the last slot, cap - 1. Samples have to be added in time order, because each
    // entry takes its start from the one before.
    const std::uint64_t prev = (ring.times.count + cap - 1) % cap;
    ++ring.times.count;
    ring.times.data[slot] = {ring.times.data[prev].time, g.time, g.time};
    AntCalSampleGNSS& s = ring.samples[slot];
    s = AntCalSampleGNSS{};
    for (int k = 0; k < 3; ++k) {
        s.pos_ecef[k] = g.position_ecef[k];
        s.vel_ecef[k] = g.velocity_ecef[k];
    }
    s.pos_ecef_accuracy = g.position_accuracy;
    s.vel_ecef_accuracy = g.velocity_accuracy;
    return slot;
}

std::int64_t EkfHarness::gnss_in(int receiver, double t0, double t1) const {
    std::uint64_t slot = 0;
    AntCalBuffer& b = const_cast<AntCalBuffer&>(buffer);
    if (!AntCalSampleTimeBufferFindEpoch(b.gnss(receiver - 1).times, t0, t1, slot)) return -1;
    return static_cast<std::int64_t>(slot);
}

}  // namespace antcal_test
