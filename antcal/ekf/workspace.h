#pragma once
// The calibration EKF's work space: every matrix of the filter in one zeroed allocation, made
// once per run when the block structure is known and freed when the run ends.

#include <cstddef>
#include <cstdint>

#include "antcal/ekf/matrix_kernels.h"

namespace AntCal {

struct ekf_err_workspace_t {
    std::uint32_t n_state = 0;
    std::uint32_t n_proc = 0;
    std::uint32_t n_spare = 0;
    std::uint32_t n_meas = 0;
    std::uint32_t n_obs = 0;

    ekf_err_mat_t x;            // error state of the last update
    ekf_err_mat_t z_last;       // copy of z made by the correction
    ekf_err_mat_t spare_state;  // not read
    ekf_err_mat_t spare_obs;    // not read
    ekf_err_mat_t spare_proc;   // not read
    ekf_err_mat_t P;
    ekf_err_mat_t Q;
    ekf_err_mat_t R_obs;
    ekf_err_mat_t S;
    ekf_err_mat_t K;
    ekf_err_mat_t Phi;
    ekf_err_mat_t G;
    ekf_err_mat_t H;
    ekf_err_mat_t spare_meas_obs;  // not read; identity when square
    ekf_err_mat_t x_pred;
    ekf_err_mat_t P_pred;
    ekf_err_mat_t h;
    ekf_err_mat_t dx;
    ekf_err_mat_t P_upd;
    ekf_err_mat_t z;
    ekf_err_mat_t P_PhiT;    // scratch P Phi^T, later I - K H
    ekf_err_mat_t Ppred_HT;  // scratch P- H^T
    ekf_err_mat_t S_inv;
    ekf_err_mat_t GQGT_eeT;         // scratch G Q G^T, then the update's products, later e e^T
    ekf_err_mat_t K2;               // scratch K R_obs
    ekf_err_mat_t W;                // work matrix of the inversion
    ekf_err_mat_t GQ;               // scratch
    ekf_err_mat_t spare_meas_obs2;  // not read
    ekf_err_mat_t e;                // excess removed by the limits
    ekf_err_mat_t r;                // residual z - h

    // The one allocation; null when the work space is not built.
    double* block = nullptr;
    std::size_t block_elements = 0;
};

// Number of doubles in the block for the given sizes.
std::size_t ekf_workspace_elements(std::uint32_t n_state, std::uint32_t n_meas,
                                   std::uint32_t n_spare, std::uint32_t n_proc,
                                   std::uint32_t n_obs);

// Builds the work space (freeing a previous one first). False when the allocation fails; the
// work space is then empty and unusable.
bool ekf_workspace_init(ekf_err_workspace_t& ws, std::uint32_t n_state, std::uint32_t n_meas,
                        std::uint32_t n_spare, std::uint32_t n_proc, std::uint32_t n_obs);

// Frees the block and clears every descriptor and size.
void ekf_workspace_free(ekf_err_workspace_t& ws);

}  // namespace AntCal
