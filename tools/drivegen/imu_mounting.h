#pragma once
// How the IMU sits in the vehicle: a sensor set turned against the vehicle's axes (forward,
// right, down) measures the vehicle's turn rate and specific force in its own axes. The
// generator forms the exact increments in the vehicle's axes and turns them into the sensor's
// before laying the sensor errors over them, which belong to the sensor's axes. The truth stays
// the vehicle's.

#include <nlohmann/json_fwd.hpp>
#include <string>

#include "tools/drivegen/geometry.h"

namespace drivegen {

struct ImuMounting {
    // Maps a vector in the sensor's axes into the vehicle's.
    Mat3 sensor_to_vehicle = Mat3::identity();
    bool turned = false;

    Vec3 in_sensor_axes(const Vec3& vehicle) const {
        return turned ? transpose(sensor_to_vehicle) * vehicle : vehicle;
    }
};

// `imu.sensor_to_vehicle`, either three rows of a rotation matrix or the sensor's
// {"roll_deg", "pitch_deg", "yaw_deg"} in the vehicle (yaw, then pitch, then roll, as attitudes
// are composed). A matrix that is not a rotation is refused: `error` says why, in the
// scenario's "where: what" form.
bool read_imu_mounting(const nlohmann::json& imu, ImuMounting& mounting, std::string& error);

}  // namespace drivegen
