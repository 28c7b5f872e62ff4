#pragma once

#include <cstdint>

namespace brantel_dev {

// Kinds of the estimator's variables in this build; the number is the key's type. The GNSS/INS
// build numbers its kinds differently (its gyro bias is 7, here the accelerometer bias is).
enum class VariableType : std::int32_t {
    SolverParameter = 1,  // the clock fit's offset and drift, in its own estimator
    Position = 2,
    Velocity = 3,
    Tilt = 4,
    Yaw = 5,
    AccelBias = 7,
    GyroBias = 8,
    PressureBias = 12,
    FrameRotation = 13,
    FrameOffset = 14,
};

}  // namespace brantel_dev
