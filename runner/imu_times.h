#pragma once
// Where a recording's IMU samples lie in time, as every check of the IMU data reads it.

#include <vector>

#include "zebdata/zeb_data.h"

namespace runner {

// The times (store GPS seconds) of the IMU samples: the rotation series the builds read first
// (delta_theta, else scaled_gyro).
std::vector<double> imu_times(const ZEB_Data& in);

// The most common spacing of ascending times under a second, counted to the microsecond (stamps
// of a regular rate differ only by rounding): a sample period. 0 without two such times.
double most_common_spacing(const std::vector<double>& times);

}  // namespace runner
