/*
 * Uses the measured body field as a heading reference: seen in the body frame, the magnetic-east
 * direction should be at right angles to it. The update settles the declination first, because a
 * missing field model must end it before any variable or factor is made. It then carries the epoch
 * attitude to the sample time, forms the residual and Yaw coefficient, whitens the row and
 * completes it.
 */
#include "sim/brantel_gnss_ins/updates/magnetometer_update.h"

#include <array>
#include <cmath>

#include "sim/brantel_gnss_ins/aiding/aiding_geometry.h"
#include "sim/brantel_gnss_ins/aiding/aiding_update.h"

namespace brantel_gnss_ins {

namespace {

constexpr std::uint8_t declination_from_model = 2;
constexpr std::uint8_t declination_manual = 3;

}  // namespace

// A declination of 0 gives (0, 1, 0), plain local east; 0.1 rad turns it to about (−0.0998, 0.995,
// 0).
Vector3 magnetic_east(double declination) {
    return Vector3{-std::sin(declination), std::cos(declination), 0.0};
}

MagnetometerModel magnetometer_model(const NavState& state, const DeltaState& delta,
                                     const Vector3& direction_local) {
    const Quaternion q = attitude_local_at(state, delta).value;
    MagnetometerModel model;
    model.east_in_body = rotate_by_conjugate(q, direction_local);
    model.attitude = transpose(quaternion_to_dcm(q)) * skew_matrix(direction_local);
    model.gyro_bias = Vector3(0.0);
    return model;
}

MagnetometerRow magnetometer_row(const MagnetometerModel& model, const Vector3& measured) {
    MagnetometerRow row;
    // With the heading right the field has no component along magnetic east.
    row.residual = -dot(model.east_in_body, measured);
    // Column 2 answers to a rotation about the local vertical. For a level body facing north with
    // zero declination the coefficient is m[0], so a weaker horizontal field says less about yaw.
    for (int j = 0; j < 3; ++j) row.yaw += model.attitude(j, 2) * measured[j];
    return row;
}

void magnetometer_update(NavFilterOrvaneGnssIns& filter, const MagnetometerSample& sample) {
    const FilterSettings& settings = filter.epoch_settings;
    const bool monitor_only = sample.source_id == 0 ? settings.magnetometer_enabled == 0
                                                    : settings.aiding_magnetometer_enabled == 0;
    const SummaryStart start = begin_aiding_summary(filter, sample);
    start.entry->indicator |= measurement_enabled;
    if (!passes_gate(filter, sample.value.valid, sample.time)) return;

    // Any source setting other than the two handled below keeps zero, which makes the reference
    // direction local east.
    double declination = 0.0;
    if (settings.declination_source == declination_manual) {
        declination = settings.manual_declination;
    } else if (settings.declination_source == declination_from_model) {
        const auto& field = filter.magnetic_model.field;
        if (!field.valid) {
            start.entry->indicator |= measurement_configuration_error;
            return;
        }
        // Angle of the model field's horizontal part from the first local axis: components 0.2 and
        // 0.02 give about 0.0997 rad.
        declination = std::atan2(field.value[1], field.value[0]);
    }

    const std::array<VariableKey, 4> columns = ensure_yaw_and_gyro_bias(filter);
    const std::span<const VariableKey> yaw(columns.data(), 1);
    FactorBatch& batch = filter.batch;
    begin_factor(batch, 1, columns);

    const NavState& state = filter.epoch_solution.state;
    const MagnetometerModel model = magnetometer_model(
        state, filter.state_at_time(state.time, sample.time), magnetic_east(declination));
    const MagnetometerRow row = magnetometer_row(model, sample.value.value);
    const std::array<double, 1> residual{row.residual};
    set_residuals(batch, residual);
    batch.column_entry(columns[0], 0) = row.yaw;
    for (int j = 0; j < 3; ++j) batch.column_entry(columns[1 + j], 0) = model.gyro_bias[j];
    // Only the first sigma component weighs the row.
    const std::array<double, 1> sigmas{sample.value.sigma[0]};
    // Whitening comes after the residual and all four columns are in, so that they are scaled
    // together. The local residual array is const and still holds the unscaled error for the
    // completion.
    batch.whiten_rows(sigmas);

    complete_update(filter, {.type = MeasurementType::Magnetometer,
                             .source = sample.source_id,
                             .monitor_only = monitor_only,
                             .power_keys = yaw,
                             .errors = residual,
                             .sigmas = sigmas,
                             .entry = start.entry});
}

}  // namespace brantel_gnss_ins
