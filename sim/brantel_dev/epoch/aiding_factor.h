#pragma once

#include <array>
#include <cmath>
#include <cstdint>

#include "sim/brantel_dev/epoch/aiding_summary.h"
#include "sim/brantel_dev/epoch/epoch_terms.h"
#include "sim/brantel_dev/filter/nav_filter.h"
#include "sim/navigation/absorbing_square_root_filter.h"

// The steps every aiding factor of the epoch shares: its columns from 3 × 3 blocks, its
// whitening by the sample sigmas and its add.
namespace brantel_dev::aiding {

template <std::size_t K>
using Batch3 = Navigation::TimedFactorBatch<3, K>;

template <std::size_t K>
void append_block(Batch3<K>& batch, const Navigation::Matrix3& block, VariableType type,
                  int first_index, std::int64_t t0, int count = 3, bool flagged = false) {
    for (int j = 0; j < count; ++j) {
        batch.append(epoch_key(type, first_index + j, t0), {block(0, j), block(1, j), block(2, j)},
                     flagged);
    }
}

// Tilt columns from block columns 0 and 1, the yaw column from column 2; only when both kinds
// exist.
template <std::size_t K>
void append_attitude(const BrantelNavFilter& f, Batch3<K>& batch, const Navigation::Matrix3& block,
                     std::int64_t t0) {
    if (!f.variable_exists(VariableType::Tilt) || !f.variable_exists(VariableType::Yaw)) return;
    append_block(batch, block, VariableType::Tilt, 0, t0, 2);
    batch.append(epoch_key(VariableType::Yaw, 0, t0), {block(0, 2), block(1, 2), block(2, 2)});
}

// Columns of a per-axis kind (biases, frame errors) for the axes whose variable is in the
// estimator at t0; a factor creates none of these.
template <std::size_t K>
void append_present(const BrantelNavFilter& f, Batch3<K>& batch, const Navigation::Matrix3& block,
                    VariableType type, int first_index, std::int64_t t0) {
    for (int j = 0; j < 3; ++j) {
        const auto key = epoch_key(type, first_index + j, t0);
        if (f.estimator.has_variable(key))
            batch.append(key, {block(0, j), block(1, j), block(2, j)});
    }
}

template <std::size_t K>
void whiten_and_add(BrantelNavFilter& f, Batch3<K>& batch, const RobustThreshold& robust,
                    const Vector3& sigma, AidingSummaryEntry& entry) {
    batch.outlier_threshold = robust.a;
    batch.outlier_threshold_2 = robust.b;
    batch.deweight_power = robust.power;
    for (std::size_t r = 0; r < 3; ++r) {
        const double s = sigma[static_cast<int>(r)];
        const double w = s > 0 ? 1.0 / s : 0.0;
        if (s > 0) entry.indicator |= indicator::used;
        batch.residual[r] *= w;
        for (std::size_t c = 0; c < batch.column_count; ++c) batch.column(c)[r] *= w;
    }
    const double norm =
        std::sqrt(batch.residual[0] * batch.residual[0] + batch.residual[1] * batch.residual[1] +
                  batch.residual[2] * batch.residual[2]);
    if (norm > 3.0) entry.indicator |= indicator::residual_high_warning;
    f.estimator.add_factor(batch);
}

// The lever arm and rotation of the sample's frame: configured pose plus estimated error. A
// source that names no aiding frame has neither: no lever arm, the identity rotation.
struct SampleFrame {
    Vector3 lever_arm = Vector3(0);
    Vector3 configured_lever_arm = Vector3(0);
    Navigation::Quaternion rotation;
};

SampleFrame sample_frame(const BrantelNavFilter& f, std::uint8_t id);

// 0.5 × (R(strapdown attitude) + R_t): the body-to-local rotation between the sample and the
// epoch end.
Navigation::Matrix3 mean_rotation_at(const BrantelNavFilter& f,
                                     const Navigation::Quaternion& attitude_t);

// The one-row factors: whitened by the sample sigma (a non-positive sigma leaves the row
// empty), the residual test, the add.
template <std::size_t K>
void whiten_and_add_row(BrantelNavFilter& f, Navigation::TimedFactorBatch<1, K>& batch,
                        double sigma, AidingSummaryEntry& entry) {
    const double w = sigma > 0 ? 1.0 / sigma : 0.0;
    if (sigma > 0) entry.indicator |= indicator::used;
    batch.residual[0] *= w;
    for (std::size_t c = 0; c < batch.column_count; ++c) batch.column(c)[0] *= w;
    if (norm1(batch.residual[0]) > 3.0) entry.indicator |= indicator::residual_high_warning;
    f.estimator.add_factor(batch);
}

}  // namespace brantel_dev::aiding
