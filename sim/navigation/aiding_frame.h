#pragma once

#include <cstdint>

#include "sim/navigation/matrix.h"
#include "sim/navigation/value_types.h"

namespace Navigation {

// Configuration of a sensor or vehicle frame (GNSS antennas, vehicle, odometer) relative to the
// IMU body. The filter settings hold ten; the filter's own defaults (id, sigmas, random walks,
// limits) are written by its set_default_parameters, so construction leaves everything zero
// except the Euler-angle rotation format.
struct AidingFrame {
    static constexpr std::uint8_t euler_angles = 1;
    static constexpr std::uint8_t quaternion = 2;

    std::uint8_t id = 0;  // frame number 1..10 (index + 1)
    std::uint8_t rotation_format = euler_angles;
    std::uint8_t error_tracking = 0;   // estimate rotation and offset errors as variables
    float translation[3] = {0, 0, 0};  // frame origin in the body frame, m
    float rotation[4] = {0, 0, 0, 0};  // roll, pitch, yaw (rad) or a quaternion
    double offset_prior_sigma = 0;
    double rotation_prior_sigma = 0;
    double offset_random_walk = 0;
    double rotation_random_walk = 0;
    double offset_limit = 0;  // m, per component of the fed-back correction
    double frame_sigma_b = 0;

    // Stored in float, as the settings block keeps it.
    void set_translation(const Vector3& v);
};

// Pose of an aiding frame relative to the vehicle body: the rotation maps frame axes to body
// axes.
struct FramePose {
    Vector3 translation;
    Quaternion rotation;
    Vector3 translation_sigma;
    Vector3 rotation_sigma;
    bool tracked = false;
};

// Euler-angle frames get their rotation built in float, as the device does; quaternion-format
// frames keep the identity rotation (no setting writes that format); any other format gives
// the untracked default pose.
FramePose frame_pose_from_aiding_frame(const AidingFrame& frame);

}  // namespace Navigation
