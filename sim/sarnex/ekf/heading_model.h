#pragma once

#include <array>

#include "sim/sarnex/ekf/measurement_model.h"
#include "sim/sarnex/records/aiding_records.h"

// An external heading: the azimuth of the body x axis in the local level.

namespace sarnex {

inline constexpr double kHeadingGate = 3.0;

// One row on the attitude states while the navigator at the measurement time is past its coarse
// alignment (mode above 1). The residual, wrapped once into [−π, π], replaces the heading.
void heading_update(ModelContext& context, HeadingRecord& record,
                    const std::array<double, 9>& ecef_to_ned);

}  // namespace sarnex
