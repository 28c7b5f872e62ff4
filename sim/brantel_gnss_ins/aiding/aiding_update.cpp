/*
 * Shared steps of the aiding updates, from the time gate to the log. An update makes sure its
 * variables exist in the estimator, builds their keys for the coming epoch, and fills the filter's
 * one factor batch with columns, Jacobian and residuals. complete_update then hands the batch to
 * the estimator and records the outcome in the summary entry and the residual log. The batch is
 * reused, so each update has to begin it anew and complete it before the next one starts.
 */
#include "sim/brantel_gnss_ins/aiding/aiding_update.h"

#include <algorithm>
#include <vector>

namespace brantel_gnss_ins {

namespace {

constexpr double high_residual_square_sum = 80.0;

}  // namespace

bool has_variable_of_type(const MainEstimator& estimator, VariableType type) {
    // Both sides are cut to their low byte, so the comparison does not depend on the enumerator's
    // sign or width.
    const auto wanted = static_cast<std::uint8_t>(static_cast<std::int32_t>(type));
    for (std::size_t i = 0; i < estimator.variable_count(); ++i) {
        if (static_cast<std::uint8_t>(estimator.row_at(i).key.type) == wanted) return true;
    }
    return false;
}

VariableKey aiding_key(const NavFilterOrvaneGnssIns& filter, VariableType type, int index) {
    // Keys carry the number of the epoch after the counter. A key kept until the counter has moved
    // no longer equals a newly built one, so keys are made afresh for each update.
    return VariableKey(type, static_cast<std::uint64_t>(filter.epoch_counter + 1),
                       static_cast<std::int16_t>(index));
}

// first picks the triple within a type: the frame variables of source 6 start at 3 · (6 - 1) = 15
// and take the indices 15, 16 and 17.
std::array<VariableKey, 3> aiding_keys3(const NavFilterOrvaneGnssIns& filter, VariableType type,
                                        int first) {
    return {aiding_key(filter, type, first), aiding_key(filter, type, first + 1),
            aiding_key(filter, type, first + 2)};
}

// The order is tilt 0, tilt 1, yaw. set_jacobian_columns pairs keys with matrix columns by
// position, so a Jacobian used with these keys must have its columns in the same order.
std::array<VariableKey, 3> attitude_keys(const NavFilterOrvaneGnssIns& filter) {
    return {aiding_key(filter, VariableType::Tilt, 0), aiding_key(filter, VariableType::Tilt, 1),
            aiding_key(filter, VariableType::Yaw, 0)};
}

bool passes_gate(const NavFilterOrvaneGnssIns& filter, bool value_valid, const Timestamp& time) {
    // The empty test must come first, because the next line reads the oldest element.
    if (!value_valid || filter.solution_history.empty()) return false;
    const std::int64_t oldest = filter.solution_history.at(0).end_time.ns;
    // The window is open at the old end and closed at the new one: with the oldest entry ending at
    // 10 s and the state at 12 s, a sample at 10 s is refused and one at 12 s passes.
    return oldest < time.ns && time.ns <= filter.epoch_solution.state.time.ns;
}

void ensure_variables_of_type(NavFilterOrvaneGnssIns& filter, VariableType type) {
    // One variable of the type stands for the whole set, so repeated calls add nothing more.
    if (has_variable_of_type(filter.estimator, type)) return;
    switch (type) {
        case VariableType::Position:
            filter.add_position_variables();
            break;
        case VariableType::Velocity:
            filter.add_velocity_variables();
            break;
        case VariableType::Tilt:
            filter.add_tilt_variables();
            break;
        case VariableType::Yaw:
            filter.add_yaw_variable();
            break;
        case VariableType::AccelBias:
            filter.add_accel_bias_variables();
            break;
        case VariableType::GyroBias:
            filter.add_gyro_bias_variables();
            break;
        case VariableType::ClockDrift:
            // One drift serves the filter, whichever receiver is primary.
            filter.add_clock_drift_variable(1);
            break;
        // Other types are ignored without an error. Frame offsets and rotations need a source as
        // well and go through ensure_frame_variables.
        default:
            break;
    }
}

std::array<VariableKey, 4> ensure_yaw_and_gyro_bias(NavFilterOrvaneGnssIns& filter) {
    ensure_variables_of_type(filter, VariableType::Yaw);
    ensure_variables_of_type(filter, VariableType::GyroBias);
    const auto gyro_bias = aiding_keys3(filter, VariableType::GyroBias);
    // Yaw comes first and the three gyro biases follow; Jacobian columns must be given in this
    // order.
    return {aiding_key(filter, VariableType::Yaw, 0), gyro_bias[0], gyro_bias[1], gyro_bias[2]};
}

void add_variable_prior(NavFilterOrvaneGnssIns& filter, const VariableKey& key, double sigma) {
    RingBuffer<VariableEstimate, 1> prior;
    // The expected value is zero, so the factor pulls the variable towards zero, more strongly the
    // smaller sigma is.
    prior.push_back(VariableEstimate{0.0, sigma, key, true});
    filter.estimator.add_factor(make_prior_factor(prior), 1.0);
}

void ensure_frame_variables(NavFilterOrvaneGnssIns& filter, VariableType type,
                            std::uint8_t source) {
    // Keeps the index 3 · (source - 1) + j within 0..29.
    if (source < 1 || source > 10) return;
    for (int j = 0; j < 3; ++j) {
        // One missing variable of the three is enough to add the source's set, and the return
        // after it prevents a second add for the next index.
        if (!filter.estimator.has_variable(aiding_key(filter, type, 3 * (source - 1) + j))) {
            if (type == VariableType::FrameOffset) {
                filter.add_frame_offset_variables(source);
            } else {
                // Every type other than FrameOffset ends here, so callers should pass only the two
                // frame types.
                filter.add_frame_rotation_variables(source);
            }
            return;
        }
    }
}

bool frame_tracking(const FilterSettings& settings, std::uint8_t source) {
    const AidingFrame* frame = aiding_frame_of(settings, source);
    return frame != nullptr && frame->error_tracking != 0;
}

Vector3 aiding_frame_lever_arm(const FilterSettings& settings, const NavSolution& solution,
                               std::uint8_t source) {
    Vector3 lever_arm(0.0);
    const AidingFrame* frame = aiding_frame_of(settings, source);
    // Besides a missing configuration this catches a source outside 1..10, which would index
    // frame_poses out of range below.
    if (frame == nullptr) return lever_arm;
    const FramePose configured = frame_pose_from_aiding_frame(*frame);
    if (configured.tracked) lever_arm = lever_arm + configured.translation;
    // The estimate is added to the configured arm, not put in its place: 1.00 m configured and
    // 0.02 m estimated give 1.02 m. A pose that is not tracked contributes nothing.
    const FramePose& estimated = solution.frame_poses[source - 1];
    if (estimated.tracked) lever_arm = lever_arm + estimated.translation;
    return lever_arm;
}

void begin_factor(FactorBatch& batch, std::size_t rows, std::span<const VariableKey> columns) {
    // The batch still holds the previous update's factor. Clearing comes first, then the size and
    // columns, and only then can Jacobian entries and residuals be set.
    batch.clear();
    batch.set_row_count(rows);
    for (const VariableKey& key : columns) batch.add_column(key);
}

// Key k receives matrix column first_matrix_column + k, and batch row first_row receives matrix
// row 0. Starting at column 2 with a single key therefore writes just the third column, which
// suits a yaw key that stands alone.
void set_jacobian_columns(FactorBatch& batch, const Matrix3& jacobian,
                          std::span<const VariableKey> keys, int first_matrix_column,
                          std::size_t first_row) {
    const std::size_t rows = static_cast<std::size_t>(batch.column_count());
    for (std::size_t k = 0; k < keys.size(); ++k) {
        const int column = first_matrix_column + static_cast<int>(k);
        // The matrix has three columns; keys beyond the last one get no entries.
        if (column > 2) break;
        for (std::size_t r = first_row; r < rows && r < first_row + 3; ++r) {
            batch.column_entry(keys[k], r) = jacobian(static_cast<int>(r - first_row), column);
        }
    }
}

void set_residuals(FactorBatch& batch, std::span<const double> residuals) {
    batch.set_residual(residuals);
}

namespace {

// One record per row: row j's error, its whitened error and its two post-fit residuals.
void log_row_residuals(NavFilterOrvaneGnssIns& filter, const UpdateCompletion& completion,
                       const PostFitResiduals& post_fit) {
    // The shortest list sets the count, so the subspans below stay within their arrays.
    const std::size_t rows =
        std::min({completion.row_keys.size(), completion.errors.size(), max_factor_rows});
    for (std::size_t j = 0; j < rows; ++j) {
        PostFitResiduals row{};
        // The array has two halves of max_factor_rows each. Row j's pair moves to the start of
        // both halves, because the record is logged as an update with a single row.
        row[0] = post_fit[j];
        row[max_factor_rows] = post_fit[max_factor_rows + j];
        // A row without a sigma is still logged, with an empty sigma list.
        const std::span<const double> sigma =
            j < completion.sigmas.size() ? completion.sigmas.subspan(j, 1) : std::span<const double>{};
        log_residuals(filter, completion.row_keys[j], !completion.monitor_only,
                      completion.errors.subspan(j, 1), sigma, row);
    }
}

// A refused update is logged inactive with its measurement errors (a value that is not finite
// shows as null) and empty residual lists: it was never evaluated against the estimator.
void log_refused(NavFilterOrvaneGnssIns& filter, const UpdateCompletion& completion) {
    const PostFitResiduals none{};
    // Has to run after log_residuals, since it empties the newest record of the series. The zeros
    // passed as residuals would otherwise read as a perfect fit.
    const auto clear_residuals = [&](const ResidualKey& key) {
        auto& series = filter.residual_log[key];
        if (series.empty()) return;
        series.back().raw_residuals.clear();
        series.back().adaptive_residuals.clear();
    };
    // Leaves before clear_residuals can empty a last record that this update did not write.
    if (!filter.residual_logging) return;
    if (completion.row_keys.empty()) {
        const ResidualKey key{completion.source, static_cast<std::uint8_t>(completion.type), 0};
        log_residuals(filter, key, false, completion.errors, completion.sigmas, none);
        clear_residuals(key);
        return;
    }
    const std::size_t rows =
        std::min({completion.row_keys.size(), completion.errors.size(), max_factor_rows});
    for (std::size_t j = 0; j < rows; ++j) {
        const std::span<const double> sigma = j < completion.sigmas.size()
                                                  ? completion.sigmas.subspan(j, 1)
                                                  : std::span<const double>{};
        log_residuals(filter, completion.row_keys[j], false, completion.errors.subspan(j, 1), sigma,
                      none);
        clear_residuals(completion.row_keys[j]);
    }
}

}  // namespace

// Expects filter.batch to be filled already. The order inside is fixed: levels, weight requests,
// the robust add, then the summary flags and the log, which both depend on whether the estimator
// refused the factor.
UpdateOutcome complete_update(NavFilterOrvaneGnssIns& filter, const UpdateCompletion& completion) {
    const FilterSettings& settings = filter.epoch_settings;
    const AdaptiveLevels levels = adaptive_levels(completion.type, settings.adaptive_filter_level,
                                                  settings.adaptive_lockup_threshold);
    // Each listed variable is requested with the same exponent, which is 0 when the levels are
    // off.
    std::vector<WeightRequest> requests;
    requests.reserve(completion.power_keys.size());
    for (const VariableKey& key : completion.power_keys)
        requests.push_back(WeightRequest{key, levels.power});

    UpdateOutcome outcome;
    // The refusal is read from the estimator's counter, so the value has to be taken before the
    // add and compared right after it.
    const std::uint64_t refused_before = filter.estimator.refused_factor_count();
    outcome.post_fit =
        filter.estimator.add_robust(filter.batch, completion.nominal_weight, levels.a, levels.b,
                                    requests, completion.monitor_only);
    outcome.refused = filter.estimator.refused_factor_count() != refused_before;

    if (outcome.refused) {
        // A refused update gets the high-residual mark without the used mark, even if
        // may_flag_high_residual is false.
        if (completion.entry != nullptr) completion.entry->indicator |= measurement_residual_high;
        log_refused(filter, completion);
        return outcome;
    }
    if (completion.entry != nullptr) {
        double square_sum = 0.0;
        // Sums only the first half of the array; the second set of post-fit residuals does not
        // count towards the limit.
        for (std::size_t i = 0; i < max_factor_rows; ++i)
            square_sum += outcome.post_fit[i] * outcome.post_fit[i];
        // This only marks the entry. The factor has already been added, so an entry can carry both
        // the high-residual and the used mark.
        if (completion.may_flag_high_residual && square_sum > high_residual_square_sum) {
            completion.entry->indicator |= measurement_residual_high;
        }
        completion.entry->indicator |= measurement_used;
    }
    // With row keys each row gets its own record; without them the whole update is one record
    // under its source and type with index 0.
    if (!completion.row_keys.empty()) {
        log_row_residuals(filter, completion, outcome.post_fit);
        return outcome;
    }
    const ResidualKey key{completion.source, static_cast<std::uint8_t>(completion.type), 0};
    log_residuals(filter, key, !completion.monitor_only, completion.errors, completion.sigmas,
                  outcome.post_fit);
    return outcome;
}

}  // namespace brantel_gnss_ins
