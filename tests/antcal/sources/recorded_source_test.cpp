#include "antcal/sources/recorded_source.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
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
    const uint64_t* taken = engine->order_counts;
    EXPECT_EQ(taken[1], 100u);
    EXPECT_EQ(taken[2], 3u);
    EXPECT_EQ(taken[4], 3u);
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

// What cannot be replayed is named on the debug output, whose text the caller shows: the stream
// state alone says only that the stream could not be started.
TEST_F(RecordedSourceTest, WhatCannotBeReplayedIsNamedWithItsCause) {
    write_recording(Plan{}, "drive.bin");
    Plan no_filter;
    no_filter.filter.clear();
    write_recording(no_filter, "no_filter.bin");
    Plan nothing;
    nothing.imu = 0;
    nothing.gnss1.clear();
    nothing.gnss2.clear();
    nothing.filter.clear();
    write_recording(nothing, "nothing.bin");
    fs::create_directory("folder.bin");
    ASSERT_EQ(mkfifo("fifo.bin", 0644), 0);
    struct Case {
        const char* recording;
        const char* cause;
    } cases[] = {
        {"missing.bin", "missing.bin: No such file or directory"},
        {"folder.bin", "folder.bin: is a folder, not a file"},
        {"fifo.bin", "fifo.bin: is not a regular file"},
        {"/dev/zero", "/dev/zero: is not a regular file"},
        {"no_filter.bin",
         "no_filter.bin: cannot be replayed: it holds no output of the device's "
         "own filter"},
        {"nothing.bin",
         "nothing.bin: cannot be replayed: it holds no IMU samples with valid time "
         "stamps; no solutions of GNSS receiver 1 or 2; no output of the device's "
         "own filter"},
    };
    for (const Case& c : cases) {
        const size_t before = debug.text().size();
        EXPECT_FALSE(open(c.recording)->ready()) << c.recording;
        EXPECT_NE(debug.text().find("\nAntLeverCal " + std::string(c.cause), before),
                  std::string::npos)
            << debug.text();
    }
}

// An order log or tuning block beside the recording is used only when it can be one: a pipe
// would block the opening, and other bytes would reorder the replay or start from absurd priors.
TEST_F(RecordedSourceTest, FilesBesideTheRecordingAreUsedOnlyWhenTheyCanBeWhatTheyAreNamed) {
    const std::string path = write_recording(Plan{});
    enum Beside { none, fifo, notes };
    struct Case {
        Beside txt, cfg;
        bool ordered, load_priors;
        bool ready, log_open, block_open;
        const char* says;  // on the debug output; empty: nothing
    } cases[] = {
        {fifo, none, true, false, false, false, false, "drive.bin.txt: is not a regular file"},
        {fifo, none, false, false, true, false, false,
         "drive.bin.txt: is not a regular file (a device, pipe or socket); left aside"},
        {notes, none, true, false, false, false, false,
         "drive.bin.txt: not an order log: record 1 holds unknown flag bits"},
        {notes, none, false, false, true, false, false,
         "drive.bin.txt: not an order log: record 1 holds unknown flag bits; left aside"},
        {none, fifo, false, true, false, false, false, "drive.bin.cfg: is not a regular file"},
        {none, fifo, false, false, true, false, false, ""},
        {none, none, false, true, true, false, false,
         "drive.bin.cfg: no tuning block beside the recording; the priors of the settings are "
         "used"},
        {none, notes, false, true, true, false, true, ""},
    };
    for (const Case& c : cases) {
        fs::remove(path + ".txt");
        fs::remove(path + ".cfg");
        for (auto [kind, name] :
             {std::pair{c.txt, path + ".txt"}, std::pair{c.cfg, path + ".cfg"}}) {
            if (kind == fifo) {
                ASSERT_EQ(mkfifo(name.c_str(), 0644), 0);
            }
            if (kind == notes) std::ofstream(name) << "notes of the drive: antennas on the roof\n";
        }
        settings.ordered_replay = c.ordered ? 1 : 0;
        settings.load_priors = c.load_priors ? 1 : 0;
        const size_t before = debug.text().size();
        auto engine = open(path);
        const std::string case_name = std::to_string(&c - cases);
        EXPECT_EQ(engine->ready(), c.ready) << case_name;
        EXPECT_EQ(engine->order_file.is_open(), c.log_open) << case_name;
        EXPECT_EQ(engine->priors_file.is_open(), c.block_open) << case_name;
        const std::string said = debug.text().substr(before);
        if (c.says[0] == '\0')
            EXPECT_EQ(said, "") << case_name;
        else
            EXPECT_EQ(said.find("\nAntLeverCal " + std::string(c.says)), 0u) << case_name << said;
    }
}

// A sample whose increments are not numbers would spread NaN through the whole estimate.
TEST_F(RecordedSourceTest, ImuSamplesThatAreNotNumbersAreLeftOutAndCounted) {
    RecordingBuilder rec;
    for (int k = 0; k < 100; ++k) {
        zeb::data_sensor::DeltaVelocity dv;
        dv.delta_velocity = {0.0f, 0.0f, -0.0981f};
        zeb::data_sensor::DeltaTheta dtheta;
        if (k == 10) dv.delta_velocity.y = std::nanf("");
        if (k == 20) dtheta.delta_theta.z = -std::numeric_limits<float>::infinity();
        rec.packet(0x80, shared_gps_timestamp(kWeek, imu_tow(k)), dv, dtheta);
    }
    for (double tow : Plan{}.gnss1) add_gnss(rec, 0x91, tow);
    for (double tow : Plan{}.filter)
        rec.packet(0x82, shared_gps_timestamp(kWeek, tow), zeb::data_filter::PositionLlh{},
                   zeb::data_filter::VelocityNed{}, zeb::data_filter::EulerAngles{});
    ASSERT_TRUE(rec.write_file("drive.bin"));
    settings.gnss2_enabled = 0;  // the recording has receiver 1 only
    auto engine = open("drive.bin");
    ASSERT_TRUE(engine->ready());
    const auto passes = replay(*engine);
    EXPECT_EQ(passes.size(), 100u);  // the replay keeps its pace over the refused ones
    EXPECT_EQ(passes.back()[0], 98u);
    EXPECT_EQ(engine->read_counts[1], 98u);
    const ZEB_Data& taken = *engine->AntLeverCal_Internal::store;
    for (const auto& sample : taken.delta_velocity.samples)
        EXPECT_TRUE(std::isfinite(sample.second.delta_velocity.y));
    EXPECT_EQ(debug.text(), "");
    engine.reset();
    EXPECT_EQ(debug.text(),
              "\nAntLeverCal drive.bin: 2 of 100 IMU samples refused: values that "
              "are not finite numbers\n");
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
    EXPECT_EQ(debug.text(),
              "\nAntLeverCal ordered mode checksum = 4\n"
              "\nAntLeverCal " +
                  first +
                  ".txt: the ordered replay does not match the order log: the count of IMU "
                  "samples\n");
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
    EXPECT_NE(debug.text().find("\nAntLeverCal ordered mode checksum = 63\n"), std::string::npos);
    EXPECT_NE(debug.text().find(".txt: the ordered replay does not match the order log: the "
                                "trailer is missing or damaged; the count of order records; the "
                                "count of IMU samples;"),
              std::string::npos)
        << debug.text();
}

TEST_F(RecordedSourceTest, OrderedReplayWithoutALogReplaysByTime) {
    settings.ordered_replay = 1;
    auto engine = open(write_recording(Plan{}));
    EXPECT_FALSE(engine->order_file.is_open());
    EXPECT_EQ(replay(*engine).size(), 100u);
    // Not silently: the log asked for is not there.
    EXPECT_EQ(debug.text(),
              "\nAntLeverCal drive.bin.txt: no order log beside the recording; replaying by "
              "time\n");
}

// Formerly a recording with an order log stopped replaying the device filter at the
// calibration's start, which its own log counts: an ordered replay of a run never matched.
TEST_F(RecordedSourceTest, TheDeviceFilterGoesOnInTheCalibrationPhaseWithOrWithoutAnOrderLog) {
    auto by_time = open(write_recording(Plan{}));
    EXPECT_TRUE(by_time->stream_buffer_cal_start());
    EXPECT_TRUE(by_time->store.filter_active);
    const std::string first = record_run(settings, write_recording(Plan{}, "second.bin"));
    auto logged = open(first);
    EXPECT_TRUE(logged->stream_buffer_cal_start());
    EXPECT_TRUE(logged->store.filter_active);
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

// Bytes that are no tuning block are refused by the value that cannot be a prior.
TEST_F(RecordedSourceTest, ATuningBlockOfValuesNoVehicleHasIsRefused) {
    const std::string path = write_recording(Plan{});
    struct Case {
        void (*spoil)(AntCalPriors&);
        const char* problem;
    } cases[] = {
        {[](AntCalPriors& p) { p.arm2[1] = std::nan(""); }, "lever arm 2 y is NaN"},
        {[](AntCalPriors& p) { p.arm1[0] = 1e308; }, "lever arm 1 x is 1e+308"},
        {[](AntCalPriors& p) { p.gyro_bias[2] = 2.0; }, "gyro bias z is 2"},
        {[](AntCalPriors& p) { p.arm1_sigma[0] = 0.0; }, "sigma of lever arm 1 x is 0"},
        {[](AntCalPriors& p) { p.accel_bias_sigma[1] = -0.01; },
         "sigma of the accelerometer bias y is -0.01"},
        {[](AntCalPriors& p) { p.gyro_bias_sigma[0] = 1e300; },
         "sigma of the gyro bias x is 1e+300"},
        // Positive sigmas under the floor the EKF keeps under each variance: it would raise
        // them without a word.
        {[](AntCalPriors& p) { p.arm2_sigma[2] = 5e-5; },
         "sigma of lever arm 2 z is 5e-05; a sigma must lie between 0.0001 and 100 m (the "
         "calibration keeps no smaller sigma for this state)"},
        {[](AntCalPriors& p) { p.accel_bias_sigma[0] = 5e-7; },
         "sigma of the accelerometer bias x is 5e-07; a sigma must lie between 1e-06"},
        {[](AntCalPriors& p) { p.gyro_bias_sigma[1] = 5e-10; },
         "sigma of the gyro bias y is 5e-10; a sigma must lie between 1e-09"},
    };
    settings.load_priors = 1;
    settings.arm1_prior[0] = 0.75;
    for (const Case& c : cases) {
        AntCalPriors block;
        c.spoil(block);
        std::string error;
        ASSERT_TRUE(write_priors_file(block, path + ".cfg", error));
        const size_t before = debug.text().size();
        auto engine = open(path);
        EXPECT_FALSE(engine->get_settings()) << c.problem;
        EXPECT_EQ(engine->priors.arm1[0], 0.75);  // the record's priors, not the block's
        EXPECT_NE(debug.text().find("drive.bin.cfg: not a tuning block: " + std::string(c.problem),
                                    before),
                  std::string::npos)
            << debug.text();
    }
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
