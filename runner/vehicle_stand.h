#pragma once

#include <optional>

#include "zebdata/zeb_data.h"

namespace runner {

// The receivers' speed under which the vehicle stands, and for how long it must stand for a
// levelling to be taken there at rest: the levelling takes its first receiver speeds over 2 s.
inline constexpr double vehicle_standing_speed_m_s = 0.5;
inline constexpr double least_stand_s = 2.0;

// Where the vehicle first stands within [`from_s`, `to_s`] (GPS s): the first valid velocity of a
// receiver (the first that gave any there) from which its speed stays under
// vehicle_standing_speed_m_s for least_stand_s. A run that never navigated although the vehicle
// stood had a rest to level on: its start in motion is not what held it. Nothing where the vehicle never
// stands so long, such as passing through rest from backing to driving forward.
std::optional<double> vehicle_first_stands_at(const ZEB_Data& in, double from_s, double to_s);

}  // namespace runner
