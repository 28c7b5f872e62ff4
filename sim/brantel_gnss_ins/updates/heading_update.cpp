/*
 * Builds a one-row factor from an external heading sample. The update opens the summary entry
 * first, so a sample that is turned away still leaves its mark there, and only then creates the
 * variables and begins the row. The yaw predicted at the sample time gives the residual, and the
 * model's bias derivative fills the columns beside Yaw.
 */
#include "sim/brantel_gnss_ins/updates/heading_update.h"

#include <array>
#include <cmath>
#include <numbers>

#include "sim/brantel_gnss_ins/aiding/aiding_geometry.h"
#include "sim/brantel_gnss_ins/aiding/aiding_update.h"

namespace brantel_gnss_ins {

ExternalHeadingModel external_heading_model(const NavState& state, const DeltaState& delta) {
    const Quaternion q = attitude_local_at(state, delta).value;
    ExternalHeadingModel model;
    // Yaw taken straight from the quaternion: a level 90° turn has w = z = 0.7071, which gives
    // atan2(1, 0) = π/2.
    model.predicted_heading =
        std::atan2(2.0 * (q.w * q.z + q.x * q.y), 1.0 - 2.0 * (q.y * q.y + q.z * q.z));
    // The bias is carried into the heading with the epoch attitude, not the one at the sample.
    const Matrix3 g =
        -(quaternion_to_dcm(attitude_local(state).value) * delta.mean_rotation) * delta.duration;
    model.gyro_bias = Vector3{g(2, 0), g(2, 1), g(2, 2)};
    return model;
}

double heading_residual(double measured, double predicted) {
    const double difference = measured - predicted;
    // One turn is enough while both headings lie within ±π. Measured 3.1 against predicted −3.1
    // differs by 6.2 and comes back as about −0.083.
    if (difference > std::numbers::pi) return difference - 2.0 * std::numbers::pi;
    if (difference < -std::numbers::pi) return difference + 2.0 * std::numbers::pi;
    return difference;
}

void external_heading_update(NavFilterOrvaneGnssIns& filter, const HeadingSample& sample) {
    const bool monitor_only = filter.epoch_settings.external_heading_enabled == 0;
    const SummaryStart start = begin_aiding_summary(filter, sample);
    start.entry->indicator |= measurement_enabled;
    const double sigma = sample.value.sigma;
    // Written as a negated comparison so that a NaN sigma is turned away along with zero and
    // negative ones; sigma is a divisor below.
    if (!passes_gate(filter, sample.value.valid, sample.time) || !(sigma > 0.0)) return;

    const std::array<VariableKey, 4> columns = ensure_yaw_and_gyro_bias(filter);
    const std::span<const VariableKey> yaw(columns.data(), 1);
    FactorBatch& batch = filter.batch;
    begin_factor(batch, 1, columns);

    const NavState& state = filter.epoch_solution.state;
    const ExternalHeadingModel model =
        external_heading_model(state, filter.state_at_time(state.time, sample.time));
    const std::array<double, 1> residual{
        heading_residual(sample.value.heading, model.predicted_heading)};
    set_residuals(batch, residual);
    batch.column_entry(columns[0], 0) = 1.0;
    for (int j = 0; j < 3; ++j) batch.column_entry(columns[1 + j], 0) = model.gyro_bias[j];

    // The residual record holds the wrapped error: the unwrapped one would log a 2° miss across
    // north as 358°.
    const std::array<double, 1> sigmas{sigma};
    complete_update(filter, {.type = MeasurementType::ExternalHeading,
                             .source = sample.source_id,
                             .nominal_weight = 1.0 / sigma,
                             .monitor_only = monitor_only,
                             .power_keys = yaw,
                             .errors = residual,
                             .sigmas = sigmas,
                             .entry = start.entry});
}

}  // namespace brantel_gnss_ins
