/*
 * Pulls the estimated mounting errors of the aiding frames weakly towards zero, with one small
 * factor per error-tracked frame. Rows for the variables the estimator holds are collected first,
 * since the shared filter.batch needs its row count before entries are written. The batch is
 * cleared for each frame, so nothing may be left in it by a caller.
 */
#include "sim/brantel_gnss_ins/updates/frame_error_constraints.h"

#include <array>

#include "sim/brantel_gnss_ins/aiding/aiding_geometry.h"
#include "sim/brantel_gnss_ins/aiding/aiding_update.h"

namespace brantel_gnss_ins {

namespace {

constexpr double offset_sigma_m = 0.05;
constexpr double rotation_sigma_rad = 0.1;

struct ConstraintRow {
    VariableKey key;
    double coefficient = 0.0;
    double residual = 0.0;
};

}  // namespace

void frame_error_constraints(NavFilterOrvaneGnssIns& filter) {
    for (int frame = 1; frame <= 10; ++frame) {
        if (filter.epoch_settings.aiding_frames[frame - 1].error_tracking == 0) continue;
        const FramePose& pose = filter.epoch_solution.frame_poses[frame - 1];
        const Vector3 rotation = rotation_vector(pose.rotation);

        std::array<ConstraintRow, 6> rows{};
        std::size_t count = 0;
        for (int j = 0; j < 6; ++j) {
            const bool offset = j < 3;
            // Offsets and rotations are numbered separately, three per frame: frame 2 with j = 4
            // gives FrameRotation index 3 + 1 = 4.
            const VariableKey key =
                aiding_key(filter, offset ? VariableType::FrameOffset : VariableType::FrameRotation,
                           3 * (frame - 1) + j % 3);
            if (!filter.estimator.has_variable(key)) continue;
            const double sigma = offset ? offset_sigma_m : rotation_sigma_rad;
            const double value = offset ? pose.translation[j] : rotation[j - 3];
            // Already divided by sigma: an offset of 0.10 m gives coefficient 20 and residual -2.
            rows[count++] = ConstraintRow{key, 1.0 / sigma, -value / sigma};
        }
        if (count == 0) continue;

        FactorBatch& batch = filter.batch;
        batch.clear();
        batch.set_row_count(count);
        for (std::size_t r = 0; r < count; ++r) {
            batch.add_column(rows[r].key);
            batch.column_entry(rows[r].key, r) = rows[r].coefficient;
            batch.right_hand_side_entry(r) = rows[r].residual;
        }
        filter.estimator.add_factor(batch, 1.0);
    }
}

}  // namespace brantel_gnss_ins
