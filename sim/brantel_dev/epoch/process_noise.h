#pragma once

#include "sim/brantel_dev/filter/filter_settings.h"

namespace brantel_dev {

// The carry-over coefficient c of each variable group's new copy and the sigma of its process
// factor, for an epoch of dt seconds. vibration_sq is |vibration level|², counted only when
// vibration adaptation is on and the level valid.
struct ProcessNoise {
    double position_c = 1;
    double position_sigma = 0;
    double velocity_c = 1;
    double velocity_sigma = 0;
    double attitude_c = 1;  // tilt and yaw
    double attitude_sigma = 0;
    double accel_bias_sigma = 0;
    double gyro_bias_sigma = 0;
    double frame_sigma = 0;
    double pressure_bias_c = 1;
    double pressure_bias_sigma = 0;
};

ProcessNoise process_noise(const FilterSettings& settings, double dt, bool vibration,
                           double vibration_sq);

}  // namespace brantel_dev
