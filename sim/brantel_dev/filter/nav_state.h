#pragma once

#include <cstdint>

#include "sim/navigation/aiding_frame.h"
#include "sim/navigation/matrix.h"
#include "sim/navigation/timestamp.h"
#include "sim/navigation/value_types.h"

namespace brantel_dev {

// A navigation state or a state increment. Its heading handle points at the record's own
// attitude, so a copy always re-points it at the copy's attitude.
struct NavState {
    struct HeadingHandle {
        const Navigation::AttitudeEstimate* attitude = nullptr;
        std::uint8_t valid = 0;
    };

    Navigation::Timestamp time;
    Navigation::VectorEstimate<double, 3> position;
    Navigation::VectorEstimate<double, 3> velocity;
    Navigation::VectorEstimate<double, 3> acceleration;
    Navigation::AttitudeEstimate attitude;
    Navigation::VectorEstimate<double, 3> angular_rate;
    Navigation::Matrix3 mean_rotation = Navigation::Matrix3::identity();
    double duration = 0;  // s
    HeadingHandle heading{&attitude, 0};

    NavState() = default;
    // A copy carries the heading's valid byte along with everything else, so that a copied
    // filter goes on exactly as its source would.
    NavState(const NavState& other);
    NavState& operator=(const NavState& other);

    bool heading_valid() const { return heading.attitude != nullptr && heading.valid != 0; }
};

// Yaw of the attitude the handle points to; 0 for an unset handle.
double heading_of(const NavState::HeadingHandle& handle);

struct HistoryEntry {
    std::int64_t time_ns = 0;
    NavState state;
};

// Two bytes that travel with an epoch's corrections: set to (1, –) when the epoch is handed
// over, (0, 1) when its corrections are written, second byte cleared once consumed.
struct FlagPair {
    std::uint8_t epoch_pending = 0;
    std::uint8_t updated = 0;
};

// The filter's navigation solution: the strapdown state, what corrects it and the frames it
// refers to.
struct NavSolution {
    FlagPair propagation_flags;
    Navigation::VectorEstimate<double, 3> gravity;     // (0, 0, g) in the local NED frame
    Navigation::VectorEstimate<double, 3> accel_bias;  // m/s²
    Navigation::VectorEstimate<double, 3> gyro_bias;   // rad/s
    Navigation::FramePose frames[4];
    FlagPair heading_init_flags;
    FlagPair alignment_flags;
    std::int64_t last_horizontal_position_ns = 0;
    std::int64_t last_3d_position_ns = 0;
    std::int64_t last_horizontal_velocity_ns = 0;
    std::int64_t last_3d_velocity_ns = 0;
    FlagPair magnetometer_flags;
    FlagPair altitude_flags;
    Navigation::Estimate<Navigation::Scalar<double>, Navigation::Scalar<double>> pressure_reference;
    Navigation::Estimate<Navigation::Scalar<double>, Navigation::Scalar<double>> altitude_reference;
    Navigation::Estimate<Navigation::Scalar<double>, Navigation::Scalar<double>>
        barometric_altitude;
    NavState strapdown;
    NavState correction_remainder;
    NavState correction_step;
    Navigation::FramePose local_frame;  // origin in ECEF, rotation local NED → ECEF
    Navigation::FramePose ned_frame;    // position in the local frame, rotation local → NED there
    NavState epoch_delta;
    std::uint16_t filter_mode = 0;
    std::uint16_t dynamics_mode = 0;  // always 1 once the status has run
    std::uint16_t status_flags = 0;
    std::int64_t step_time_ns = 0;
    std::int64_t frame_last_seen_ns[4] = {0, 0, 0, 0};
    Navigation::VectorEstimate<double, 3> reference_position;  // ECEF

    // The five flag pairs in their order: propagation, heading initialisation, alignment,
    // magnetometer heading, altitude references.
    FlagPair& flag_pair(int i);
};

}  // namespace brantel_dev
