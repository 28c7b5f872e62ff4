#include "antcal/sources/recorded_source.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "antcal_fixtures.h"
#include "support/recording_builder.h"
#include "zeb/data_filter.h"
#include "zeb/data_gnss.h"
#include "zeb/data_sensor.h"

namespace AntCal {
namespace {

namespace fs = std::filesystem;
using antcal_test::default_settings;
using zeb::test_support::RecordingBuilder;
using zeb::test_support::shared_gps_timestamp;

constexpr uint16_t kWeek = 2300;
double imu_tow(int k) { return 1000.0 + 0.01 * k; }

struct Plan {
    int imu = 100;
    std::vector<double> gnss1 = {imu_tow(0), imu_tow(50)};
    std::vector<double> gnss2 = {imu_tow(0), imu_tow(50)};
    std::vector<double> filter = {imu_tow(0), imu_tow(10), imu_tow(20)};
};

void add_gnss(RecordingBuilder& rec, uint8_t set, double tow) {
    zeb::data_gnss::PosEcef pos;
    pos.x = {4.2e6 + tow, 6.0e5, 4.7e6};
    zeb::data_gnss::FixInfo fix;
    fix.valid_flags = 7;
    rec.packet(set, shared_gps_timestamp(kWeek, tow), pos, zeb::data_gnss::VelEcef{},
               zeb::data_gnss::PosLlh{}, zeb::data_gnss::VelNed{}, fix);
}

std::string write_recording(const Plan& plan, const std::string& path = "drive.bin") {
    RecordingBuilder rec;
    for (int k = 0; k < plan.imu; ++k) {
        zeb::data_sensor::DeltaVelocity dv;
        dv.delta_velocity = {0.001f * k, 0.0f, -0.0981f};
        rec.packet(0x80, shared_gps_timestamp(kWeek, imu_tow(k)), dv,
                   zeb::data_sensor::DeltaTheta{});
    }
    for (double tow : plan.gnss1) add_gnss(rec, 0x91, tow);
    for (double tow : plan.gnss2) add_gnss(rec, 0x92, tow);
    for (double tow : plan.filter) {
        zeb::data_filter::EulerAnglesUncertainty sigma;
        sigma.yaw = static_cast<float>(tow - 1000.0);
        rec.packet(0x82, shared_gps_timestamp(kWeek, tow), zeb::data_filter::PositionLlh{},
                   zeb::data_filter::VelocityNed{}, zeb::data_filter::EulerAngles{}, sigma);
    }
    EXPECT_TRUE(rec.write_file(path));
    return path;
}

// Claimed counters of the staging rings after each pass: sensor, GNSS 1, GNSS 2, filter.
using Claims = std::array<uint64_t, 4>;

// Runs the initialisation phase's data passes until the stream ends (or `limit` passes).
std::vector<Claims> replay(AntLeverCal_Internal_Post& engine, int limit = 100000) {
    std::vector<Claims> passes;
    const auto& rings = engine.store.rings;
    while (engine.stream_active() && static_cast<int>(passes.size()) < limit) {
        if (engine.stream_update()) engine.stream_buffer_init();
        passes.push_back(
            {rings.sensor_claimed, rings.gnss1_claimed, rings.gnss2_claimed, rings.filter_claimed});
    }
    return passes;
}

int first_pass_with(const std::vector<Claims>& passes, int source, uint64_t count) {
    for (size_t k = 0; k < passes.size(); ++k)
        if (passes[k][source] >= count) return static_cast<int>(k);
    return -1;
}

class RecordedSourceTest : public ::testing::Test {
  protected:
    antcal_test::ScopedWorkingDirectory directory;
    antcal_test::ScopedFixedClock clock{platform::LocalTime{2026, 12, 14, 12, 0, 0}};
    antcal_test::DebugCapture debug;
    AntLeverCalSettings settings = default_settings();

    std::unique_ptr<AntLeverCal_Internal_Post> open(const std::string& path) {
        path_ = path;
        settings.source = path_.c_str();
        return std::make_unique<AntLeverCal_Internal_Post>(&settings);
    }

  private:
    std::string path_;
};

TEST_F(RecordedSourceTest, ByTimeTheImuSetsThePaceAndTheOthersFollowTheReplayTime) {
    Plan plan;
    // Two receiver-1 samples due at the same replay time (both between IMU samples 49 and 50).
    plan.gnss1 = {imu_tow(0), imu_tow(50) - 0.004, imu_tow(50) - 0.002};
    auto engine = open(write_recording(plan));
    ASSERT_TRUE(engine->ready());
    const auto passes = replay(*engine);
    ASSERT_EQ(passes.size(), 100u);
    for (size_t k = 0; k < passes.size(); ++k) EXPECT_EQ(passes[k][0], k + 1);  // one IMU a pass
    EXPECT_EQ(first_pass_with(passes, 1, 1), 0);
    EXPECT_EQ(first_pass_with(passes, 1, 2), 49);
    EXPECT_EQ(first_pass_with(passes, 1, 3), 50);  // the next pass, one a pass
    EXPECT_EQ(first_pass_with(passes, 2, 2), 49);  // reached when the replay time is its time
    EXPECT_EQ(first_pass_with(passes, 3, 2), 9);
    EXPECT_EQ(first_pass_with(passes, 3, 3), 19);
    EXPECT_FALSE(engine->stream_active());
    EXPECT_FALSE(engine->stream_update());
    // Everything staged was taken by the engine, once.
    const ZEB_Data& taken = *engine->AntLeverCal_Internal::store;
    EXPECT_EQ(taken.gps_timestamp.size(), 100u);
    EXPECT_EQ(taken.gnss_gps_timestamp[0].size(), 3u);
    EXPECT_EQ(taken.filter_gps_timestamp.size(), 3u);
    EXPECT_EQ(engine->read_counts[1], 100u);
    EXPECT_EQ(engine->read_counts[0], 0u);  // no order log
    EXPECT_EQ(debug.text(), "");
}

TEST_F(RecordedSourceTest, ARecordingThatCannotBeReplayedIsNotReady) {
    EXPECT_FALSE(open("missing.bin")->ready());
    Plan no_filter;
    no_filter.filter.clear();
    EXPECT_FALSE(open(write_recording(no_filter, "no_filter.bin"))->ready());
    Plan no_gnss;
    no_gnss.gnss1.clear();
    no_gnss.gnss2.clear();
    EXPECT_FALSE(open(write_recording(no_gnss, "no_gnss.bin"))->ready());
    Plan one_receiver;
    one_receiver.gnss2.clear();
    EXPECT_TRUE(open(write_recording(one_receiver, "one_receiver.bin"))->ready());
}

// A first run by time with run files; returns the run's recording, beside which its order log
// lies (run name + ".bin" and + ".bin.txt").
std::string record_run(AntLeverCalSettings settings, const std::string& source) {
    settings.source = source.c_str();
    settings.record_run_files = 1;
    auto engine = std::make_unique<AntLeverCal_Internal_Post>(&settings);
    EXPECT_TRUE(engine->ready());
    replay(*engine);
    const std::string recording = engine->run_path + engine->run_name + ".bin";
    EXPECT_TRUE(engine->close_run_files()) << engine->run_files_error();
    return recording;
}

TEST_F(RecordedSourceTest, AnOrderedReplayFollowsTheLogAndItsCheckComesOutClean) {
    const std::string first = record_run(settings, write_recording(Plan{}));
    ASSERT_TRUE(fs::exists(first + ".txt"));
    settings.ordered_replay = 1;
    auto engine = open(first);
    ASSERT_TRUE(engine->ready());
    const auto passes = replay(*engine);
    EXPECT_EQ(passes.size(), 100u);
    // The log of the first run took both receivers and the filter with the first IMU sample.
    EXPECT_EQ(passes[0], (Claims{1, 1, 1, 1}));
    EXPECT_EQ(first_pass_with(passes, 1, 2), 49);
    EXPECT_EQ(debug.text(), "\nAntLeverCal ordered mode checksum = 0\n");
    EXPECT_EQ(engine->read_counts[0], 100u);
}

TEST_F(RecordedSourceTest, TheCheckNamesEachCountThatDiffersFromTheTrailer) {
    const std::string first = record_run(settings, write_recording(Plan{}));
    // One IMU sample more in the trailer than the replay will stage.
    std::fstream log(first + ".txt", std::ios::binary | std::ios::in | std::ios::out);
    log.seekp(-41 + 1 + 8, std::ios::end);
    const unsigned char sensor_count[8] = {101, 0, 0, 0, 0, 0, 0, 0};
    log.write(reinterpret_cast<const char*>(sensor_count), 8);
    log.close();
    settings.ordered_replay = 1;
    auto engine = open(first);
    replay(*engine);
    EXPECT_EQ(debug.text(), "\nAntLeverCal ordered mode checksum = 4\n");
}

// Formerly an order log shorter than the replay left the run waiting for ever.
TEST_F(RecordedSourceTest, AnOrderLogShorterThanTheRecordingEndsTheReplay) {
    const std::string first = record_run(settings, write_recording(Plan{}));
    fs::resize_file(first + ".txt", 34 * 60);  // sixty records, no trailer
    settings.ordered_replay = 1;
    auto engine = open(first);
    const auto passes = replay(*engine, 1000);
    EXPECT_LT(passes.size(), 1000u);
    EXPECT_FALSE(engine->stream_active());
    EXPECT_EQ(engine->read_counts[0], 60u);
    EXPECT_EQ(engine->read_counts[1], 60u);
    // No trailer: its byte is missing (1) and none of the five counts can match (2 to 32).
    EXPECT_EQ(debug.text(), "\nAntLeverCal ordered mode checksum = 63\n");
}

TEST_F(RecordedSourceTest, OrderedReplayWithoutALogReplaysByTime) {
    settings.ordered_replay = 1;
    auto engine = open(write_recording(Plan{}));
    EXPECT_FALSE(engine->order_file.is_open());
    EXPECT_EQ(replay(*engine).size(), 100u);
    EXPECT_EQ(debug.text(), "");
}

TEST_F(RecordedSourceTest, TheDeviceFilterStopsInTheCalibrationPhaseOnlyWithAnOrderLog) {
    auto by_time = open(write_recording(Plan{}));
    EXPECT_TRUE(by_time->stream_buffer_cal_start());
    EXPECT_TRUE(by_time->store.filter_active);
    const std::string first = record_run(settings, write_recording(Plan{}, "second.bin"));
    auto logged = open(first);
    EXPECT_TRUE(logged->stream_buffer_cal_start());
    EXPECT_FALSE(logged->store.filter_active);
}

TEST_F(RecordedSourceTest, PriorsComeFromAWholeTuningBlockBesideTheRecording) {
    const std::string path = write_recording(Plan{});
    AntCalPriors block;
    block.arm1[0] = 1.5;
    block.arm2_sigma[2] = 0.02;
    std::string error;
    ASSERT_TRUE(write_priors_file(block, path + ".cfg", error));
    settings.load_priors = 1;
    settings.gnss2_enabled = 0;  // the block's arms are taken whatever the enables say
    auto engine = open(path);
    ASSERT_TRUE(engine->get_settings());
    EXPECT_EQ(engine->priors.arm1[0], 1.5);
    EXPECT_EQ(engine->priors.arm2_sigma[2], 0.02);
}

TEST_F(RecordedSourceTest, AShortTuningBlockGivesItsBytesAndTheRunGoesOn) {
    // A block cut after its two lever arms (48 bytes): the arms come from the file, the rest of
    // the priors keep the engine's own values (not the record's), and the cut is noted.
    const std::string path = write_recording(Plan{});
    AntCalPriors block;
    block.arm1[0] = 1.5;
    block.arm2[2] = -1.25;
    block.accel_bias_sigma[0] = 0.5;
    std::string error;
    ASSERT_TRUE(write_priors_file(block, path + ".cfg", error));
    fs::resize_file(path + ".cfg", 48);
    settings.load_priors = 1;
    settings.accel_bias_prior_sigma[0] = 0.25;
    auto engine = open(path);
    ASSERT_TRUE(engine->get_settings());
    EXPECT_EQ(engine->priors.arm1[0], 1.5);
    EXPECT_EQ(engine->priors.arm2[2], -1.25);
    EXPECT_EQ(engine->priors.accel_bias_sigma[0], AntCalPriors{}.accel_bias_sigma[0]);
    EXPECT_NE(debug.text().find("drive.bin.cfg: tuning block file holds 48 bytes of 192"),
              std::string::npos)
        << debug.text();
}

// Formerly a value series shorter than its time stamps threw out of the replay.
TEST_F(RecordedSourceTest, AValueSeriesEndingBeforeItsTimeStampsStopsTheReplayAsAFailure) {
    const std::string path = write_recording(Plan{});
    auto engine = open(path);
    ASSERT_TRUE(engine->ready());
    engine->recording->delta_theta.samples.resize(40);
    const auto passes = replay(*engine);
    EXPECT_EQ(passes.size(), 41u);
    EXPECT_EQ(passes.back()[0], 40u);  // the damaged sample was not staged
    EXPECT_FALSE(engine->stream_buffer_init_complete());
    EXPECT_FALSE(engine->stream_buffer_cal_complete());
    EXPECT_NE(engine->status.find("ends before its time stamps"), std::string::npos);
}

}  // namespace
}  // namespace AntCal
