// A generated calibration drive as the simulated device's source: every streamed set comes
// through in recorded order, at the drive's rates.

#include "harlow/simulated_device/drive_packets.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "tools/drivegen/drive_generator.h"
#include "tools/drivegen/scenario.h"
#include "tools/drivegen/zeb_recording_writer.h"

namespace harlow {
namespace {

TEST(DrivePackets, AGeneratedDriveGivesEverySetAtItsRate) {
    // Given the first seconds of the calibration scenario, with the device filter at 100 Hz,
    drivegen::ScenarioLoad load = drivegen::load_scenario_file(ZEB_ANTCAL_SCENARIO);
    ASSERT_TRUE(load.ok) << load.error;
    drivegen::Scenario scenario = load.scenario;
    scenario.segments.resize(1);
    scenario.segments[0].duration_s = 3.0;
    scenario.gnss.raw.enabled = false;
    scenario.device_filter.rate_hz = 100.0;
    const std::string path = testing::TempDir() + "simulated_device_drive.bin";
    drivegen::ZebRecordingWriter writer(path);
    writer.write_device_filter(100.0);
    std::string error;
    ASSERT_TRUE(drivegen::generate_drive(scenario, {&writer}, &error)) << error;
    ASSERT_TRUE(writer.close()) << writer.error();

    // when the device loads it,
    std::vector<DrivePacket> packets;
    ASSERT_TRUE(load_drive_packets(path, packets, error)) << error;
    std::remove(path.c_str());

    // then it holds the sensor, both receivers and the filter, in time order, at their rates.
    std::array<size_t, 4> per_set{};
    double previous_s = 0.0;
    for (const DrivePacket& packet : packets) {
        ++per_set[*stream_set_index(packet_descriptor_set(packet.packet.view))];
        EXPECT_GE(packet.gps_time_s + 1e-9, previous_s);
        previous_s = std::max(previous_s, packet.gps_time_s);
    }
    EXPECT_EQ(per_set[0], static_cast<size_t>(writer.sensor_packets()));
    EXPECT_EQ(per_set[1], static_cast<size_t>(writer.gnss_packets(1)));
    EXPECT_EQ(per_set[2], static_cast<size_t>(writer.gnss_packets(2)));
    EXPECT_EQ(per_set[3], static_cast<size_t>(writer.device_filter_packets()));
    EXPECT_GT(per_set[1], 0u);
    EXPECT_GT(per_set[3], 0u);
    EXPECT_EQ(drive_rates_hz(packets), (std::array<uint16_t, 4>{100, 5, 5, 100}));
}

}  // namespace
}  // namespace harlow
