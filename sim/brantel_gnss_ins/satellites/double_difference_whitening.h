#pragma once

#include <array>
#include <cstddef>

#include "sim/brantel_gnss_ins/filter/measurement_records.h"
#include "sim/brantel_gnss_ins/filter/navigation_types.h"

namespace brantel_gnss_ins {

// Whitening of the double differences of one signal and the sequential integer rounding that
// scores a candidate baseline against them. Sizes are those of one signal's solve: at most ten
// double differences, each with its two phase-noise columns and three baseline columns.
inline constexpr std::size_t max_double_differences = 10;
inline constexpr std::size_t max_square_root_columns = max_double_differences + 4;
inline constexpr double whitening_pivot_limit = 2.220446049250313e-16;

struct DoubleDifferences {
    std::array<PhaseDifference, max_double_differences> records{};
    std::size_t count = 0;
};

using SquareRootRows =
    std::array<std::array<double, max_square_root_columns>, max_double_differences>;
using WhiteningMatrix =
    std::array<std::array<double, max_double_differences>, max_double_differences>;
using AmbiguityList = std::array<double, max_double_differences>;

// Householder reduction of the first `count` rows (of `length` columns) to lower-triangular
// form with the largest remaining row moved forward at each step; row products are kept, and
// the double differences are reordered with their rows. Fewer than two rows stay as they are.
void triangularize_rows(SquareRootRows& rows, std::size_t count, std::size_t length,
                        DoubleDifferences& double_differences);

// W (lower triangular) for the double differences, which it reorders. The rows model each double
// difference's noise: the reference's and its own phase noise and the baseline uncertainty
// `baseline_sigma_m` along its line of sight. A pivot below `whitening_pivot_limit` gives W = 0.
//
// W is not the exact inverse of the triangular factor: the diagonal is 0.03/L[k][k] and every
// off-diagonal entry of row k is divided by that row's own pivot (with the same 0.03) instead of
// its column's. Recorded behaviour depends on this, so it stays.
WhiteningMatrix whitening_matrix(DoubleDifferences& double_differences, double baseline_sigma_m);

// Cost of the baseline b (north-east-down, m) after rounding each whitened double difference to
// its nearest integer, from the last to the first; the integers go to `ambiguities`. Stops with
// `bound` once the cost passes it or a pivot is degenerate.
double ambiguity_cost(const Vector3& baseline_ned_m, const WhiteningMatrix& w_matrix,
                      const AmbiguityList& inverse_pivots,
                      const DoubleDifferences& double_differences, double bound,
                      AmbiguityList& ambiguities);

}  // namespace brantel_gnss_ins
