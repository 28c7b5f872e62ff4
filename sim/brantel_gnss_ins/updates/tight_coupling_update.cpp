/*
 * Turns carrier-phase differences and the receiver's reported clock drift into single-row factors.
 * For a set of phase differences, the first record fixes the interval, and the antenna motion and
 * attitude matrices over it are computed once from the strapdown history. Each usable satellite
 * then projects that shared motion on its line of sight, adds the clock term and completes its own
 * row under one common summary entry. The clock drift update is a separate direct observation,
 * which is only monitored while tight coupling is active.
 */
#include "sim/brantel_gnss_ins/updates/tight_coupling_update.h"

#include <array>
#include <cmath>
#include <cstddef>

#include "sim/brantel_gnss_ins/aiding/aiding_geometry.h"
#include "sim/brantel_gnss_ins/aiding/aiding_update.h"
#include "sim/brantel_gnss_ins/updates/gnss_velocity_update.h"

namespace brantel_gnss_ins {
namespace {

constexpr double speed_of_light_m_per_s = 299792458.0;

// Seconds of an interval in ns, whole seconds and remainder apart so that long intervals keep
// their nanoseconds.
double interval_s(std::int64_t interval_ns) {
    // Division and remainder both truncate toward zero, so the two parts share a sign: −1 500 000
    // 000 ns gives −0.5 and −1, in sum −1.5 s.
    return static_cast<double>(interval_ns % 1'000'000'000) * 1e-9 +
           static_cast<double>(interval_ns / 1'000'000'000);
}

// What every satellite of a set shares: the antenna's displacement over the first record's
// interval and the attitude matrices of its Jacobians.
struct IntervalGeometry {
    Vector3 displacement_local;  // D_L, m, local level
    Vector3 lever_arm_motion;    // d_L, m, local level
    // Zero when the attitude is the same at both ends; the lever-arm offset columns then vanish,
    // since motion without turning does not reveal the offset.
    Matrix3 attitude_change;     // ΔC = C₁ − C₀
    Matrix3 mean_attitude;       // ½(C₁ + C₀)
};

IntervalGeometry interval_geometry(const NavFilterOrvaneGnssIns& filter, std::uint8_t source,
                                   const Timestamp& t1, const Timestamp& t0) {
    const NavState& state = filter.epoch_solution.state;
    // Both ends are carried from the same epoch state, so the epoch position is common to them and
    // drops out of the difference. This is why the rows need no Position column.
    const DeltaState d1 = filter.state_at_time(state.time, t1);
    const DeltaState d0 = filter.state_at_time(state.time, t0);
    const Vector3 position_change =
        extrapolate_position(state, d1).value - extrapolate_position(state, d0).value;
    const Vector3 lever_arm =
        aiding_frame_lever_arm(filter.epoch_settings, filter.epoch_solution, source);

    IntervalGeometry g;
    g.lever_arm_motion = quaternion_to_dcm(attitude_local(state).value) *
                         (quaternion_to_dcm(d1.rotation) * lever_arm -
                          quaternion_to_dcm(d0.rotation) * lever_arm);
    g.displacement_local =
        quaternion_to_dcm(state.frame_attitude.value) * position_change + g.lever_arm_motion;

    const Matrix3 c1 = quaternion_to_dcm(attitude_local_at(state, d1).value);
    // The relative rotation d1⁻¹·d0 takes the attitude at the end of the interval back to its
    // start, so C₀ needs no second extrapolation.
    const Matrix3 c0 = c1 * quaternion_to_dcm(product(d1.rotation.conjugate(), d0.rotation));
    g.attitude_change = matrix_subtract(c1, c0);
    // Taking half the change from C₁ leaves C₁ − ½(C₁ − C₀) = ½(C₁ + C₀).
    g.mean_attitude = c1 - g.attitude_change * 0.5;
    return g;
}

// The strapdown history reaches back to t: a motion from an earlier time would only be
// extrapolated from the oldest record's rates.
bool history_covers(const NavFilterOrvaneGnssIns& filter, const Timestamp& t) {
    if (filter.solution_history.empty()) return false;
    const DeltaState& oldest = filter.solution_history.at(0);
    // The record stores its end and its duration, so the start is derived: an end at 10 s and a
    // duration of 0.01 s reach back to 9.99 s. A time exactly at the start counts as covered.
    const auto start_ns = oldest.end_time.ns - std::llround(oldest.duration * 1e9);
    return t.ns >= start_ns;
}

}  // namespace

void tight_coupling_update(NavFilterOrvaneGnssIns& filter,
                           const RingBuffer<DeltaRangeRecord, 32>& records) {
    // An empty set leaves before the summary entry is opened, which takes its data from the first
    // record.
    if (records.empty()) return;
    const FilterSettings& settings = filter.epoch_settings;
    const bool monitor_only =
        settings.gnss_velocity_enabled == 0 || settings.tight_coupling_enabled == 0;
    const DeltaRangeRecord& first = records.at(0);
    const SummaryStart start = begin_aiding_summary(filter, first);
    start.entry->indicator |= measurement_enabled;

    // In these records second_time holds the length of the interval in nanoseconds, not a point in
    // time. A length below 1 ns is refused, and the start time is found by subtracting it from the
    // record's time.
    const std::int64_t first_interval_ns = first.second_time.ns;
    if (first_interval_ns < 1) return;
    const std::uint8_t source = first.source_id;
    const bool tracking = frame_tracking(settings, source);
    const Timestamp t1 = first.time;
    Timestamp t0 = t1;
    t0.ns = t1.ns - first_interval_ns;
    t0.valid = t1.valid && first.second_time.valid;
    // An interval that starts before the history (the first after a long gap, or a GNSS period
    // longer than the history) is no measurement: the engine's next epoch starts a new chain.
    if (!history_covers(filter, t0)) {
        ++filter.delta_range_sets_before_history;
        return;
    }
    const IntervalGeometry g = interval_geometry(filter, source, t1, t0);
    const double t0_s = interval_s(first_interval_ns);

    const auto key = [&](VariableType t, int i) { return aiding_key(filter, t, i); };
    // The variables are brought into being before any row names them, and once for the whole set
    // rather than per satellite.
    for (const VariableType t : {VariableType::Velocity, VariableType::ClockDrift,
                                 VariableType::Tilt, VariableType::Yaw, VariableType::AccelBias,
                                 VariableType::GyroBias}) {
        ensure_variables_of_type(filter, t);
    }
    if (tracking) ensure_frame_variables(filter, VariableType::FrameOffset, source);

    // The slots are fixed and the loop below writes by index: 0–2 velocity, 3 clock drift, 4–6
    // tilt and yaw, 7–9 accelerometer bias, 10–12 lever-arm offset. Without tracking the count
    // stops at 10 and the last three stay outside the key list.
    std::array<VariableKey, 13> columns{};
    std::size_t count = 0;
    for (int j = 0; j < 3; ++j) columns[count++] = key(VariableType::Velocity, j);
    columns[count++] = key(VariableType::ClockDrift, 0);
    columns[count++] = key(VariableType::Tilt, 0);
    columns[count++] = key(VariableType::Tilt, 1);
    columns[count++] = key(VariableType::Yaw, 0);
    for (int j = 0; j < 3; ++j) columns[count++] = key(VariableType::AccelBias, j);
    // Each source from 1 to 10 owns three consecutive offset indices: source 3 gets 6, 7 and 8.
    const int first_offset = source >= 1 && source <= 10 ? 3 * (source - 1) : 0;
    if (tracking) {
        for (int j = 0; j < 3; ++j) columns[count++] = key(VariableType::FrameOffset, first_offset + j);
    }
    const std::span<const VariableKey> column_list(columns.data(), count);
    const std::array<VariableKey, 4> power{columns[0], columns[1], columns[2], columns[3]};

    const double drift = filter.epoch_solution.clock_drift.value;
    // The matrices are transposed once here because each row is uᵀ·A, computed below as Aᵀ·u.
    const Matrix3 lever_skew_t = transpose(skew_matrix(g.lever_arm_motion));
    const Matrix3 mean_t = transpose(g.mean_attitude);
    const Matrix3 change_t = transpose(g.attitude_change);
    FactorBatch& batch = filter.batch;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const DeltaRangeRecord& record = records.at(i);
        const PhaseDifference& d = record.value;
        // One unusable satellite is passed over without dropping the rest of the set; the negated
        // test catches a NaN sigma too.
        if (!d.valid || !(d.sigma > 0.0)) continue;
        const double t_s = interval_s(record.second_time.ns);
        const double k = d.scale_factor;
        const Vector3& u = d.line_of_sight;
        // With k = 1, 0.1 s and a drift of 1e-8, the clock adds about 0.2998 m; a 2 m displacement
        // along the line of sight brings the prediction to about −1.7002 m.
        const double predicted =
            k * (speed_of_light_m_per_s * t_s * drift - dot(u, g.displacement_local));
        const std::array<double, 1> error{d.value - predicted};
        const std::array<double, 1> sigma{d.sigma};
        const double w = 1.0 / d.sigma;

        // The row goes in already divided by its sigma.
        begin_factor(batch, 1, column_list);
        // Residual and columns are scaled by w by hand, so whiten_rows must not be called as well
        // or sigma would count twice. The completion receives the unscaled error with its sigma.
        const std::array<double, 1> whitened{error[0] * w};
        set_residuals(batch, whitened);
        const Vector3 attitude_row = lever_skew_t * u * (k * w);
        // The effect of an accelerometer bias on displacement grows with the square of the
        // interval: 0.2 s carries four times the weight of 0.1 s.
        const Vector3 bias_row = mean_t * u * (-k * t0_s * t0_s * w);
        const Vector3 offset_row = change_t * u * (-k * w);
        for (int j = 0; j < 3; ++j) {
            batch.column_entry(columns[j], 0) = -k * t_s * u[j] * w;
            batch.column_entry(columns[4 + j], 0) = attitude_row[j];
            batch.column_entry(columns[7 + j], 0) = bias_row[j];
            if (tracking) batch.column_entry(columns[10 + j], 0) = offset_row[j];
        }
        batch.column_entry(columns[3], 0) = k * speed_of_light_m_per_s * t_s * w;

        const std::array<ResidualKey, 1> row_key{ResidualKey{
            record.source_id, static_cast<std::uint8_t>(MeasurementType::GnssDeltaRange),
            d.satellite_label}};
        UpdateCompletion completion;
        completion.type = MeasurementType::GnssDeltaRange;
        completion.source = record.source_id;
        completion.monitor_only = monitor_only;
        completion.power_keys = power;
        completion.errors = error;
        completion.sigmas = sigma;
        completion.entry = start.entry;
        completion.row_keys = row_key;
        complete_update(filter, completion);
    }
}

void clock_drift_update(NavFilterOrvaneGnssIns& filter, const ReceiverClockSample& sample) {
    const bool monitor_only =
        filter.epoch_settings.gnss_velocity_enabled == 0 || tight_coupling_active(filter);
    const SummaryStart start = begin_aiding_summary(filter, sample);
    start.entry->indicator |= measurement_enabled;
    if (!passes_gate(filter, sample.value.valid, sample.time)) return;

    const VariableKey drift_key = aiding_key(filter, VariableType::ClockDrift, 0);
    if (!filter.estimator.has_variable(drift_key)) filter.add_clock_drift_variable(1);
    const std::array<VariableKey, 1> columns{drift_key};
    FactorBatch& batch = filter.batch;
    begin_factor(batch, 1, columns);
    // Element 1 of the clock sample is the drift, and sigma element 1 belongs to it. The sample
    // observes the state directly, so the column is simply 1.
    const std::array<double, 1> error{sample.value.value[1] - filter.epoch_solution.clock_drift.value};
    set_residuals(batch, error);
    batch.column_entry(drift_key, 0) = 1.0;
    const std::array<double, 1> sigma{sample.value.sigma[1]};
    batch.whiten_rows(sigma);

    UpdateCompletion completion;
    completion.type = MeasurementType::ClockDrift;
    completion.source = sample.source_id;
    completion.monitor_only = monitor_only;
    completion.errors = error;
    completion.sigmas = sigma;
    completion.entry = start.entry;
    complete_update(filter, completion);
}

}  // namespace brantel_gnss_ins
