#pragma once

#include <cstdint>

// Kinds of scalar variables in the navigation estimator. The numbers are stored in the key's
// `type` field and only their low 8 bits take part in key comparisons; 8 and 10 are unused.
enum class VariableType : std::int32_t {
    SolverParameter = 1,  // coefficients of the small clock-fit and heading-peak solvers
    Position = 2,
    Velocity = 3,
    Tilt = 4,
    Yaw = 5,
    AccelBias = 6,
    GyroBias = 7,
    ClockDrift = 9,
    PressureBias = 11,
    OdometerScale = 12,
    FrameRotation = 13,
    FrameOffset = 14,
};
