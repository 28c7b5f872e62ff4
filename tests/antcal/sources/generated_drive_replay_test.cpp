// Given a generated drive with known antenna lever arms, both receivers and the device filter's
// output, when its recording is replayed by time into the engine, then every complete record
// arrives once and in time order, and the two receivers keep their own antennas apart.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "antcal/sources/recorded_source.h"
#include "antcal_fixtures.h"
#include "tools/drivegen/drive_generator.h"
#include "tools/drivegen/scenario.h"
#include "tools/drivegen/zeb_recording_writer.h"

namespace AntCal {
namespace {

TEST(GeneratedDriveReplay, EveryCompleteRecordArrivesOnceInTimeOrder) {
    antcal_test::ScopedWorkingDirectory directory;
    antcal_test::ScopedFixedClock clock{platform::LocalTime{2026, 12, 14, 12, 30, 0}};

    // Given: a minute of driving, exact antenna positions, the filter's output at 10 Hz.
    drivegen::ScenarioLoad load =
        drivegen::load_scenario_file(std::string(ZEB_SCENARIO_DIR) + "/dual_antenna_60s.json");
    ASSERT_TRUE(load.ok) << load.error;
    drivegen::Scenario scenario = load.scenario;
    scenario.gnss.raw.enabled = false;
    scenario.gnss.horizontal_noise_m = scenario.gnss.vertical_noise_m = 0.0;
    scenario.device_filter.rate_hz = 10.0;
    const drivegen::Vec3 arm1 = scenario.gnss.antennas[0].lever_arm_m;
    const drivegen::Vec3 arm2 = scenario.gnss.antennas[1].lever_arm_m;
    const double baseline_m =
        std::sqrt((arm1.x - arm2.x) * (arm1.x - arm2.x) + (arm1.y - arm2.y) * (arm1.y - arm2.y) +
                  (arm1.z - arm2.z) * (arm1.z - arm2.z));
    {
        drivegen::ZebRecordingWriter writer("drive.bin");
        writer.write_device_filter(scenario.device_filter.rate_hz);
        ASSERT_TRUE(drivegen::generate_drive(scenario, {&writer}));
        ASSERT_TRUE(writer.close()) << writer.error();
    }

    // When: it is replayed by time, with run files, through the initialisation transfers.
    AntLeverCalSettings settings = antcal_test::default_settings();
    settings.source = "drive.bin";
    settings.record_run_files = 1;
    auto engine = std::make_unique<AntLeverCal_Internal_Post>(&settings);
    ASSERT_TRUE(engine->ready());
    engine->gnss1_used = engine->gnss2_used = true;
    const ZEB_Data& recording = *engine->recording;
    const uint64_t imu = recording.gps_timestamp.size();
    ASSERT_EQ(imu, 6000u);
    double previous[4] = {0.0, 0.0, 0.0, 0.0};
    uint64_t out_of_order = 0, passes = 0;
    double largest_baseline_error_m = 0.0;
    while (engine->stream_active()) {
        ++passes;
        if (!engine->stream_update()) continue;
        engine->stream_buffer_init();
        const AntCalDeviceSensor& s = engine->store.rings.sensor_staged;
        const double staged[4] = {s.gps_time, engine->store.rings.gnss1_staged.gps_time,
                                  engine->store.rings.gnss2_staged.gps_time,
                                  engine->store.rings.filter_staged.gps_time};
        for (int k = 0; k < 4; ++k) {
            if (staged[k] < previous[k]) ++out_of_order;
            previous[k] = staged[k];
        }
        if (engine->store.rings.gnss1_staged.gps_time ==
                engine->store.rings.gnss2_staged.gps_time &&
            engine->store.rings.gnss1_staged.gps_time > 0.0) {
            const auto& p1 = engine->store.rings.gnss1_staged.pos_ecef.x;
            const auto& p2 = engine->store.rings.gnss2_staged.pos_ecef.x;
            const double d =
                std::sqrt((p1.x - p2.x) * (p1.x - p2.x) + (p1.y - p2.y) * (p1.y - p2.y) +
                          (p1.z - p2.z) * (p1.z - p2.z));
            largest_baseline_error_m = std::max(largest_baseline_error_m, std::abs(d - baseline_m));
        }
    }

    // Then: one pass per IMU sample, and every record of the recording was taken exactly once.
    EXPECT_EQ(passes, imu);
    EXPECT_EQ(out_of_order, 0u);
    // The run holds no more of its recording than one append's worth, however long the drive.
    EXPECT_LT(engine->AntLeverCal_Internal::store->delta_theta.size(),
              AntLeverCal_Internal::kAppendEvery);
    EXPECT_TRUE(engine->close_run_files()) << engine->run_files_error();
    // The run's recording went to its file as the run went: read back, it holds every record.
    const std::string run_recording = engine->run_path + engine->run_name + ".bin";
    ZEB_Data taken;
    ASSERT_TRUE(taken.load_binary_file(run_recording, nullptr));
    EXPECT_EQ(taken.gps_timestamp.size(), imu);
    EXPECT_EQ(taken.delta_theta.size(), imu);
    for (int r = 0; r < 2; ++r) {
        EXPECT_EQ(taken.gnss_gps_timestamp[r].size(), recording.gnss_gps_timestamp[r].size());
        EXPECT_EQ(taken.gnss_pos_ecef[r].size(), recording.gnss_pos_ecef[r].size());
        EXPECT_EQ(recording.gnss_gps_timestamp[r].size(), 300u);
    }
    EXPECT_EQ(taken.filter_gps_timestamp.size(), recording.filter_gps_timestamp.size());
    EXPECT_EQ(taken.filter_euler_angles_uncertainty.size(), 601u);
    EXPECT_EQ(engine->order_counts[1], imu);
    EXPECT_EQ(engine->order_counts[2], 300u);
    EXPECT_EQ(engine->order_counts[3], 300u);
    EXPECT_EQ(engine->order_counts[4], 601u);
    EXPECT_EQ(engine->buffer.minor.times.count, imu);
    EXPECT_EQ(engine->buffer.gnss1.times.count, 300u);
    EXPECT_TRUE(engine->gnss1_used && engine->gnss2_used);
    // The receivers' antennas stay their lever arms apart: no sample was crossed over.
    EXPECT_LT(largest_baseline_error_m, 1e-6);
    // The buffer's IMU window sees 100-Hz sampling.
    EXPECT_NEAR(engine->buffer.sensor.window.stat.mean, 0.01, 1e-6);
    EXPECT_LT(std::sqrt(engine->buffer.sensor.window.stat.variance), 1e-6);

    // And: the run's recording, replayed in the order its log gives, brings back the same
    // records pass by pass, and the log's counts check out.
    const uint64_t filter_count = taken.filter_gps_timestamp.size();
    engine.reset();
    antcal_test::DebugCapture debug;
    AntLeverCalSettings ordered = antcal_test::default_settings();
    ordered.source = run_recording.c_str();
    ordered.ordered_replay = 1;
    auto again = std::make_unique<AntLeverCal_Internal_Post>(&ordered);
    ASSERT_TRUE(again->ready());
    uint64_t ordered_passes = 0;
    while (again->stream_active() && ordered_passes < 2 * imu) {
        ++ordered_passes;
        if (again->stream_update()) again->stream_buffer_init();
    }
    EXPECT_EQ(ordered_passes, imu);
    EXPECT_EQ(debug.text(), "\nAntLeverCal ordered mode checksum = 0\n");
    EXPECT_EQ(again->order_counts[1], imu);
    EXPECT_EQ(again->order_counts[2], 300u);
    EXPECT_EQ(again->order_counts[3], 300u);
    EXPECT_EQ(again->order_counts[4], filter_count);
}

}  // namespace
}  // namespace AntCal
