// What keeps the calibration EKF's covariance sound over runs of any length, and the test that
// tells a diverged estimate from a usable one.

#include <cmath>

#include "antcal/ekf/calibration_ekf.h"
#include "antcal/ekf/covariance_floor.h"
#include "antcal/ekf/matrix_kernels.h"

namespace AntCal {

namespace {

bool finite(const double* v, int n) {
    for (int k = 0; k < n; ++k)
        if (!std::isfinite(v[k])) return false;
    return true;
}

bool state_finite(const AntCalState& s) {
    return finite(s.pos, 3) && finite(s.vel, 3) && finite(s.att, 9) && finite(s.accel_bias, 3) &&
           finite(s.gyro_bias, 3) && finite(s.arm1.arm, 3) && finite(s.arm2.arm, 3);
}

}  // namespace

void AntCalEkf::floor_covariance_diagonal(ekf_err_mat_t& p) const {
    for (int k = 0; k < 7; ++k) {
        const std::uint8_t b = state_index(k);
        if (b >= state_block_count) continue;
        const double sigma = covariance_floor::kSigmaByTableEntry[k];
        const double floor = sigma * sigma;
        for (std::uint32_t i = 3u * b; i < 3u * b + 3u; ++i)
            if (p.at(i, i) < floor) p.at(i, i) = floor;
    }
}

void AntCalEkf::floor_state_covariance() {
    if (ekf_workspace.block != nullptr) floor_covariance_diagonal(ekf_workspace.P);
}

bool AntCalEkf::estimate_sound(std::uint64_t slot) {
    ekf_err_workspace_t& w = ekf_workspace;
    if (w.block == nullptr || buffer == nullptr) return false;
    if (!state_finite(buffer->minor.samples[slot].state)) return false;
    // The update's n x n scratch is free between epochs.
    return ekf_mat_is_positive_definite(w.P, w.P_PhiT);
}

}  // namespace AntCal
