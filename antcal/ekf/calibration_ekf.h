#pragma once
// The calibration EKF: an error-state Kalman filter over an ECEF inertial solution, the IMU's
// accelerometer and gyro biases and the lever arm of each GNSS antenna in use (15, 18 or 21
// states in blocks of three), updated every epoch with each antenna's ECEF position and velocity
// (6 or 12 measurements). Every matrix lives in one work space; all access goes through block
// indices assigned once per run.
//
// The minor cycles and the receivers' samples live in the engine's sample buffer, which the
// filter reads, and whose minor cycles it propagates and corrects, through `buffer`.

#include <cstdint>

#include "antcal/buffers/sample_buffer.h"
#include "antcal/ekf/arm_limits.h"
#include "antcal/ekf/propagation.h"
#include "antcal/ekf/records.h"
#include "antcal/ekf/workspace.h"

// The accessor family leaves the plug-in: an outside tool can build and read the filter's
// matrices block by block.
#define ANTCAL_EKF_API __attribute__((visibility("default")))

namespace AntCal {

// Index bytes of the state blocks, in table order; 7 marks an absent block.
struct ekf_err_state_vec {
    std::uint8_t pos_ecef = 7;
    std::uint8_t vel_ecef = 7;
    std::uint8_t att_ecef = 7;
    std::uint8_t acc_bias_veh = 7;
    std::uint8_t gyr_bias_veh = 7;
    std::uint8_t pos_arm1_veh = 7;
    std::uint8_t pos_arm2_veh = 7;
};
// Index bytes of the process-noise blocks.
struct ekf_err_proc_noise_vec {
    std::uint8_t pn_acc_veh = 0;
    std::uint8_t pn_gyr_veh = 1;
};
// Index bytes of the measurement blocks (and, equal to them, the observation-noise blocks);
// 4 marks an absent block.
struct ekf_err_meas_vec {
    std::uint8_t pos_arm1_veh = 4;
    std::uint8_t vel_arm1_veh = 4;
    std::uint8_t pos_arm2_veh = 4;
    std::uint8_t vel_arm2_veh = 4;
};
using ekf_err_obs_noise_vec = ekf_err_meas_vec;

inline constexpr std::uint8_t absent_state_block = 7;
inline constexpr std::uint8_t absent_meas_block = 4;

// Positions in block_enabled and correct_block (table order of the state blocks).
enum AntCalStateBlock : int {
    block_pos = 0,
    block_vel = 1,
    block_att = 2,
    block_acc_bias = 3,
    block_gyr_bias = 4,
    block_arm1 = 5,
    block_arm2 = 6,
};
// Positions in meas_enabled.
enum AntCalMeasBlock : int { meas_pos1 = 0, meas_vel1 = 1, meas_pos2 = 2, meas_vel2 = 3 };

// Built-in configuration; nothing changes it.
struct AntCalEkfConfig {
    static constexpr double earth_refresh_dist2 = 1000000.0;  // m^2
    static constexpr double init_duration = 30.0;             // s
    static constexpr double init_rest_speed_max = 0.5;        // m/s
    static constexpr double init_accel_var_max = 0.0025;      // g^2
    static constexpr double heading_speed_min = 2.0;          // m/s
    static constexpr double gnss_vel_accuracy_max = 0.5;      // m/s
    static constexpr double init_pos_sigma_max = 2.5;         // m
    static constexpr double pn_acc_sigma = 0.1;
    static constexpr double pn_gyr_sigma = 0.000128;
    static constexpr double accel_noise_density = 3.8416e-08;
    static constexpr double gyro_noise_density = 1.7995e-09;
    static constexpr double arm_baseline_max = arm_limits::kBaselineMax_m;
    static constexpr double arm_length_max = arm_limits::kLengthMax_m;
    static constexpr double accel_bias_clamp = 0.098;     // m/s^2
    static constexpr double gyro_bias_clamp = 0.0017453;  // rad/s
};

class AntCalEkf {
  public:
    AntCalEkf() = default;
    ~AntCalEkf();
    AntCalEkf(const AntCalEkf&) = delete;
    AntCalEkf& operator=(const AntCalEkf&) = delete;

    // Blocks, indices and the work space, the structural part of the filter's initialisation:
    // state blocks from block_enabled, measurement and observation blocks per receiver in use
    // from meas_enabled. False when the work space cannot be allocated.
    bool filter_init_structure();
    // Frees the work space.
    void cleanup();

    // IMU-rate step on minor-ring slot `slot`: propagates its state. A slot whose interval is not
    // positive is left as inherited and counted in skipped_minor_cycles. Returns whether an
    // epoch is pending (epoch_time >= next_epoch_time).
    bool filter_minor(std::uint64_t slot);

    // The epoch cycle. filter_major: covariance propagation, measurement, gain and updated
    // covariance; false when the epoch cannot be updated (a receiver without a measurable
    // sample, or an innovation covariance that is singular or not finite), leaving x and the
    // state and carrying P on as propagated over the epoch.
    // Slots: the minor cycle that closes the epoch and each receiver's sample for it.
    bool filter_major(std::uint64_t epoch_slot, std::uint64_t gnss1_slot, std::uint64_t gnss2_slot);
    // An epoch that closes without a measurement: P is propagated over it and carried on.
    void filter_coast(std::uint64_t epoch_slot);
    bool filter_update_state_jac(std::uint64_t epoch_slot);
    bool filter_update_meas_jac(std::uint64_t epoch_slot, std::uint64_t gnss1_slot,
                                std::uint64_t gnss2_slot);
    bool filter_update_meas_jac_arm(std::uint8_t arm_block, std::uint8_t pos_meas_block,
                                    std::uint8_t vel_meas_block, std::uint8_t pos_obs_block,
                                    std::uint8_t vel_obs_block, const AntCalSampleTime& meas_time,
                                    const AntCalIntegral::Body& body_g,
                                    const ekf_err_ins_meas_t& ins_g,
                                    const AntCalSampleTime& epoch_time_entry,
                                    const AntCalIntegral::Body& body_e,
                                    const ekf_err_ins_meas_t& ins_e, const AntCalSampleGNSS& sample,
                                    const double gravity[3], const AntCalState::LeverArm& arm);
    // Feeds the update back into minor cycle `slot`, applies the bias and lever-arm limits and
    // refreshes current_nav and results.
    void filter_apply_correction(std::uint64_t slot);

    // Whether the estimate can still be trusted: the state of minor cycle `slot` and P are
    // finite and P is positive definite. A filter that fails this has diverged; nothing it
    // gives afterwards is a result.
    bool estimate_sound(std::uint64_t slot);
    // Raises each variance of P to its block's floor: a prior sigma of zero (or one that
    // rounding drives to zero) would leave P singular, and the filter could not tell a sound
    // covariance from a broken one.
    void floor_state_covariance();

    // --- accessors (block arguments are index bytes; an index at or above its count makes the
    // member do nothing and return false or null; element arguments outside the matrix too).
    // 3x3 arrays go both ways column by column: array element k is row k mod 3, column k div 3
    // of the block. ---
    ANTCAL_EKF_API bool ekf_err_set_state_jacobian_id3(std::uint8_t row, std::uint8_t col);
    ANTCAL_EKF_API bool ekf_err_set_state_jacobian_diag3(std::uint8_t row, std::uint8_t col,
                                                         double d);
    ANTCAL_EKF_API bool ekf_err_set_state_jacobian_cross3(std::uint8_t row, std::uint8_t col,
                                                          const double v[3]);
    ANTCAL_EKF_API bool ekf_err_set_state_jacobian_crossPlusId3(std::uint8_t row, std::uint8_t col,
                                                                const double v[3]);
    ANTCAL_EKF_API bool ekf_err_set_state_jacobian_mat3(std::uint8_t row, std::uint8_t col,
                                                        const double m[9]);
    ANTCAL_EKF_API bool ekf_err_set_state_jacobian_elem(std::uint8_t row, std::uint8_t col,
                                                        double value);

    ANTCAL_EKF_API bool ekf_err_set_process_noise_jacobian_id3(std::uint8_t state,
                                                               std::uint8_t proc);
    ANTCAL_EKF_API bool ekf_err_set_process_noise_jacobian_diag3(std::uint8_t state,
                                                                 std::uint8_t proc, double d);
    ANTCAL_EKF_API bool ekf_err_set_process_noise_jacobian_mat3(std::uint8_t state,
                                                                std::uint8_t proc,
                                                                const double m[9]);
    ANTCAL_EKF_API bool ekf_err_set_process_noise_jacobian_elem(std::uint8_t row, std::uint8_t col,
                                                                double value);

    ANTCAL_EKF_API bool ekf_err_set_measurement_jacobian_id3(std::uint8_t meas, std::uint8_t state);
    ANTCAL_EKF_API bool ekf_err_set_measurement_jacobian_diag3(std::uint8_t meas,
                                                               std::uint8_t state, double d);
    ANTCAL_EKF_API bool ekf_err_set_measurement_jacobian_cross3(std::uint8_t meas,
                                                                std::uint8_t state,
                                                                const double v[3]);
    ANTCAL_EKF_API bool ekf_err_set_measurement_jacobian_crossPlusId3(std::uint8_t meas,
                                                                      std::uint8_t state,
                                                                      const double v[3]);
    ANTCAL_EKF_API bool ekf_err_set_measurement_jacobian_mat3(std::uint8_t meas, std::uint8_t state,
                                                              const double m[9]);
    ANTCAL_EKF_API bool ekf_err_set_measurement_jacobian_elem(std::uint8_t row, std::uint8_t col,
                                                              double value);

    ANTCAL_EKF_API bool ekf_err_set_state_covariance_diag3_sigma3(std::uint8_t block,
                                                                  const double sigma[3]);
    ANTCAL_EKF_API bool ekf_err_set_state_covariance_diag3_sigma(std::uint8_t block, double sigma);
    ANTCAL_EKF_API bool ekf_err_set_state_covariance_elem_sigma(std::uint32_t elem, double sigma);
    ANTCAL_EKF_API double ekf_err_get_state_covariance_elem(std::uint32_t i, std::uint32_t j) const;
    ANTCAL_EKF_API double ekf_err_get_state_covariance_elem_sigma(std::uint32_t elem) const;
    ANTCAL_EKF_API double* ekf_err_get_state_covariance_diag3_sigma3(std::uint8_t block,
                                                                     double out[3]) const;
    ANTCAL_EKF_API double (*ekf_err_get_state_covariance_mat3(std::uint8_t a, std::uint8_t b,
                                                              double out[3][3]) const)[3];

    ANTCAL_EKF_API bool ekf_err_set_process_noise_covariance_diag3(std::uint8_t block,
                                                                   double value);
    ANTCAL_EKF_API bool ekf_err_set_process_noise_covariance_diag3_sigma(std::uint8_t block,
                                                                         double sigma);
    ANTCAL_EKF_API bool ekf_err_set_process_noise_covariance_diag(std::uint8_t block,
                                                                  const double values[3]);
    ANTCAL_EKF_API bool ekf_err_set_process_noise_covariance_elem(std::uint32_t elem, double value);
    ANTCAL_EKF_API bool ekf_err_set_process_noise_covariance_elem_sigma(std::uint32_t elem,
                                                                        double sigma);

    ANTCAL_EKF_API bool ekf_err_set_observation_noise_covariance_diag3_sigma(std::uint8_t block,
                                                                             double sigma);
    ANTCAL_EKF_API bool ekf_err_set_observation_noise_covariance_elem_sigma(std::uint32_t elem,
                                                                            double sigma);
    ANTCAL_EKF_API double* ekf_err_get_obs_noise_covariance_diag3_sigma3(std::uint8_t block,
                                                                         double out[3]) const;
    ANTCAL_EKF_API double ekf_err_get_obs_noise_covariance_elem_sigma(std::uint32_t elem) const;
    ANTCAL_EKF_API double* ekf_err_get_meas_covariance_diag3_sigma3(std::uint8_t block,
                                                                    double out[3]) const;
    ANTCAL_EKF_API double ekf_err_get_meas_covariance_elem_sigma(std::uint32_t elem) const;

    ANTCAL_EKF_API bool ekf_err_set_meas_model_vec(std::uint8_t block, const double values[3]);
    ANTCAL_EKF_API bool ekf_err_set_meas_obs_vec(std::uint8_t block, const double values[3]);
    ANTCAL_EKF_API double* ekf_err_get_meas_model_vec(std::uint8_t block, double out[3]) const;
    ANTCAL_EKF_API double* ekf_err_get_meas_obs_vec(std::uint8_t block, double out[3]) const;
    ANTCAL_EKF_API double* ekf_err_get_residual_vec(std::uint8_t block, double out[3]) const;
    ANTCAL_EKF_API bool ekf_err_set_state_vec(std::uint8_t block, const double values[3]);
    ANTCAL_EKF_API double* ekf_err_get_state_vec(std::uint8_t block, double out[3]) const;
    ANTCAL_EKF_API void ekf_err_zero_state();

    // --- members ---
    ekf_err_workspace_t ekf_workspace;
    std::uint8_t block_enabled[7] = {1, 1, 1, 1, 1, 1, 1};
    std::uint8_t meas_enabled[4] = {1, 1, 1, 1};
    std::uint8_t gnss1_used = 0;
    std::uint8_t gnss2_used = 0;
    double epoch_period = 0.5;
    double next_epoch_time = 0.0;
    double start_time = 0.0;
    double epoch_time = 0.0;
    double prev_epoch_time = 0.0;
    double gnss1_meas_time = 0.0;
    double gnss2_meas_time = 0.0;
    std::uint64_t epoch_minor_index = 0;
    std::uint64_t gnss1_epoch_index = 0;
    std::uint64_t gnss2_epoch_index = 0;
    std::uint8_t gnss1_requested = 0;
    std::uint8_t gnss2_requested = 0;
    AntCalNavState initial_nav;
    AntCalNavState current_nav;
    AntCalPriors priors;
    AntCalPriors results;
    AntCalEarthModel earth;
    std::uint8_t correct_block[7] = {1, 1, 1, 1, 1, 1, 1};
    ekf_err_state_vec state_block_index;
    std::uint8_t state_block_count = 0;
    ekf_err_proc_noise_vec proc_block_index;
    std::uint8_t proc_block_count = 0;
    ekf_err_meas_vec meas_block_index;
    std::uint8_t meas_block_count = 0;
    ekf_err_obs_noise_vec obs_block_index;
    std::uint8_t obs_block_count = 0;

    // The engine's sample buffer; set before the first minor cycle.
    AntCalBuffer* buffer = nullptr;

    // Minor cycles left unpropagated because their interval was zero, negative or not finite.
    std::uint64_t skipped_minor_cycles = 0;
    // The limits that scaled the arms at the last correction (arm_limits::kHit* bits).
    std::uint8_t arm_limits_hit = 0;
    // Epochs refused for a singular or non-finite innovation covariance (or a non-finite update).
    std::uint64_t refused_updates = 0;

  private:
    // Measurement, gain and updated covariance from P-; false when the epoch cannot be updated.
    bool filter_update(std::uint64_t epoch_slot, std::uint64_t gnss1_slot,
                       std::uint64_t gnss2_slot);
    // P- = Phi P Phi^T + G Q G^T, symmetrised.
    void propagate_covariance();
    // P = P-, floored: the epoch closed without an update.
    void carry_propagated_covariance();
    // P+ in Joseph's form from P-, K, H and R_obs, symmetrised and floored.
    void update_covariance_joseph();
    // Raises each diagonal element of a state covariance to its block's floor.
    void floor_covariance_diagonal(ekf_err_mat_t& p) const;

    // Index byte of a state block by its table position; 7 when absent.
    std::uint8_t state_index(int table_position) const;
    bool state_ok(std::uint8_t b) const { return b < state_block_count; }
    bool proc_ok(std::uint8_t b) const { return b < proc_block_count; }
    bool meas_ok(std::uint8_t b) const { return b < meas_block_count; }
    bool obs_ok(std::uint8_t b) const { return b < obs_block_count; }
};

}  // namespace AntCal
