#pragma once
// Whether a filter output sample flagged valid holds values it can hold: a latitude beyond the
// pole, a speed beyond light's, a NaN are no position or velocity whatever the flags say (a
// damaged recording, or a filter that diverged), and a program that shows results counts such
// samples instead of showing them as what they claim to be.

#include <cstdint>

#include "zeb/data_filter.h"

namespace runner {

// Finite, latitude within ±90 deg, longitude within ±360 deg (some write 0 to 360), height
// within ±1e8 m of the ellipsoid (past any orbit a navigation device flies).
bool possible_position(const zeb::data_filter::PositionLlh& p);
// Finite and slower than light.
bool possible_velocity(const zeb::data_filter::VelocityNed& v);
// Finite angles within one turn either way.
bool possible_attitude(const zeb::data_filter::EulerAngles& a);
// Finite sigmas of no less than zero.
bool possible_sigma(const zeb::data_filter::PositionLlhUncertainty& s);
bool possible_sigma(const zeb::data_filter::VelocityNedUncertainty& s);
bool possible_sigma(const zeb::data_filter::EulerAnglesUncertainty& s);
// Finite values, for differences from a recorded output, which may be anything else.
bool possible_difference(const zeb::data_filter::EcefPos& p);
bool possible_difference(const zeb::data_filter::EcefVel& v);
bool possible_difference(const zeb::data_filter::VelocityNed& v);
bool possible_difference(const zeb::data_filter::EulerAngles& a);
// A state some build outputs (0 to 4).
bool possible_filter_state(std::uint16_t state);

}  // namespace runner
