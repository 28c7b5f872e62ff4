#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "sim/brantel_gnss_ins/filter/nav_filter.h"

namespace brantel_gnss_ins {

// Largest number of rows of one aiding factor, and the post-fit residuals that the robust add
// returns for it: the rows at the nominal weight, then at the adapted weight.
inline constexpr std::size_t max_factor_rows = FactorBatch::equation_capacity;
using PostFitResiduals = std::array<double, 2 * max_factor_rows>;

// One logged update: per row the measurement error (measured minus predicted), the error over
// the row's sigma (0 for a sigma that is not positive) and the two post-fit residuals.
ResidualRecord make_residual_record(std::int64_t internal_ns, std::int64_t external_ns, bool active,
                                    std::span<const double> errors, std::span<const double> sigmas,
                                    const PostFitResiduals& post_fit);

// Appends the record of an update of the epoch to the filter's residual log when residual
// logging is on. Internal time is the epoch solution's time, external time its GPS time
// through the clock model (0 when the filter has none).
void log_residuals(NavFilterOrvaneGnssIns& filter, const ResidualKey& key, bool active,
                   std::span<const double> errors, std::span<const double> sigmas,
                   const PostFitResiduals& post_fit);

}  // namespace brantel_gnss_ins
