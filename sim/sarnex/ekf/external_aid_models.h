#pragma once

#include <array>

#include "sim/sarnex/ekf/gnss_models.h"
#include "sim/sarnex/records/aiding_records.h"

// External position and velocity aids. They come in ECEF or in local coordinates with a sigma per
// axis; the filter brings them to ECEF with one spherical sigma and runs them through the
// receiver models as the third source (the external aid's lever arm).

namespace sarnex {

// Latitude/longitude blocks become ECEF in place and the sigmas become |σ|/√3, before any row
// is appended; the row itself only when `rows_enabled`.
void external_position_update(ModelContext& context, ExternalPositionRecord& record,
                              const LeverArms& arms, const GnssTotals& totals, bool rows_enabled);

// NED blocks are turned to ECEF in place with the transposed local-level matrix.
void external_velocity_update(ModelContext& context, ExternalVelocityRecord& record,
                              const std::array<double, 9>& ecef_to_ned, const LeverArms& arms,
                              const GnssTotals& totals, bool rows_enabled);

}  // namespace sarnex
