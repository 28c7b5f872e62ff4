#pragma once

#include <array>

#include "sim/sarnex/ekf/nav_filter_state.h"
#include "sim/sarnex/records/history_record.h"
#include "sim/sarnex/records/navigator_feedback.h"

// The filter's 80 output values: the uncertainty of each navigator output the error states
// describe, at the index of that output (positions as three sigma).

namespace sarnex {

inline constexpr std::size_t kOutputValues = 80;
using OutputValues = std::array<double, kOutputValues>;

// σ of the linear combination a of the error states, with P = SᵀS: the norm of S·a.
double combination_sigma(const StateMatrix& s, const PerState& a);

// out is overwritten whole; entries without an uncertainty are 0. latest is the newest history
// record of the epoch, frame the epoch's local frame.
void compute_output_uncertainties(const StateMatrix& s, const HistoryRecord& latest,
                                  const LocalFrameRecord& frame, OutputValues& out);

}  // namespace sarnex
