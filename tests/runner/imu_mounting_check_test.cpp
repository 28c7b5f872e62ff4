// What the IMU mounting check finds on generated drives whose mounting is known: a vehicle that
// backs out of a bay and then drives forward, with its IMU facing forward and facing backwards,
// and the same drives without the backing. A vehicle backing lies half a turn from its own
// forward driving; a turned IMU turns all of its driving alike.
#include "runner/imu_mounting_check.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "generated_drive.h"
#include "support/case_name.h"

namespace imu_mounting_check_test {

using case_name::PrintTo;

// 30 s at rest, optionally 20 s backing out of a bay (2.5 m/s, turning), then a figure of eight at
// 8 m/s; 2-Hz receivers; the IMU turned `imu_yaw_deg` in the vehicle.
std::string drive(bool backing_out, double imu_yaw_deg) {
    const std::string backing =
        backing_out ? R"({"type": "accelerate", "duration_s": 3, "target_speed_m_s": -2.5},
    {"type": "turn", "duration_s": 14, "rate_deg_s": -6},
    {"type": "accelerate", "duration_s": 3, "target_speed_m_s": 0},)"
                    : "";
    return R"({
  "name": "mounting", "seed": 515,
  "start": {"latitude_deg": 47.3769, "longitude_deg": 8.5417, "height_m": 410.0,
            "heading_deg": 40.0, "gps_week": 2300, "time_of_week_s": 347400.0},
  "segments": [
    {"type": "static", "duration_s": 30}, )" +
           backing + R"(
    {"type": "accelerate", "duration_s": 8, "target_speed_m_s": 8},
    {"type": "figure_eight", "duration_s": 50}, {"type": "constant_speed", "duration_s": 5}],
  "gnss": {"antennas": [
      {"lever_arm_m": [0.6, 0.0, -1.4], "clock_bias_s": 0.0001, "clock_drift_s_s": 1e-08},
      {"lever_arm_m": [-0.5, 0.1, -1.4], "clock_bias_s": -0.0002, "clock_drift_s_s": -1e-08}],
    "satellites": 12, "rate_hz": 2, "horizontal_noise_m": 0.5, "vertical_noise_m": 1.0,
    "velocity_noise_m_s": 0.05},
  "imu": {"gyro_bias_rad_s": [3e-05, -2e-05, 2e-05], "accel_bias_m_s2": [0.002, -0.0025, 0.003],
          "gyro_noise_rad_per_sqrt_s": 5e-05, "accel_noise_m_s_per_sqrt_s": 0.001,
          "sensor_to_vehicle": {"yaw_deg": )" +
           std::to_string(imu_yaw_deg) + R"(}}
})";
}

struct Case {
    const char* name;
    bool backing_out;
    double imu_yaw_deg;
};

class ImuMountingCheck : public ::testing::TestWithParam<Case> {};

TEST_P(ImuMountingCheck, TellsAVehicleBackingFromATurnedImu) {
    const Case& c = GetParam();
    const ZEB_Data in = generated_drive::recorded(drive(c.backing_out, c.imu_yaw_deg), c.name);
    const runner::ImuYawInVehicle found = runner::imu_yaw_in_vehicle(in, 0.0, 1e12);
    std::cout << c.name << ": yaw " << found.yaw_deg << " deg from " << found.epochs << " pairs, "
              << found.backing_epochs << " backing\n";
    ASSERT_TRUE(found.judged);
    // The IMU's yaw as mounted, whatever the vehicle did: within a few degrees.
    EXPECT_LT(std::fabs(std::remainder(found.yaw_deg - c.imu_yaw_deg, 360.0)), 3.0);
    if (c.backing_out) {
        EXPECT_GE(found.backing_epochs, runner::least_backing_epochs);
    } else {
        EXPECT_EQ(found.backing_epochs, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Drives, ImuMountingCheck,
                         ::testing::Values(Case{"backing_out_imu_forward", true, 0.0},
                                           Case{"backing_out_imu_facing_backwards", true, 180.0},
                                           Case{"forward_only_imu_forward", false, 0.0},
                                           Case{"forward_only_imu_facing_backwards", false, 180.0}),
                         case_name::ByName());

}  // namespace imu_mounting_check_test
