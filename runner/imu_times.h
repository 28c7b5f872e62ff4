#pragma once
// Where a recording's IMU samples lie in time, as every check of the IMU data reads it.

#include <vector>

#include "zebdata/zeb_data.h"

namespace runner {

// The times (store GPS seconds) of the IMU samples: the rotation series the builds read first
// (delta_theta, else scaled_gyro).
std::vector<double> imu_times(const ZEB_Data& in);

// The most common spacing of ascending times up to a second, counted to the microsecond (stamps
// of a regular rate differ only by rounding): a sample period. 0 without two such times. A
// second is a period too: an IMU written at 1 Hz has no other spacing, and must be read as a
// rate no build takes, not as none.
double most_common_spacing(const std::vector<double>& times);

}  // namespace runner
