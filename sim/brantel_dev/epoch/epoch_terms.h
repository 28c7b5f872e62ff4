#pragma once

#include <cstdint>

#include "sim/brantel_dev/filter/nav_state.h"
#include "sim/brantel_dev/filter/variable_type.h"
#include "sim/navigation/matrix.h"
#include "sim/navigation/timed_variable_key.h"

// What every factor of one epoch derives from the epoch snapshot: the key times, the epoch
// length, the attitude at its start and the mean specific force over it.
namespace brantel_dev {

struct EpochTerms {
    std::int64_t time_ns = 0;      // t0, the time of every new key
    std::int64_t old_time_ns = 0;  // t0 − the epoch interval, the time of the previous keys
    double dt = 0;                 // epoch interval, s
    double duration = 0;           // IMU time integrated over the epoch, s
    Navigation::Quaternion start_attitude;                                 // q_s
    Navigation::Matrix3 start_rotation = Navigation::Matrix3::identity();  // R_s
    // R_s·Δv/D, in the local frame; zero for an epoch without integrated IMU time, whose
    // velocity increment cannot be divided by its length.
    Navigation::Vector3 specific_force;
    Navigation::Matrix3 force_skew;                                       // [a×]
    Navigation::Matrix3 mean_rotation = Navigation::Matrix3::identity();  // R_s·M̄
};

EpochTerms epoch_terms(const NavSolution& epoch, std::int64_t epoch_interval_ns);

inline Navigation::TimedVariableKey epoch_key(VariableType type, int index, std::int64_t time_ns) {
    return {static_cast<std::int32_t>(type), static_cast<std::uint16_t>(index), time_ns};
}

}  // namespace brantel_dev
