// The epoch cycle of the calibration EKF: covariance propagation over the epoch from the body
// integrals, the antennas' measurement model, and the Kalman update.

#include <algorithm>
#include <cmath>

#include "antcal/buffers/gnss_usability.h"
#include "antcal/ekf/calibration_ekf.h"
#include "antcal/ekf/matrix_kernels.h"
#include "antcal/ekf/rotation_kernels.h"

namespace AntCal {

namespace {

// The mat3 accessors read their array column by column; this hands them a row-major matrix.
void column_major(double cm[9], const double rm[9]) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) cm[i + 3 * j] = rm[3 * i + j];
}

void transpose3(double out[9], const double m[9]) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) out[3 * i + j] = m[3 * j + i];
}

bool all_finite(const ekf_err_mat_t& m) {
    for (std::uint32_t i = 0; i < m.rows; ++i)
        for (std::uint32_t j = 0; j < m.cols; ++j)
            if (!std::isfinite(m.at(i, j))) return false;
    return true;
}

// The reciprocal pivots that the symmetric inverse leaves on W's diagonal.
bool positive_pivots(const ekf_err_mat_t& w) {
    for (std::uint32_t i = 0; i < w.rows; ++i)
        if (!(w.at(i, i) > 0.0)) return false;
    return true;
}

ekf_err_ins_meas_t ins_of(const AntCalSampleMinorCycle& c) {
    ekf_err_ins_meas_t ins{};
    for (int k = 0; k < 3; ++k) {
        ins.angular_rate[k] = c.increments.angular_rate[k];
        ins.position[k] = c.state.pos[k];
        ins.velocity[k] = c.state.vel[k];
    }
    for (int k = 0; k < 9; ++k) ins.attitude[k] = c.state.att[k];
    return ins;
}

}  // namespace

bool AntCalEkf::filter_update_state_jac(std::uint64_t epoch_slot) {
    const AntCalSampleMinorCycle& cycle = buffer->minor.samples[epoch_slot];
    const double dt = buffer->minor.times.data[epoch_slot].time - prev_epoch_time;
    const AntCalIntegral::Body& body = cycle.integral.body;

    double minus_v[3];
    for (int k = 0; k < 3; ++k) minus_v[k] = -body.rotated_delta_velocity[k];
    // A row-major M read column by column is M^T.
    const double* mt_cm = body.attitude_dt;
    double minus_mt_cm[9];
    for (int k = 0; k < 9; ++k) minus_mt_cm[k] = -body.attitude_dt[k];

    const ekf_err_state_vec& s = state_block_index;
    bool any = false;
    any |= ekf_err_set_state_jacobian_id3(s.pos_ecef, s.pos_ecef);
    any |= ekf_err_set_state_jacobian_diag3(s.pos_ecef, s.vel_ecef, dt);
    any |= ekf_err_set_state_jacobian_id3(s.vel_ecef, s.vel_ecef);
    any |= ekf_err_set_state_jacobian_cross3(s.vel_ecef, s.att_ecef, minus_v);
    any |= ekf_err_set_state_jacobian_mat3(s.vel_ecef, s.acc_bias_veh, minus_mt_cm);
    any |= ekf_err_set_state_jacobian_id3(s.att_ecef, s.att_ecef);
    any |= ekf_err_set_state_jacobian_mat3(s.att_ecef, s.gyr_bias_veh, minus_mt_cm);
    any |= ekf_err_set_state_jacobian_id3(s.acc_bias_veh, s.acc_bias_veh);
    any |= ekf_err_set_state_jacobian_id3(s.gyr_bias_veh, s.gyr_bias_veh);
    any |= ekf_err_set_state_jacobian_id3(s.pos_arm1_veh, s.pos_arm1_veh);
    any |= ekf_err_set_state_jacobian_id3(s.pos_arm2_veh, s.pos_arm2_veh);

    any |= ekf_err_set_process_noise_jacobian_mat3(s.vel_ecef, proc_block_index.pn_acc_veh, mt_cm);
    any |= ekf_err_set_process_noise_jacobian_mat3(s.att_ecef, proc_block_index.pn_gyr_veh, mt_cm);

    // The mean minor-cycle interval of the epoch.
    const double m = buffer->interval_stats[0].mean;
    any |= ekf_err_set_process_noise_covariance_diag3(proc_block_index.pn_acc_veh,
                                                      AntCalEkfConfig::accel_noise_density / m);
    any |= ekf_err_set_process_noise_covariance_diag3(proc_block_index.pn_gyr_veh,
                                                      AntCalEkfConfig::gyro_noise_density / m);
    return state_block_count > 0 && any;
}

bool AntCalEkf::filter_major(std::uint64_t epoch_slot, std::uint64_t gnss1_slot,
                             std::uint64_t gnss2_slot) {
    ekf_err_workspace_t& w = ekf_workspace;
    if (w.block == nullptr || buffer == nullptr) return false;
    const bool propagated = filter_update_state_jac(epoch_slot);
    if (propagated) propagate_covariance();
    const bool updated = filter_update(epoch_slot, gnss1_slot, gnss2_slot);
    if (!updated && propagated) carry_propagated_covariance();
    return updated;
}

void AntCalEkf::filter_coast(std::uint64_t epoch_slot) {
    if (ekf_workspace.block == nullptr || buffer == nullptr) return;
    if (!filter_update_state_jac(epoch_slot)) return;
    propagate_covariance();
    carry_propagated_covariance();
}

// The inertial solution has run on through the epoch whatever the receivers gave: its
// covariance grows by the epoch's propagation and process noise, or the next update would
// weigh a solution that has drifted through a gap as if it had not, and pull the arms by the
// drift.
void AntCalEkf::carry_propagated_covariance() {
    ekf_err_workspace_t& w = ekf_workspace;
    for (std::uint32_t i = 0; i < w.P.rows; ++i)
        for (std::uint32_t j = 0; j < w.P.cols; ++j) w.P.at(i, j) = w.P_pred.at(i, j);
    floor_covariance_diagonal(w.P);
}

bool AntCalEkf::filter_update(std::uint64_t epoch_slot, std::uint64_t gnss1_slot,
                              std::uint64_t gnss2_slot) {
    ekf_err_workspace_t& w = ekf_workspace;
    if (!filter_update_meas_jac(epoch_slot, gnss1_slot, gnss2_slot)) return false;

    ekf_mat_mul_abt(w.Ppred_HT, w.P_pred, w.H);
    ekf_mat_mul(w.S, w.H, w.Ppred_HT);
    ekf_mat_add(w.S, w.S, w.R_obs);
    ekf_mat_symmetrize(w.S);
    // An innovation covariance that is singular, not finite or not positive definite would turn
    // the filter to NaN or give it a gain of the wrong sign: the epoch is refused and the state
    // kept.
    if (!all_finite(w.S) || !ekf_mat_inverse_sym(w.S_inv, w.S, w.W) || !positive_pivots(w.W)) {
        ++refused_updates;
        return false;
    }

    ekf_mat_mul_abt(w.K, w.Ppred_HT, w.S_inv);
    ekf_mat_sub(w.r, w.z, w.h);
    ekf_mat_mul(w.dx, w.K, w.r);
    ekf_mat_add(w.dx, w.dx, w.x_pred);
    update_covariance_joseph();
    if (!all_finite(w.dx) || !all_finite(w.P_upd)) {
        ++refused_updates;
        return false;
    }
    return true;
}

void AntCalEkf::propagate_covariance() {
    ekf_err_workspace_t& w = ekf_workspace;
    ekf_mat_mul_abt(w.P_PhiT, w.P, w.Phi);
    ekf_mat_mul(w.P_pred, w.Phi, w.P_PhiT);
    ekf_mat_mul(w.GQ, w.G, w.Q);
    ekf_mat_mul_abt(w.GQGT_eeT, w.GQ, w.G);
    ekf_mat_add(w.P_pred, w.P_pred, w.GQGT_eeT);
    ekf_mat_symmetrize(w.P_pred);
}

// P+ = (I - K H) P- (I - K H)^T + K R K^T. The short form P- - K S K^T subtracts two nearly
// equal matrices; over a long run its rounding makes P indefinite and the estimate runs away.
// Joseph's form is a sum of two positive semi-definite products, whatever the rounding in K.
void AntCalEkf::update_covariance_joseph() {
    ekf_err_workspace_t& w = ekf_workspace;
    ekf_err_mat_t& a = w.P_PhiT;          // I - K H
    ekf_err_mat_t& scratch = w.GQGT_eeT;  // K H, then A P-, then K R K^T
    ekf_err_mat_t& k_r = w.K2;            // K R
    ekf_mat_mul(scratch, w.K, w.H);
    ekf_mat_set_identity(a);
    ekf_mat_sub(a, a, scratch);
    ekf_mat_mul(scratch, a, w.P_pred);
    ekf_mat_mul_abt(w.P_upd, scratch, a);
    ekf_mat_mul(k_r, w.K, w.R_obs);
    ekf_mat_mul_abt(scratch, k_r, w.K);
    ekf_mat_add(w.P_upd, w.P_upd, scratch);
    ekf_mat_symmetrize(w.P_upd);
    floor_covariance_diagonal(w.P_upd);
}

bool AntCalEkf::filter_update_meas_jac(std::uint64_t epoch_slot, std::uint64_t gnss1_slot,
                                       std::uint64_t gnss2_slot) {
    const AntCalSampleRing<AntCalSampleMinorCycle>& minor = buffer->minor;
    const AntCalSampleMinorCycle& cycle_e = minor.samples[epoch_slot];
    const AntCalSampleTime& time_e = minor.times.data[epoch_slot];
    const double window = std::max(epoch_time - prev_epoch_time, time_e.time - prev_epoch_time);
    const ekf_err_ins_meas_t ins_e = ins_of(cycle_e);

    bool result = gnss1_used != 0 || gnss2_used != 0;
    for (int k = 0; k < 2; ++k) {
        if ((k == 0 ? gnss1_used : gnss2_used) == 0) continue;
        const AntCalSampleRing<AntCalSampleGNSS>& ring = buffer->gnss(k);
        const std::uint64_t gnss_slot = k == 0 ? gnss1_slot : gnss2_slot;
        const double t_g = ring.times.data[gnss_slot].time;
        AntCalSampleTimeBufferInterpolateInfo place;
        // A sample without finite values or a positive accuracy is no measurement: taken, it
        // would be a residual of thousands of kilometres weighed as exact.
        const bool placed = gnss_sample_measurable(ring.samples[gnss_slot]) &&
                            prev_epoch_time < t_g && t_g <= epoch_time &&
                            AntCalSampleTimeBufferInterpolate(place, minor.times, t_g, window);
        if (!placed) {
            if (k == 1) return false;
            result = false;
            continue;
        }
        const std::uint64_t s = place.index;
        // The oldest held step has no predecessor left in the ring: blend it with itself.
        const std::uint64_t s_prev = s == sample_time_oldest_slot(minor.times)
                                         ? s
                                         : (s + minor.times.capacity - 1) % minor.times.capacity;
        AntCalSampleMinorCycle at_g;
        AntCalSampleTime time_g;
        minor_cycle_interpolate(at_g, time_g, minor.samples[s_prev], minor.samples[s],
                                minor.times.data[s], place.fraction);
        (k == 0 ? gnss1_meas_time : gnss2_meas_time) = time_g.time;
        const ekf_err_ins_meas_t ins_g = ins_of(at_g);
        const ekf_err_meas_vec& m = meas_block_index;
        const ekf_err_obs_noise_vec& o = obs_block_index;
        if (k == 0) {
            filter_update_meas_jac_arm(
                state_block_index.pos_arm1_veh, m.pos_arm1_veh, m.vel_arm1_veh, o.pos_arm1_veh,
                o.vel_arm1_veh, time_g, at_g.integral.body, ins_g, time_e, cycle_e.integral.body,
                ins_e, ring.samples[gnss_slot], earth.gravity, cycle_e.state.arm1);
        } else {
            filter_update_meas_jac_arm(
                state_block_index.pos_arm2_veh, m.pos_arm2_veh, m.vel_arm2_veh, o.pos_arm2_veh,
                o.vel_arm2_veh, time_g, at_g.integral.body, ins_g, time_e, cycle_e.integral.body,
                ins_e, ring.samples[gnss_slot], earth.gravity, cycle_e.state.arm2);
        }
    }
    return result;
}

bool AntCalEkf::filter_update_meas_jac_arm(
    std::uint8_t arm_block, std::uint8_t pos_meas_block, std::uint8_t vel_meas_block,
    std::uint8_t pos_obs_block, std::uint8_t vel_obs_block, const AntCalSampleTime& meas_time,
    const AntCalIntegral::Body& body_g, const ekf_err_ins_meas_t& ins_g,
    const AntCalSampleTime& epoch_time_entry, const AntCalIntegral::Body& body_e,
    const ekf_err_ins_meas_t& ins_e, const AntCalSampleGNSS& sample, const double gravity[3],
    const AntCalState::LeverArm& arm) {
    const double o = meas_time.time - epoch_time_entry.time;
    double d_theta[3], d_v[3], d_p[3], d_m[9];
    for (int k = 0; k < 3; ++k) {
        d_theta[k] = body_g.delta_theta[k] - body_e.delta_theta[k];
        d_v[k] = body_g.rotated_delta_velocity[k] - body_e.rotated_delta_velocity[k];
        d_p[k] = body_g.velocity_dt[k] - body_e.velocity_dt[k];
    }
    for (int k = 0; k < 9; ++k) d_m[k] = body_g.attitude_dt[k] - body_e.attitude_dt[k];

    // Run the epoch's turn backwards to the measurement time.
    double back[9];
    rotation_from_vector(back, d_theta);
    double r_g[9];
    mat3_mul(r_g, back, ins_e.attitude);

    const double* a = arm.arm;
    double arm_g[3];
    mul_transpose(arm_g, r_g, a);
    double w_a[3];
    cross3(w_a, ins_g.angular_rate, a);
    double u_g[3];
    mul_transpose(u_g, r_g, w_a);

    double h_pos[3], h_vel[3], minus_r[3], minus_uv[3];
    for (int k = 0; k < 3; ++k) {
        h_pos[k] = ins_e.position[k] + d_p[k] + arm_g[k];
        h_vel[k] = ins_e.velocity[k] + o * gravity[k] + d_v[k] + u_g[k];
        minus_r[k] = -arm_g[k];
        minus_uv[k] = -(u_g[k] + d_v[k]);
    }

    // R_g^T, R_g^T [a x] and R_g^T [omega_g x], row-major, then handed over column by column.
    double rt[9];
    transpose3(rt, r_g);
    double ax[9], wx[9], rt_ax[9], rt_wx[9];
    mat3_cross(ax, a);
    mat3_cross(wx, ins_g.angular_rate);
    mat3_mul(rt_ax, rt, ax);
    mat3_mul(rt_wx, rt, wx);
    double rt_cm[9], rt_ax_cm[9], rt_wx_cm[9], minus_dmt_cm[9];
    column_major(rt_cm, rt);
    column_major(rt_ax_cm, rt_ax);
    column_major(rt_wx_cm, rt_wx);
    // A row-major -dM read column by column is -dM^T.
    for (int k = 0; k < 9; ++k) minus_dmt_cm[k] = -d_m[k];

    const ekf_err_state_vec& s = state_block_index;
    bool jacobian = false;
    jacobian |= ekf_err_set_measurement_jacobian_id3(pos_meas_block, s.pos_ecef);
    jacobian |= ekf_err_set_measurement_jacobian_diag3(pos_meas_block, s.vel_ecef, o);
    jacobian |= ekf_err_set_measurement_jacobian_cross3(pos_meas_block, s.att_ecef, minus_r);
    jacobian |= ekf_err_set_measurement_jacobian_mat3(pos_meas_block, arm_block, rt_cm);
    jacobian |= ekf_err_set_measurement_jacobian_id3(vel_meas_block, s.vel_ecef);
    jacobian |= ekf_err_set_measurement_jacobian_mat3(vel_meas_block, s.acc_bias_veh, minus_dmt_cm);
    jacobian |= ekf_err_set_measurement_jacobian_cross3(vel_meas_block, s.att_ecef, minus_uv);
    jacobian |= ekf_err_set_measurement_jacobian_mat3(vel_meas_block, s.gyr_bias_veh, rt_ax_cm);
    jacobian |= ekf_err_set_measurement_jacobian_mat3(vel_meas_block, arm_block, rt_wx_cm);

    bool z_set = ekf_err_set_meas_obs_vec(pos_meas_block, sample.pos_ecef);
    z_set |= ekf_err_set_meas_obs_vec(vel_meas_block, sample.vel_ecef);
    bool h_set = ekf_err_set_meas_model_vec(pos_meas_block, h_pos);
    h_set |= ekf_err_set_meas_model_vec(vel_meas_block, h_vel);
    bool noise = ekf_err_set_observation_noise_covariance_diag3_sigma(pos_obs_block,
                                                                      sample.pos_ecef_accuracy);
    noise |= ekf_err_set_observation_noise_covariance_diag3_sigma(vel_obs_block,
                                                                  sample.vel_ecef_accuracy);
    return z_set && h_set && jacobian && noise;
}

}  // namespace AntCal
