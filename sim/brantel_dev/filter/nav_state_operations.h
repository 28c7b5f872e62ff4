#pragma once

#include <cstdint>

#include "sim/brantel_dev/filter/nav_maths.h"
#include "sim/brantel_dev/filter/nav_state.h"
#include "sim/navigation/value_types.h"

// The operations on a navigation state or state increment that the IMU-rate side uses: the
// strapdown step, the heading, and the increment arithmetic of the correction feedback.
namespace brantel_dev {

// to − from in seconds as whole seconds plus the nanosecond remainder, so the spacing of two
// large internal times keeps its sub-microsecond part.
double seconds_between_ns(std::int64_t from_ns, std::int64_t to_ns);

// One strapdown step: the input's specific force rotated into the local frame plus gravity
// gives the acceleration, which moves position and velocity; the rate turns the attitude. The
// position and velocity hold their values, and lose their valid flag, while the acceleration is
// invalid (gravity from an unset frame): they may not be reported as integrated. Nothing
// happens for an invalid state or input time, or a zero interval.
void propagate(NavState& state, const Navigation::ImuSample& input, const VectorEstimate3& gravity);

// Yaw replaced, roll and pitch kept; the yaw sigma and the heading's valid byte are set.
void set_heading(NavState& state, double heading, double sigma, bool valid);

// Increment arithmetic. Sigmas and valid flags are left as they are.
void add(NavState& state, const NavState& other);
void subtract(NavState& state, const NavState& other);
void scale(NavState& state, double x);

// Everything zero, attitude the identity, every valid flag (time and heading included) = valid.
void reset(NavState& state, bool valid);
// Start of a new increment: position and velocity zero, identity attitude, no duration.
void clear_delta(NavState& state);

// A solution back to its state after a reset: no estimate valid, the frames unset; the
// reference position survives.
void reset_solution(NavSolution& solution);

// Course over ground from a north-east-down velocity, when the horizontal speed squared is
// strictly above |threshold|; within [−π, π], sigma 0.05.
Navigation::Heading heading_from_velocity(const VectorEstimate3& velocity, double threshold);

}  // namespace brantel_dev
