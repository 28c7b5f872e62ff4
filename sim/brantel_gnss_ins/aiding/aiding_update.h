#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "sim/brantel_gnss_ins/aiding/adaptive_levels.h"
#include "sim/brantel_gnss_ins/aiding/aiding_summary.h"
#include "sim/brantel_gnss_ins/aiding/residual_records.h"
#include "sim/brantel_gnss_ins/filter/nav_filter.h"

// The steps that every aiding update of the filter shares: the gate of a sample, making sure
// the update's variables exist, writing Jacobian blocks into the filter's factor batch, and the
// robust add with its summary flags and residual record.
namespace brantel_gnss_ins {

// Key of epoch k + 1, where every aiding factor puts its variables.
VariableKey aiding_key(const NavFilterOrvaneGnssIns& filter, VariableType type, int index);

// Three consecutive keys of epoch k + 1 from `first` on: a vector variable, or the block of
// one aiding frame (first = 3 × (frame − 1)).
std::array<VariableKey, 3> aiding_keys3(const NavFilterOrvaneGnssIns& filter, VariableType type,
                                        int first = 0);

// Tilt north, tilt east and yaw: the attitude error as one vector, in the order the attitude
// Jacobian blocks use.
std::array<VariableKey, 3> attitude_keys(const NavFilterOrvaneGnssIns& filter);

// The estimator holds a variable of the type, whatever its epoch and index.
bool has_variable_of_type(const MainEstimator& estimator, VariableType type);

// A sample is used only when its value is valid and its time lies after the oldest record of
// the solution history and no later than the epoch state; with no history nothing passes.
bool passes_gate(const NavFilterOrvaneGnssIns& filter, bool value_valid, const Timestamp& time);

// Adds the variables of a type (with their priors) when the estimator holds none of that type
// at all, whatever their epoch and index.
void ensure_variables_of_type(NavFilterOrvaneGnssIns& filter, VariableType type);

// The columns of the one-row heading updates (external heading, magnetometer): yaw, then the
// three gyro biases, each added first when the estimator holds none of its type.
std::array<VariableKey, 4> ensure_yaw_and_gyro_bias(NavFilterOrvaneGnssIns& filter);

// A zero prior of the given sigma on one variable: how the states that only an aiding update
// needs (pressure bias, odometer scale) enter the estimator.
void add_variable_prior(NavFilterOrvaneGnssIns& filter, const VariableKey& key, double sigma);

// Frame-offset or frame-rotation variables of an aiding frame for epoch k + 1: added for the
// frame at the first of its three keys that the estimator lacks.
void ensure_frame_variables(NavFilterOrvaneGnssIns& filter, VariableType type, std::uint8_t source);

// Error tracking of the source's aiding frame is on (only sources 1..10 have frames).
bool frame_tracking(const FilterSettings& settings, std::uint8_t source);

// Lever arm of the source's aiding frame in the body frame (m): the configured translation
// plus the estimated frame offset, each when its pose is valid; zero without a frame.
Vector3 aiding_frame_lever_arm(const FilterSettings& settings, const NavSolution& solution,
                               std::uint8_t source);

// Starts the factor in the filter's batch: no columns, the given rows, the given columns.
void begin_factor(FactorBatch& batch, std::size_t rows, std::span<const VariableKey> columns);

// Writes column j of J into the batch column of keys[j] for rows first_row.. of the factor.
void set_jacobian_columns(FactorBatch& batch, const Matrix3& jacobian,
                          std::span<const VariableKey> keys, int first_matrix_column = 0,
                          std::size_t first_row = 0);

void set_residuals(FactorBatch& batch, std::span<const double> residuals);

// Key groups gathered into the column list of one factor, in the order added.
template <std::size_t N>
class FactorColumns {
  public:
    void add(std::span<const VariableKey> group) {
        for (const VariableKey& key : group) keys_[count_++] = key;
    }
    void add(const VariableKey& key) { keys_[count_++] = key; }
    std::span<const VariableKey> keys() const { return {keys_.data(), count_}; }

  private:
    std::array<VariableKey, N> keys_{};
    std::size_t count_ = 0;
};

// What the end of an update needs to know.
struct UpdateCompletion {
    MeasurementType type = MeasurementType::GnssPositionEcef;
    std::uint8_t source = 0;
    double nominal_weight = 1.0;
    bool monitor_only = false;
    std::span<const VariableKey> power_keys{};  // variables de-weighted by this update
    std::span<const double> errors{};           // measured − predicted, per row
    std::span<const double> sigmas{};           // for the record's whitened errors
    AidingSummaryEntry* entry = nullptr;        // none for updates without a sample
    bool may_flag_high_residual = true;
    // Carrier-phase updates log one record per row, each under its own key (the row's source
    // and satellite label); empty: one record of all rows under {source, type, 0}.
    std::span<const ResidualKey> row_keys{};
};

struct UpdateOutcome {
    PostFitResiduals post_fit{};
    // The estimator refused the factor (it carried a value that is not finite): nothing was
    // evaluated or added, the entry is marked rejected rather than processed, and the residual
    // record is inactive with empty residual lists.
    bool refused = false;
};

// Robust add of the batch at the update's adaptive levels, then the summary flags (0x04 when
// the nominal post-fit residuals square-sum above 80, then 0x02, monitor-only too) and the
// residual record.
UpdateOutcome complete_update(NavFilterOrvaneGnssIns& filter, const UpdateCompletion& completion);

}  // namespace brantel_gnss_ins
