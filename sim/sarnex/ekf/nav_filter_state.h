#pragma once

#include <array>
#include <cstdint>

#include "sim/sarnex/ekf/error_state.h"
#include "sim/sarnex/records/filter_status.h"
#include "sim/sarnex/records/history_record.h"
#include "sim/sarnex/records/navigator_feedback.h"

// Everything the navigation EKF keeps between epochs and the fixed work space of one epoch. The
// block is large (several 48×48 matrices): it lives inside the simulation object, never on the
// stack.

namespace sarnex {

// One epoch's stacked measurement. H is stored row by row (element (r, c) at (r-1)·37 + c-1), so
// the same array read column-major is Hᵀ (37×48). R is the upper-triangular factor of the
// measurement noise (column-major, leading dimension 48): standard deviations on its diagonal,
// and the correlated block of the dual-antenna rows above it.
struct MeasurementStack {
    std::array<double, kMaxMeasurementRows> z;
    std::array<double, kMaxMeasurementRows * kStates> h;
    std::array<double, kMaxMeasurementRows * kMaxMeasurementRows> r;
    std::uint32_t row_count;
};

struct AdaptationRecord {
    std::array<std::uint8_t, kStates> flag_1;
    std::array<std::uint8_t, kStates> flag_2;
    std::array<std::uint8_t, kStates> flag_3;
    std::uint8_t spare;
    std::array<double, kStates> inflation_sigma;
};

// 0: cycles since the last GNSS position-type update (uint32 kept in a double), 1..2: loose
// position updates of receiver 1 and 2, 3: whitened sum of squares, 4: rows of the last update,
// 5..41: per-state low-pass of the relative reduction of the projected standard deviation.
using EpochStatistics = std::array<double, 42>;

// Scratch of the square-root update; nothing in it is carried between epochs.
struct UpdateWork {
    std::array<double, kStates * kMaxMeasurementRows> qr_scratch;
    std::array<double, kStates * kMaxMeasurementRows> t;
    std::array<double, kMaxMeasurementRows> pivots;
    StateMatrix q;
    StateMatrix g;
    std::array<double, kMaxMeasurementRows * kStates> hw;
    std::array<double, kMaxMeasurementRows * kMaxMeasurementRows> svd_scratch;
    std::array<double, kMaxMeasurementRows * kMaxMeasurementRows> u;
    std::array<double, kMaxMeasurementRows * kMaxMeasurementRows> sigma;
    std::array<double, kMaxMeasurementRows * kMaxMeasurementRows> v;
    StateMatrix downdate;
    StateMatrix product;
};

struct NavFilterState {
    HistoryRing history;
    HistoryRing history_after_time_update;
    AdaptationRecord adaptation_record;
    EpochStatistics epoch_statistics;
    SensorErrorRecord posted_sensor_errors;
    SensorErrorRecord sensor_errors;
    LocalFrameRecord local_frame;
    FilterStatus status_source;
    PerState x;
    StateMatrix S;  // upper-triangular, P = SᵀS
    PerState Fx;
    std::array<double, 9> previous_frame_matrix;
    PerState adaptation_ratio;
    StateMatrix F;
    StateMatrix S_before_time_update;
    MeasurementStack stack;
    UpdateWork work;
    double last_epoch_time;
    double primary_receiver;
    double last_accumulation_time;
    std::uint8_t initialised;
    std::uint8_t first_epoch_done;
    std::uint8_t force_reinitialise;
    // The epoch's output uncertainties, indexed like the navigator's outputs.
    std::array<double, 80> output_values;
    // Rows the last cycle refused because they were not finite.
    std::uint32_t refused_rows;
    double now;
};

}  // namespace sarnex

#include <memory>

namespace sarnex {

// The filter block on the heap with value semantics: the simulation object stays copyable and
// never carries the block on the stack.
class NavFilterBlock {
  public:
    NavFilterBlock() : block(std::make_unique<NavFilterState>()) {}
    NavFilterBlock(const NavFilterBlock& other)
        : block(std::make_unique<NavFilterState>(*other.block)) {}
    NavFilterBlock& operator=(const NavFilterBlock& other) {
        if (this != &other) *block = *other.block;
        return *this;
    }
    ~NavFilterBlock() = default;

    // Every member back to zero.
    void clear() { block = std::make_unique<NavFilterState>(); }

    NavFilterState& operator*() { return *block; }
    const NavFilterState& operator*() const { return *block; }
    NavFilterState* operator->() { return block.get(); }
    const NavFilterState* operator->() const { return block.get(); }

  private:
    std::unique_ptr<NavFilterState> block;
};

}  // namespace sarnex
