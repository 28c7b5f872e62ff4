#pragma once

#include <string>
#include <vector>

#include "zebdata/zeb_data.h"

namespace runner {

// A build told nothing of a turned IMU navigates the IMU's axes as the vehicle's: its yaw must
// then be the IMU's heading, the vehicle's course turned by the IMU's yaw in the vehicle. A yaw
// that follows the vehicle's heading instead (given, or from two antennas placed in the
// vehicle's axes) integrates the IMU's accelerations that far off, and the positions run away
// the moment the vehicle accelerates (a backwards IMU, the heading from the antennas: 51 m off in
// 4 s, flagged valid until the receivers had contradicted the filter long enough). The spans in
// which the filter's yaw lies nearer receiver 1's course than the IMU's heading, from the
// receiver epoch before the first such one at speed to the epoch that shows it on the IMU's
// heading again; none while the vehicle stands or creeps (below course_speed_for_turned_imu_m_s).
struct TimeSpanS {
    double from_s, to_s;
};
inline constexpr double course_speed_for_turned_imu_m_s = 1.0;
std::vector<TimeSpanS> yaw_on_the_vehicles_heading(const ZEB_Data& in, const ZEB_Data& out,
                                                   double imu_yaw_in_vehicle_deg);

}  // namespace runner
