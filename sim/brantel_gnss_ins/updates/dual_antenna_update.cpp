/*
 * Measures heading from the carrier-phase differences between two antennas. The valid records of a
 * set become the rows of one factor: each compares its phase with the antenna baseline, turned to
 * local axes and projected on the line of sight, and is tied to yaw and to the offsets of tracked
 * antennas. A separate heading fit from the same rows is kept for the receiver agreement, but only
 * once the filter has accepted the update.
 */
#include "sim/brantel_gnss_ins/updates/dual_antenna_update.h"

#include <array>
#include <cstddef>

#include "sim/brantel_gnss_ins/aiding/aiding_geometry.h"
#include "sim/brantel_gnss_ins/aiding/aiding_update.h"
#include "sim/monitors/antenna_heading_check.h"

namespace brantel_gnss_ins {
namespace {

constexpr std::uint8_t antenna_1 = 6;
constexpr std::uint8_t antenna_2 = 7;
constexpr std::size_t max_records = 10;
constexpr std::size_t max_columns = 9;  // two tilts, yaw, two antennas' offsets

void add_offset_keys(const NavFilterOrvaneGnssIns& filter, std::uint8_t source,
                     std::array<VariableKey, max_columns>& columns, std::size_t& count) {
    for (int j = 0; j < 3; ++j) {
        // Offsets lie three to a source, counted from source 1: antenna 6 takes indices 15 to 17
        // and antenna 7 takes 18 to 20.
        columns[count++] = aiding_key(filter, VariableType::FrameOffset, 3 * (source - 1) + j);
    }
}

}  // namespace

Vector3 rotate_with_jacobians(const Quaternion& q, const Vector3& x, Matrix3* attitude_jacobian,
                              Matrix3* rotation) {
    const Matrix3 r_q = quaternion_to_dcm(q);
    const Vector3 r = r_q * x;
    // A small local rotation θ moves r by θ × r, which equals −[r]× θ; hence the minus sign.
    if (attitude_jacobian != nullptr) *attitude_jacobian = -skew_matrix(r);
    if (rotation != nullptr) *rotation = r_q;
    return r;
}

void dual_antenna_update(NavFilterOrvaneGnssIns& filter, const DualAntennaSet& set) {
    const bool monitor_only = filter.epoch_settings.dual_antenna_enabled == 0;

    std::array<const DeltaRangeRecord*, max_records> records{};
    std::size_t n = 0;
    // Invalid records take no slot, and valid ones beyond the tenth are left out, which keeps the
    // fixed arrays below within bounds.
    for (std::size_t i = 0; i < set.records.size() && n < max_records; ++i) {
        if (set.records.at(i).value.valid) records[n++] = &set.records.at(i);
    }
    if (n == 0) return;
    // The first valid record stands for the whole set: it gives the summary its entry, the update
    // its source and the attitude its time.
    const DeltaRangeRecord& first = *records[0];

    const SummaryStart start = begin_aiding_summary(filter, first);
    start.entry->indicator |= measurement_enabled;

    const FilterSettings& settings = filter.epoch_settings;
    const bool track_1 = frame_tracking(settings, antenna_1);
    const bool track_2 = frame_tracking(settings, antenna_2);
    ensure_variables_of_type(filter, VariableType::Tilt);
    ensure_variables_of_type(filter, VariableType::Yaw);
    if (track_1) ensure_frame_variables(filter, VariableType::FrameOffset, antenna_1);
    if (track_2) ensure_frame_variables(filter, VariableType::FrameOffset, antenna_2);

    const NavState& state = filter.epoch_solution.state;
    const double time_s = static_cast<double>(state.time.ns) * 1e-9;
    // Copied before the update is completed, because `state` is a reference into the filter and
    // the agreement record at the end wants the sigma from before.
    const double yaw_sigma_before_rad = state.heading_sigma;
    const Vector3 baseline_body =
        aiding_frame_lever_arm(settings, filter.epoch_solution, antenna_1) -
        aiding_frame_lever_arm(settings, filter.epoch_solution, antenna_2);
    // All rows share this one attitude, carried from the epoch to the first record's time.
    const Quaternion q =
        attitude_local_at(state, filter.state_at_time(state.time, first.time)).value;
    Matrix3 rotation;
    const Vector3 r = rotate_with_jacobians(q, baseline_body, nullptr, &rotation);
    const Matrix3 rotation_t = transpose(rotation);

    std::array<VariableKey, max_columns> columns{};
    std::size_t count = 0;
    columns[count++] = aiding_key(filter, VariableType::Tilt, 0);
    columns[count++] = aiding_key(filter, VariableType::Tilt, 1);
    const VariableKey yaw = aiding_key(filter, VariableType::Yaw, 0);
    columns[count++] = yaw;
    // The start of each block depends on what is tracked: with both antennas the blocks begin at 3
    // and 6 and count ends at 9; with antenna 2 alone its block begins at 3 and count ends at 6.
    const std::size_t offsets_1 = count;
    if (track_1) add_offset_keys(filter, antenna_1, columns, count);
    const std::size_t offsets_2 = count;
    if (track_2) add_offset_keys(filter, antenna_2, columns, count);

    FactorBatch& batch = filter.batch;
    begin_factor(batch, n, std::span<const VariableKey>(columns.data(), count));
    std::array<double, max_records> residuals{};
    std::array<double, max_records> yaw_rows{};
    std::array<ResidualKey, max_records> row_keys{};
    for (std::size_t m = 0; m < n; ++m) {
        const PhaseDifference& d = records[m]->value;
        const Vector3& e = d.line_of_sight;
        const double k = d.scale_factor;
        // The phase of antenna 1 less that of antenna 2 shortens by the baseline from antenna 2
        // to antenna 1 along the line of sight.
        residuals[m] = d.value + k * dot(e, r);
        // Derivative of the predicted phase −k (e · r) for a turn about the down axis. With k = 5,
        // e = (0, 1, 0) and r = (1, 0, 0) the entry is −5: a turn of 0.01 rad moves r to about (1,
        // 0.01, 0) and the prediction to −0.05.
        yaw_rows[m] = k * (e[0] * r[1] - e[1] * r[0]);
        batch.column_entry(yaw, m) = yaw_rows[m];
        // Offsets are in body axes, so the line of sight is turned back to them. The signs below
        // differ because the baseline is antenna 1 minus antenna 2; an equal shift of both
        // cancels.
        const Vector3 offset_row = rotation_t * e * k;
        for (int j = 0; j < 3; ++j) {
            if (track_1) batch.column_entry(columns[offsets_1 + j], m) = -offset_row[j];
            if (track_2) batch.column_entry(columns[offsets_2 + j], m) = offset_row[j];
        }
        row_keys[m] = ResidualKey{records[m]->source_id,
                                  static_cast<std::uint8_t>(MeasurementType::DualAntenna),
                                  d.satellite_label};
    }
    set_residuals(batch, std::span<const double>(residuals.data(), n));
    const Navigation::AntennaHeadingFit fit =
        Navigation::fit_heading_error(time_s, yaw_rows, residuals, n);

    // Whitened already: unit weight, and the logged whitened error is the error itself.
    const std::array<double, max_records> unit_sigmas{1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    const std::array<VariableKey, 1> power{yaw};
    UpdateCompletion completion;
    completion.type = MeasurementType::DualAntenna;
    completion.source = first.source_id;
    completion.nominal_weight = 1.0;
    completion.monitor_only = monitor_only;
    completion.power_keys = power;
    completion.errors = std::span<const double>(residuals.data(), n);
    completion.sigmas = std::span<const double>(unit_sigmas.data(), n);
    completion.entry = start.entry;
    completion.row_keys = std::span<const ResidualKey>(row_keys.data(), n);
    const UpdateOutcome outcome = complete_update(filter, completion);
    // A monitored or refused update must not count as a heading measurement, so neither the
    // standing nor the antenna agreement changes.
    if (monitor_only || outcome.refused) return;
    filter.standing.heading_measured();
    filter.receiver_agreement.antennas.add(fit, yaw_sigma_before_rad);
}

}  // namespace brantel_gnss_ins
