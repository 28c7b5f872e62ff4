// Feeding an epoch's update back into the INS solution, the biases and the lever arms, and the
// limits that keep biases and arms physically plausible.

#include <cmath>
#include <initializer_list>

#include "antcal/ekf/calibration_ekf.h"
#include "antcal/ekf/rotation_kernels.h"

namespace AntCal {

namespace {

// Copies a whole matrix, not just one column; the target's size decides how much is read from the
// source.
void copy_column(ekf_err_mat_t& to, const ekf_err_mat_t& from) {
    for (std::uint32_t i = 0; i < to.rows; ++i)
        for (std::uint32_t j = 0; j < to.cols; ++j) to.at(i, j) = from.at(i, j);
}

}  // namespace

// Needs dx, P_upd and z as filter_update left them. The order inside matters: correct the state,
// limit the corrected values, publish them, then zero the error. slot is not range-checked.
void AntCalEkf::filter_apply_correction(std::uint64_t slot) {
    ekf_err_workspace_t& w = ekf_workspace;
    if (w.block == nullptr || buffer == nullptr) return;
    copy_column(w.x, w.dx);
    copy_column(w.P, w.P_upd);
    copy_column(w.z_last, w.z);

    AntCalState& state = buffer->minor.samples[slot].state;
    // Indexed by the block_ constants. Attitude has no entry because it is a 3x3 matrix and takes
    // its own branch below.
    double* const values[7] = {state.pos,       state.vel,      nullptr,       state.accel_bias,
                               state.gyro_bias, state.arm1.arm, state.arm2.arm};
    double* const result_values[7] = {
        nullptr,           nullptr,      nullptr,     results.accel_bias,
        results.gyro_bias, results.arm1, results.arm2};
    double* const result_sigmas[7] = {current_nav.position_sigma, current_nav.velocity_sigma,
                                      current_nav.attitude_sigma, results.accel_bias_sigma,
                                      results.gyro_bias_sigma,    results.arm1_sigma,
                                      results.arm2_sigma};
    const auto present = [&](int k) { return state_index(k) < state_block_count; };

    for (int k = 0; k < 7; ++k) {
        if (correct_block[k] == 0 || !present(k)) continue;
        const std::uint32_t i0 = 3u * state_index(k);
        const double delta[3] = {w.dx.at(i0, 0), w.dx.at(i0 + 1, 0), w.dx.at(i0 + 2, 0)};
        if (k == block_att) {
            // R (I - [delta x]).
            double dx_m[9];
            mat3_cross(dx_m, delta);
            double f[9];
            for (int q = 0; q < 9; ++q) f[q] = -dx_m[q];
            f[0] += 1.0;
            f[4] += 1.0;
            f[8] += 1.0;
            mat3_mul(state.att, state.att, f);
            // I - [delta x] is a rotation to first order only: delta = (0, 0, 0.01) gives f two
            // columns of length sqrt(1.0001), and such errors would pile up in att over the
            // epochs.
            dcm_orthonormalize_step(state.att);
            for (int q = 0; q < 9; ++q) current_nav.attitude[q] = state.att[q];
        } else {
            for (int q = 0; q < 3; ++q) values[k][q] += delta[q];
            if (k == block_pos)
                for (int q = 0; q < 3; ++q) current_nav.position[q] = state.pos[q];
            if (k == block_vel)
                for (int q = 0; q < 3; ++q) current_nav.velocity[q] = state.vel[q];
            if (result_values[k] != nullptr)
                for (int q = 0; q < 3; ++q) result_values[k][q] = values[k][q];
        }
        ekf_err_get_state_covariance_diag3_sigma3(state_index(k), result_sigmas[k]);
    }

    // Limits. e collects what they remove, so that the covariance can own up to it.
    for (std::uint32_t i = 0; i < w.e.rows; ++i) w.e.at(i, 0) = 0.0;
    // Limits each axis on its own and keeps its sign: with a limit of 0.5, -0.7 becomes -0.5. A
    // bias with correct_block off is limited too.
    const auto clamp_bias = [&](int k, double limit) {
        if (!present(k)) return;
        const std::uint32_t i0 = 3u * state_index(k);
        for (int q = 0; q < 3; ++q) {
            const double old = values[k][q];
            if (std::fabs(old) > limit) {
                values[k][q] = std::copysign(limit, old);
                w.e.at(i0 + q, 0) = old - values[k][q];
            }
        }
    };
    clamp_bias(block_acc_bias, AntCalEkfConfig::accel_bias_clamp);
    clamp_bias(block_gyr_bias, AntCalEkfConfig::gyro_bias_clamp);

    const auto length = [](const double* v) {
        return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    };
    // Shared by both arms, because scaling both by s scales their difference by s: a baseline of
    // 12 against a maximum of 10 gives s = 10 / 12.
    double s = 1.0;
    arm_limits_hit = 0;
    if (present(block_arm1) && present(block_arm2)) {
        const double* a1 = values[block_arm1];
        const double* a2 = values[block_arm2];
        const double d[3] = {a2[0] - a1[0], a2[1] - a1[1], a2[2] - a1[2]};
        const double baseline = length(d);
        if (baseline > AntCalEkfConfig::arm_baseline_max) {
            s = AntCalEkfConfig::arm_baseline_max / baseline;
            arm_limits_hit |= arm_limits::kHitBaseline;
        }
    }
    bool scaled = false;
    for (int k : {static_cast<int>(block_arm1), static_cast<int>(block_arm2)}) {
        if (!present(k)) continue;
        double* arm = values[k];
        const double n = length(arm);
        double s_k = s;
        // Tests the length left after the baseline factor. With n = 8, s = 0.5 and a maximum of 3,
        // s_k = 0.5 * 3 / 4 = 0.375 and the arm ends at 3. Shortening one arm radially to this
        // limit cannot widen the baseline again.
        if (n * s > AntCalEkfConfig::arm_length_max) {
            s_k = s * AntCalEkfConfig::arm_length_max / (n * s);
            arm_limits_hit |= arm_limits::kHitLength;
        }
        if (s_k < 1.0) {
            const std::uint32_t i0 = 3u * state_index(k);
            for (int q = 0; q < 3; ++q) {
                const double old = arm[q];
                arm[q] = old * s_k;
                w.e.at(i0 + q, 0) = old - arm[q];
            }
            scaled = true;
        }
    }
    if (scaled) {
        // GQGT_eeT is free as scratch here, since propagate_covariance refills it before reading
        // it.
        ekf_mat_mul_abt(w.GQGT_eeT, w.e, w.e);
        ekf_mat_add(w.P_upd, w.P_upd, w.GQGT_eeT);
        copy_column(w.P, w.P_upd);
    }
    // The limits may have changed values that the first loop already published, so biases and arms
    // are written out again, including blocks with correct_block off.
    for (int k = block_acc_bias; k <= block_arm2; ++k) {
        if (!present(k)) continue;
        for (int q = 0; q < 3; ++q) result_values[k][q] = values[k][q];
        ekf_err_get_state_covariance_diag3_sigma3(state_index(k), result_sigmas[k]);
    }
    // The correction now lives in the state. filter_update adds x_pred to the next dx, so an error
    // kept here would be applied twice.
    ekf_err_zero_state();
}

}  // namespace AntCal
