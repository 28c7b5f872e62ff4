#pragma once

#include <cstdint>

#include "sim/sarnex/ekf/nav_filter_state.h"

// What every measurement model shares: the stack it appends to, the epoch it refers its rows to
// and the history it evaluates the navigation state from.

namespace sarnex {

inline constexpr double kMeasurementWindow_s = 4.0;

enum MeasurementStatus : std::uint8_t {
    MEAS_CONSIDERED = 0x01,
    MEAS_APPLIED = 0x02,
    MEAS_OVER_GATE = 0x04,
    MEAS_OUTSIDE_WINDOW = 0x08,
    MEAS_NO_ROOM = 0x20,
};

struct ModelContext {
    MeasurementStack& stack;
    const StateMatrix& f;
    double now;
    const HistoryRing& history;
};

// Room for k more rows within the 48-row budget.
bool has_room(const MeasurementStack& stack, std::uint32_t k);

// Measurement time later than the epoch, or older than the window.
bool outside_window(double t, double now);

// The opening of every model: marks the measurement considered, then refuses it when it holds
// nothing, when `rows` more rows do not fit the budget (`MEAS_NO_ROOM`) or when its time lies
// outside the window (`MEAS_OUTSIDE_WINDOW`). True when the model goes on.
bool admit_measurement(const ModelContext& context, std::uint8_t& status, bool holds_data,
                       double time, std::uint32_t rows);

// Appends one row: h (37 values) referred to the epoch as h·(I + dt·F), the residual z and the
// noise σ on R's diagonal. Returns true when |z| > gate·σ.
bool append_row(ModelContext& context, const PerState& h, double z, double sigma, double dt,
                double gate);

// mod(x, m) in [0, m) with non-finite x giving NaN and near multiples of m giving 0.
double floored_mod(double x, double m);

}  // namespace sarnex
