// Given a generated drive written as a ZEB recording, when the recording is loaded into a
// ZEB_Data store, then nothing is bad or skipped, every series holds one sample per packet at
// the packet's GPS time, and the samples carry the generated values.

#include <cstdio>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/tools/drivegen/collected_drive.h"
#include "tools/drivegen/zeb_recording_writer.h"
#include "zebdata/zeb_data.h"

namespace drivegen {
namespace {

zeb::Vector3f as_float(const Vec3& v) {
  return {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)};
}

TEST(GeneratedRecording, LoadsWithNothingBadAndTheExpectedCounts) {
  Scenario s = testing::load_example("drive_60s.json");
  s.gnss.outages = {GnssOutage{40.0, 4.0}};
  testing::CollectedDrive drive;
  const std::string path = ::testing::TempDir() + "load_test.bin";
  {
    ZebRecordingWriter writer(path);
    ASSERT_TRUE(generate_drive(s, {&drive, &writer}));
    ASSERT_TRUE(writer.close()) << writer.error();
  }
  const auto file_size = static_cast<std::uint32_t>(std::ifstream(path, std::ios::binary | std::ios::ate).tellg());
  auto data = std::make_unique<ZEB_Data>();
  ASSERT_TRUE(data->load_binary_file(path, {}));
  std::remove(path.c_str());

  const DataStatistics& st = data->statistics;
  EXPECT_EQ(st.file_size, file_size);
  EXPECT_EQ(st.bytes_skipped, 0u);
  EXPECT_EQ(st.sensor_bad_packets, 0u);
  EXPECT_EQ(st.gnss_bad_packets[0], 0u);
  EXPECT_EQ(st.gnss_bad_packets[1], 0u);
  EXPECT_EQ(st.sensor_valid_packets, 6000u);
  EXPECT_EQ(st.gnss_valid_packets[0], 300u);  // receiver 1, set 0x91
  EXPECT_EQ(st.gnss_valid_packets[1], 300u);  // receiver 2, set 0x92
  EXPECT_EQ(st.valid_packets, 6600u);
  EXPECT_EQ(st.other_valid_packets, 0u);

  for (std::uint64_t n : {data->gps_timestamp.size(), data->sensor_gps_timestamp.size(), data->delta_theta.size(),
                          data->delta_velocity.size(), data->scaled_accel.size(), data->scaled_gyro.size(),
                          data->scaled_mag.size(), data->scaled_pressure.size(), data->odometer_data.size()})
    EXPECT_EQ(n, 6000u);
  for (int r = 0; r < 2; ++r) {
    EXPECT_EQ(data->gnss_gps_timestamp[r].size(), 300u);
    EXPECT_EQ(data->gnss_gps_time[r].size(), 0u);  // the packet's shared time stamp wins
    EXPECT_EQ(data->gnss_pos_llh[r].size(), 300u);
    EXPECT_EQ(data->gnss_vel_ned[r].size(), 300u);
    EXPECT_EQ(data->gnss_pos_ecef[r].size(), 300u);
    EXPECT_EQ(data->gnss_vel_ecef[r].size(), 300u);
    EXPECT_EQ(data->gnss_fix_info[r].size(), 300u);
    EXPECT_EQ(data->gnss_clock_info[r].size(), 300u);
    EXPECT_EQ(data->gnss_clock_info_2[r].size(), 300u);
  }

  const double start = 2300 * 604800.0 + 345600.0;
  for (std::uint64_t k = 0; k < 6000; k += 250) {
    const SensorRecord& r = drive.sensors[k];
    EXPECT_NEAR(data->delta_theta.time_at_index(k), start + 0.01 * static_cast<double>(k + 1), 1e-6);
    EXPECT_EQ(data->delta_theta.value_at_index(k)->delta_theta, as_float(r.imu.increment.delta_theta_rad));
    EXPECT_EQ(data->delta_velocity.value_at_index(k)->delta_velocity,
              as_float(r.imu.increment.delta_velocity_m_s / standard_gravity_m_s2));
    EXPECT_EQ(data->sensor_gps_timestamp.value_at_index(k)->valid_flags, 0x1F);
    EXPECT_EQ(data->gps_timestamp.value_at_index(k)->valid_flags, 0x3);
  }
  std::uint64_t index[2] = {0, 0};
  int without_fix = 0;
  for (const GnssSolution& g : drive.gnss) {
    const int r = g.receiver - 1;
    const std::uint64_t i = index[r]++;
    EXPECT_NEAR(data->gnss_pos_llh[r].time_at_index(i), 2300 * 604800.0 + g.time_of_week_ms * 1e-3, 1e-6);
    const auto& llh = *data->gnss_pos_llh[r].value_at_index(i);
    EXPECT_EQ(llh.valid_flags, g.fix ? 0x1F : 0);
    if (g.fix) {
      EXPECT_DOUBLE_EQ(llh.longitude, g.position.longitude_rad / deg_to_rad);
    } else {
      ++without_fix;
    }
  }
  EXPECT_EQ(without_fix, 2 * 20);
}

}  // namespace
}  // namespace drivegen
