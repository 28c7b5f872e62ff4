// The calibration API on real runs: the record's fixed layout, the busy refusal, and each final
// state and text reached by a worker on a recording.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>

#include "antcal/api/antcal_api.h"
#include "antcal/engine/engine.h"
#include "antcal/engine/priors.h"
#include "antcal/engine/record_access.h"
#include "antcal_fixtures.h"
#include "calibration_drive.h"
#include "support/case_name.h"
#include "zebdata/zeb_data.h"

namespace AntCal {
namespace {

using case_name::PrintTo;

using Settings = AntLeverCal::Settings;

constexpr double kLoopSpeed = 5.0;  // m/s, the drive's speed in its figure-8 loops

struct FieldOffset {
    const char* name;
    std::size_t offset;
    std::size_t expected;
};

TEST(SettingsLayout, EveryFieldAtItsFixedOffset) {
    const FieldOffset fields[] = {
        {"source", offsetof(Settings, source), 0},
        {"live", offsetof(Settings, live), 8},
        {"stop", offsetof(Settings, stop), 9},
        {"user_attitude", offsetof(Settings, user_attitude), 16},
        {"user_attitude_sigma", offsetof(Settings, user_attitude_sigma), 40},
        {"arm1_prior", offsetof(Settings, arm1_prior), 64},
        {"arm2_prior", offsetof(Settings, arm2_prior), 88},
        {"arm1_prior_sigma", offsetof(Settings, arm1_prior_sigma), 112},
        {"arm2_prior_sigma", offsetof(Settings, arm2_prior_sigma), 136},
        {"accel_bias_prior", offsetof(Settings, accel_bias_prior), 160},
        {"gyro_bias_prior", offsetof(Settings, gyro_bias_prior), 184},
        {"accel_bias_prior_sigma", offsetof(Settings, accel_bias_prior_sigma), 208},
        {"gyro_bias_prior_sigma", offsetof(Settings, gyro_bias_prior_sigma), 232},
        {"init_mode", offsetof(Settings, init_mode), 256},
        {"user_roll_pitch", offsetof(Settings, user_roll_pitch), 257},
        {"arrival_order", offsetof(Settings, arrival_order), 258},
        {"ordered_replay", offsetof(Settings, ordered_replay), 259},
        {"save_priors", offsetof(Settings, save_priors), 260},
        {"load_priors", offsetof(Settings, load_priors), 261},
        {"record_run_files", offsetof(Settings, record_run_files), 262},
        {"full_rate", offsetof(Settings, full_rate), 263},
        {"gnss1_enabled", offsetof(Settings, gnss1_enabled), 264},
        {"gnss2_enabled", offsetof(Settings, gnss2_enabled), 265},
        {"state", offsetof(Settings, state), 272},
        {"started", offsetof(Settings, started), 276},
        {"finished", offsetof(Settings, finished), 277},
        {"progress", offsetof(Settings, progress), 280},
        {"status_text", offsetof(Settings, status_text), 284},
        {"guidance_text", offsetof(Settings, guidance_text), 412},
        {"publication", offsetof(Settings, publication), 540},
        {"elapsed_time", offsetof(Settings, elapsed_time), 640},
        {"imu_interval_mean", offsetof(Settings, imu_interval_mean), 648},
        {"imu_interval_std", offsetof(Settings, imu_interval_std), 656},
        {"gnss1_fix_type", offsetof(Settings, gnss1_fix_type), 664},
        {"gnss1_interval_mean", offsetof(Settings, gnss1_interval_mean), 672},
        {"gnss1_interval_std", offsetof(Settings, gnss1_interval_std), 680},
        {"gnss2_fix_type", offsetof(Settings, gnss2_fix_type), 688},
        {"gnss2_interval_mean", offsetof(Settings, gnss2_interval_mean), 696},
        {"gnss2_interval_std", offsetof(Settings, gnss2_interval_std), 704},
        {"epochs_due", offsetof(Settings, epochs_due), 712},
        {"last_update_time", offsetof(Settings, last_update_time), 728},
        {"imu_gap_at", offsetof(Settings, imu_gap_at), 736},
        {"imu_gap_length", offsetof(Settings, imu_gap_length), 744},
        {"arm_limits", offsetof(Settings, arm_limits), 752},
        {"arm1", offsetof(Settings, arm1), 760},
        {"arm2", offsetof(Settings, arm2), 784},
        {"arm1_sigma", offsetof(Settings, arm1_sigma), 808},
        {"arm2_sigma", offsetof(Settings, arm2_sigma), 832},
        {"accel_bias", offsetof(Settings, accel_bias), 856},
        {"gyro_bias", offsetof(Settings, gyro_bias), 880},
        {"accel_bias_sigma", offsetof(Settings, accel_bias_sigma), 904},
        {"gyro_bias_sigma", offsetof(Settings, gyro_bias_sigma), 928},
        {"arm1_valid", offsetof(Settings, arm1_valid), 960},
        {"arm2_valid", offsetof(Settings, arm2_valid), 961},
    };
    for (const FieldOffset& f : fields) EXPECT_EQ(f.offset, f.expected) << f.name;
    EXPECT_EQ(sizeof(Settings::InitMode), 1u);
    EXPECT_EQ(sizeof(Settings().status_text), 128u);
}

// A record for a recorded run of `path` with priors near the drive's lever arms.
Settings run_settings(const std::string& path) {
    Settings s = antcal_test::settings_near_the_drive();
    s.source = path.c_str();
    return s;
}

// Polls the record through consistent snapshots until the run has finished.
record::Snapshot wait_finished(Settings& s, int& polls, double timeout_s = 300.0) {
    const auto start = std::chrono::steady_clock::now();
    record::Snapshot snap;
    polls = 0;
    for (;;) {
        snap = record::read_snapshot(s);
        ++polls;
        if (snap.finished != 0) return snap;
        if (std::chrono::steady_clock::now() - start > std::chrono::duration<double>(timeout_s))
            record::store(s.stop, uint8_t{1});
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

class CalibrationRun : public ::testing::Test {
  protected:
    antcal_test::ScopedWorkingDirectory directory;
    antcal_test::ScopedFixedClock clock{platform::LocalTime{2026, 12, 14, 13, 0, 0}};
    antcal_test::DebugCapture debug;
    AntLeverCal api;
};

TEST_F(CalibrationRun, FigureEightDriveEstimatesBothLeverArms) {
    // Given a figure-8 drive with known lever arms and priors 20 to 30 cm off,
    const antcal_test::CalibrationDrive& drive = antcal_test::calibration_drive(4);
    Settings s = run_settings(drive.path);

    // when the run goes from start to the end of the recording while polled at a high rate,
    ASSERT_TRUE(api.AntCalBegin(s));
    EXPECT_TRUE(api.AntCalEnd(s));
    int polls = 0;
    const record::Snapshot snap = wait_finished(s, polls);

    // then it completes with both arms within a few centimetres of the truth and within 3 sigma.
    // The minor cycles take the mean of each IMU sample and its predecessor, which puts the
    // inertial solution half an IMU period (5 ms) behind the receivers: along the track (x) the
    // arms carry speed x 5 ms of it, which the check allows for.
    EXPECT_EQ(snap.state, 0);
    EXPECT_STREQ(snap.status_text, kTextStreamEnded);
    EXPECT_EQ(snap.guidance_text[0], '\0');
    EXPECT_FALSE(api.AntCalEnd(s));
    ASSERT_EQ(snap.arm_valid[0], 1);
    ASSERT_EQ(snap.arm_valid[1], 1);
    const drivegen::Vec3 truth[2] = {drive.scenario.gnss.antennas[0].lever_arm_m,
                                     drive.scenario.gnss.antennas[1].lever_arm_m};
    for (int k = 0; k < 2; ++k) {
        const double* t = &truth[k].x;
        for (int i = 0; i < 3; ++i) {
            const double error = snap.arm[k][i] - t[i];
            EXPECT_LT(std::abs(error), 0.05) << "antenna " << k + 1 << " axis " << i;
            const double lag = i == 0 ? kLoopSpeed * 0.005 : 0.0;
            EXPECT_LT(std::abs(error - lag), 3.0 * snap.arm_sigma[k][i])
                << "antenna " << k + 1 << " axis " << i;
            EXPECT_GT(snap.arm_sigma[k][i], 0.0);
            EXPECT_LT(snap.arm_sigma[k][i], 0.05);
        }
    }
    // The quality fields describe the recording: 100-Hz IMU, 2.5-Hz receivers with a 3D fix.
    EXPECT_NEAR(snap.imu_interval_mean, 0.01, 1e-6);
    EXPECT_NEAR(snap.gnss_interval_mean[0], 0.4, 1e-6);
    EXPECT_NEAR(snap.gnss_interval_mean[1], 0.4, 1e-6);
    EXPECT_EQ(snap.gnss_fix_type[0], 0);
    EXPECT_EQ(snap.gnss_fix_type[1], 0);
    EXPECT_GT(snap.elapsed_time, 100.0);
    EXPECT_GT(polls, 10);
}

// Both estimated arms within `tolerance_m` of the drive's true arms, axis by axis.
void expect_arms_near_truth(const record::Snapshot& snap,
                            const antcal_test::CalibrationDrive& drive, double tolerance_m) {
    for (int k = 0; k < 2; ++k) {
        const double* truth = &drive.scenario.gnss.antennas[k].lever_arm_m.x;
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(snap.arm[k][i], truth[i], tolerance_m) << "arm " << k + 1 << " axis " << i;
    }
}

// The other initialisation modes the drive supports: levelled at rest with the heading found
// while driving straight, and the device filter's own attitude.
struct InitModeCase {
    const char* name;
    Settings::InitMode mode;
};

class InitModeRun : public CalibrationRun, public ::testing::WithParamInterface<InitModeCase> {};

TEST_P(InitModeRun, CompletesWithBothArmsNearTheTruth) {
    const antcal_test::CalibrationDrive& drive = antcal_test::calibration_drive(4);
    Settings s = run_settings(drive.path);
    s.init_mode = GetParam().mode;
    s.user_attitude[2] = 0.0;
    ASSERT_TRUE(api.AntCalBegin(s));
    int polls = 0;
    const record::Snapshot snap = wait_finished(s, polls);
    EXPECT_EQ(snap.state, 0) << snap.status_text;
    expect_arms_near_truth(snap, drive, 0.05);
}

INSTANTIATE_TEST_SUITE_P(Modes, InitModeRun,
                         ::testing::Values(InitModeCase{"automatic", Settings::InitMode::Automatic},
                                           InitModeCase{"device_attitude",
                                                        Settings::InitMode::DeviceAttitude}),
                         case_name::ByName());

TEST_F(CalibrationRun, BusyRecordRefusesASecondBegin) {
    const antcal_test::CalibrationDrive& drive = antcal_test::calibration_drive(1);
    Settings s = run_settings(drive.path);
    ASSERT_TRUE(api.AntCalBegin(s));
    // Busy at once: the worker may not even have started.
    EXPECT_TRUE(api.AntCalEnd(s));
    AntLeverCal other;
    EXPECT_FALSE(other.AntCalBegin(s));
    record::store(s.stop, uint8_t{1});
    int polls = 0;
    wait_finished(s, polls);
    EXPECT_FALSE(api.AntCalEnd(s));
    // After the run, each busy state refuses a start.
    for (int state : {1, 2, 3}) {
        record::store(s.state, state);
        EXPECT_FALSE(api.AntCalBegin(s)) << state;
    }
    record::store(s.state, -3);
    record::store(s.finished, uint8_t{0});
    EXPECT_FALSE(api.AntCalBegin(s));
}

TEST_F(CalibrationRun, StopLeftSetCancelsTheInitialisation) {
    const antcal_test::CalibrationDrive& drive = antcal_test::calibration_drive(1);
    Settings s = run_settings(drive.path);
    s.stop = 1;
    ASSERT_TRUE(api.AntCalBegin(s));
    int polls = 0;
    const record::Snapshot snap = wait_finished(s, polls);
    EXPECT_EQ(snap.state, -3);
    EXPECT_STREQ(snap.status_text, kTextInitCancelled);

    // The same with record-only: the code stays, the text is the recording one.
    s.init_mode = Settings::InitMode::RecordOnly;
    ASSERT_TRUE(api.AntCalBegin(s));
    const record::Snapshot again = wait_finished(s, polls);
    EXPECT_EQ(again.state, -3);
    EXPECT_STREQ(again.status_text, kTextRecordOnly);
}

TEST_F(CalibrationRun, NoReceiverEnabled) {
    const antcal_test::CalibrationDrive& drive = antcal_test::calibration_drive(1);
    Settings s = run_settings(drive.path);
    s.gnss1_enabled = s.gnss2_enabled = 0;
    ASSERT_TRUE(api.AntCalBegin(s));
    int polls = 0;
    const record::Snapshot snap = wait_finished(s, polls);
    EXPECT_EQ(snap.state, -3);
    EXPECT_STREQ(snap.status_text, kTextNoReceivers);
}

TEST_F(CalibrationRun, UnloadableRecording) {
    const std::string path = "no such recording.bin";
    Settings s = run_settings(path);
    ASSERT_TRUE(api.AntCalBegin(s));
    int polls = 0;
    const record::Snapshot snap = wait_finished(s, polls);
    EXPECT_EQ(snap.state, -2);
    EXPECT_STREQ(snap.status_text, kTextNotReady);
}

TEST_F(CalibrationRun, SecondRunWhileAnEngineExistsGetsNone) {
    // Given a run that owns the one engine (taken here directly: a recorded run replays too fast
    // to be caught in the act),
    const antcal_test::CalibrationDrive& drive = antcal_test::calibration_drive(1);
    Settings first = run_settings(drive.path);
    Settings second = run_settings(drive.path);
    AntLeverCal_Internal* engine = AntLeverCal_Internal::ctor(&first);
    ASSERT_NE(engine, nullptr);
    // when a second run starts on another record,
    ASSERT_TRUE(api.AntCalBegin(second));
    int polls = 0;
    const record::Snapshot snap = wait_finished(second, polls);
    // then it gets no engine and leaves the first one alone.
    EXPECT_EQ(snap.state, -1);
    EXPECT_STREQ(snap.status_text, kTextNoEngine);
    EXPECT_EQ(AntLeverCal_Internal::instance(), engine);
    EXPECT_TRUE(AntLeverCal_Internal::dtor(engine));
    // Once it is gone the next run gets one.
    ASSERT_TRUE(api.AntCalBegin(second));
    EXPECT_EQ(wait_finished(second, polls).state, 0);
}

TEST_F(CalibrationRun, ReceiversStoppingWhileTheImuGoesOnStall) {
    // The receivers fall silent 60 s into the drive; the IMU goes on for another 36 s, long
    // enough for the 4096-cycle minor ring to wrap past the pending epoch.
    const antcal_test::CalibrationDrive& drive = antcal_test::calibration_drive(3, 60.0);
    Settings s = run_settings(drive.path);
    ASSERT_TRUE(api.AntCalBegin(s));
    int polls = 0;
    const record::Snapshot snap = wait_finished(s, polls);
    EXPECT_EQ(snap.state, -4);
    EXPECT_STREQ(snap.status_text, kTextStalled);
    // The arms of the minute before the stall are no result of the run: they are withdrawn.
    EXPECT_GT(snap.epoch_updates, 0u);
    EXPECT_EQ(snap.arm_valid[0], 0);
    EXPECT_EQ(snap.arm_valid[1], 0);
}

TEST_F(CalibrationRun, AnEstimateThatStopsBeingFiniteEndsTheRunAsDiverged) {
    // Given a drive whose IMU hands over one absurd delta velocity 70 s in, while the run
    // calibrates,
    const antcal_test::CalibrationDrive& drive = antcal_test::calibration_drive(2, 0.0, 70.0);
    Settings s = run_settings(drive.path);
    ASSERT_TRUE(api.AntCalBegin(s));
    int polls = 0;
    const record::Snapshot snap = wait_finished(s, polls);
    // then the run does not end as complete: it fails, says why and withdraws the arms, and
    // nothing in the record that a caller reads as a result is not finite.
    EXPECT_EQ(snap.state, -4);
    EXPECT_STREQ(snap.status_text, kTextDiverged);
    EXPECT_EQ(snap.arm_valid[0], 0);
    EXPECT_EQ(snap.arm_valid[1], 0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(std::isfinite(snap.accel_bias[i]) && std::isfinite(snap.accel_bias_sigma[i]));
        EXPECT_TRUE(std::isfinite(snap.arm[0][i]) && std::isfinite(snap.arm_sigma[0][i]));
    }
}

TEST_F(CalibrationRun, ATuningBlockCutShortStillGivesItsLeverArmsAndTheRunCompletes) {
    // Given a copy of the drive with a tuning block beside it that holds only its two lever arms
    // (48 of 192 bytes: a copy cut short),
    const antcal_test::CalibrationDrive& drive = antcal_test::calibration_drive(4);
    const std::string path = (directory.path() / "drive.bin").string();
    std::filesystem::copy_file(drive.path, path);
    AntCalPriors block;
    for (int i = 0; i < 3; ++i) {
        block.arm1[i] = (&drive.scenario.gnss.antennas[0].lever_arm_m.x)[i] + 0.1;
        block.arm2[i] = (&drive.scenario.gnss.antennas[1].lever_arm_m.x)[i] - 0.1;
    }
    std::string error;
    ASSERT_TRUE(write_priors_file(block, path + ".cfg", error)) << error;
    std::filesystem::resize_file(path + ".cfg", 48);
    // when a run takes its priors from it,
    Settings s = run_settings(path);
    s.load_priors = 1;
    ASSERT_TRUE(api.AntCalBegin(s));
    int polls = 0;
    const record::Snapshot snap = wait_finished(s, polls);
    // then it calibrates from the block's arms and the engine's own sigmas to the truth.
    ASSERT_EQ(snap.state, 0) << snap.status_text;
    expect_arms_near_truth(snap, drive, 0.05);
    EXPECT_NE(debug.text().find("holds 48 bytes of 192"), std::string::npos) << debug.text();
}

TEST_F(CalibrationRun, ARecordingThatBreaksOffInTheCalibrationFailsItUnexpectedly) {
    // Given a copy of the drive whose delta theta values stop 80 s in while their time stamps
    // go on (the replay cannot pair them any more),
    const antcal_test::CalibrationDrive& drive = antcal_test::calibration_drive(2);
    ZEB_Data data;
    ASSERT_TRUE(data.load_binary_file(drive.path, nullptr));
    data.delta_theta.samples.resize(8000);
    // The writer keys the sensor packets by the set's shared time stamp only while that series
    // is the longer one; the sensor's own time field is not what the calibration reads.
    data.sensor_gps_timestamp.samples.clear();
    const std::string path = (directory.path() / "broken.bin").string();
    ASSERT_TRUE(data.save_binary_file(path, nullptr));
    // when it is calibrated, then the calibration phase fails with the unexpected-failure text.
    Settings s = run_settings(path);
    ASSERT_TRUE(api.AntCalBegin(s));
    int polls = 0;
    const record::Snapshot snap = wait_finished(s, polls);
    EXPECT_EQ(snap.state, -4);
    EXPECT_STREQ(snap.status_text, kTextUnexpected);
    EXPECT_GT(snap.epoch_updates, 0u);
    EXPECT_EQ(snap.arm_valid[0], 0);
    EXPECT_EQ(snap.arm_valid[1], 0);
}

TEST_F(CalibrationRun, RunFilesKeepTheDeviceFilterAndTheSolutionApart) {
    // Given a run that records its run files,
    const antcal_test::CalibrationDrive& drive = antcal_test::calibration_drive(2);
    Settings s = run_settings(drive.path);
    s.record_run_files = 1;
    ASSERT_TRUE(api.AntCalBegin(s));
    int polls = 0;
    const record::Snapshot snap = wait_finished(s, polls);
    ASSERT_EQ(snap.state, 0) << snap.status_text;

    std::map<std::string, std::filesystem::path> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(directory.path())) {
        const std::string name = e.path().filename().string();
        if (name.size() > 13 && name.substr(name.size() - 13) == ".solution.bin")
            files["solution"] = e.path();
        else if (name.size() > 4 && name.substr(name.size() - 4) == ".bin")
            files["run"] = e.path();
    }
    ASSERT_EQ(files.size(), 2u);
    ZEB_Data input, run, solution;
    ASSERT_TRUE(input.load_binary_file(drive.path, nullptr));
    ASSERT_TRUE(run.load_binary_file(files["run"].string(), nullptr));
    ASSERT_TRUE(solution.load_binary_file(files["solution"].string(), nullptr));

    // then the run's recording holds the device's own filter samples, none lost or replaced,
    ASSERT_GT(input.filter_euler_angles.size(), 0u);
    EXPECT_EQ(run.filter_euler_angles.size(), input.filter_euler_angles.size());
    for (uint64_t i = 0; i < run.filter_euler_angles.size(); i += 97)
        EXPECT_EQ(*run.filter_euler_angles.value_at_index(i),
                  *input.filter_euler_angles.value_at_index(i));
    // the predicted antenna measurements as receivers 3 and 4, near the receivers' own records,
    for (int k = 0; k < 2; ++k) {
        const auto& predicted = run.gnss_pos_ecef[2 + k];
        const auto& measured = input.gnss_pos_ecef[k];
        ASSERT_GT(predicted.size(), 100u) << k;
        uint64_t compared = 0;
        for (uint64_t i = predicted.size() / 2; i < predicted.size(); ++i) {
            const double t = predicted.time_at_index(i);
            for (uint64_t j = 0; j < measured.size(); ++j) {
                if (measured.time_at_index(j) != t) continue;
                const auto& a = predicted.value_at_index(i)->x;
                const auto& b = measured.value_at_index(j)->x;
                const double d = std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) +
                                           (a.z - b.z) * (a.z - b.z));
                EXPECT_LT(d, 0.5) << "receiver " << k + 1 << " at " << t;
                ++compared;
                break;
            }
            if (compared > 20) break;
        }
        EXPECT_GT(compared, 20u);
        EXPECT_EQ(run.gnss_vel_ned[2 + k].value_at_index(0)->valid_flags, 0x0F);
    }
    // and the calibration's solution, with the lever arms of both receivers, in a file of its own.
    EXPECT_GT(solution.filter_ecef_pos.size(), 5000u);
    EXPECT_EQ(solution.filter_euler_angles_uncertainty.size() > 0, true);
    const auto& arms = solution.filter_multi_antenna_offset_correction;
    ASSERT_GT(arms.size(), 0u);
    const auto& last = *arms.value_at_index(arms.size() - 1);
    ASSERT_EQ(last.size(), 2u);
    EXPECT_EQ(last[0].receiver_id, 1);
    EXPECT_EQ(last[1].receiver_id, 2);
    EXPECT_NEAR(last[0].offset.y, snap.arm[0][1], 1e-5);
    EXPECT_NEAR(last[1].offset.x, snap.arm[1][0], 1e-5);
}

std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(CalibrationRun, AReplayOfARunsOwnFilesMatchesItsOrderLogAndItsEstimates) {
    // Given a run that records its run files and its priors,
    const antcal_test::CalibrationDrive& drive = antcal_test::calibration_drive(2);
    Settings first = run_settings(drive.path);
    first.record_run_files = 1;
    first.save_priors = 1;
    ASSERT_TRUE(api.AntCalBegin(first));
    int polls = 0;
    const record::Snapshot recorded = wait_finished(first, polls);
    ASSERT_EQ(recorded.state, 0) << recorded.status_text;
    // (its folder: AntLeverCal/AntLeverCal <date>/<run>/, the run named for its start),
    const std::string folder = "AntLeverCal/AntLeverCal 20261214/";
    const std::string run = folder + "AntLeverCal 20261214 130000/AntLeverCal 20261214 130000.bin";
    ASSERT_TRUE(std::filesystem::is_regular_file(run));
    ASSERT_TRUE(std::filesystem::is_regular_file(run + ".txt"));
    ASSERT_TRUE(std::filesystem::is_regular_file(run + ".cfg"));

    // when its recording is replayed in the logged order with its own priors (the record's
    // priors far off, so that only the loaded ones give the same run), recording again,
    Settings replay = antcal_test::settings_near_the_drive();
    replay.source = run.c_str();
    for (int i = 0; i < 3; ++i) replay.arm1_prior[i] = replay.arm2_prior[i] = 0.0;
    replay.ordered_replay = 1;
    replay.load_priors = 1;
    replay.record_run_files = 1;
    ASSERT_TRUE(api.AntCalBegin(replay));
    const record::Snapshot replayed = wait_finished(replay, polls);

    // then every count of the log matches, the estimates are the recorded run's, and the second
    // run, started in the same second, logs the same order in a folder of its own.
    ASSERT_EQ(replayed.state, 0) << replayed.status_text;
    EXPECT_NE(debug.text().find("\nAntLeverCal ordered mode checksum = 0\n"), std::string::npos)
        << debug.text();
    EXPECT_EQ(debug.text().find("does not match"), std::string::npos) << debug.text();
    for (int k = 0; k < 2; ++k) {
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(replayed.arm[k][i], recorded.arm[k][i]) << "antenna " << k + 1 << " " << i;
            EXPECT_EQ(replayed.arm_sigma[k][i], recorded.arm_sigma[k][i]);
        }
    }
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(replayed.accel_bias[i], recorded.accel_bias[i]);
        EXPECT_EQ(replayed.gyro_bias[i], recorded.gyro_bias[i]);
    }
    const std::string again =
        folder + "AntLeverCal 20261214 130000_2/AntLeverCal 20261214 130000_2.bin.txt";
    ASSERT_TRUE(std::filesystem::is_regular_file(again));
    const std::string logged = file_text(run + ".txt"), relogged = file_text(again);
    EXPECT_TRUE(relogged == logged)
        << relogged.size() << " bytes logged again, " << logged.size() << " at first";
}

TEST_F(CalibrationRun, ARunFileThatCannotBeWrittenLeavesACompleteRunComplete) {
    // Given runs with run files, one of whose files cannot be written (a folder in its place,
    // made once the run has made its own folder and before it writes anything there: when the
    // engine, loading the recording, says that it replays by time for want of an order log),
    struct Blocked {
        const char* suffix;
        const char* error;
    };
    const Blocked cases[] = {{".bin", ": cannot write the run's recording"},
                             {".solution.bin", ": cannot write the calibration's solution"}};
    const antcal_test::CalibrationDrive& drive = antcal_test::calibration_drive(4);
    for (const Blocked& c : cases) {
        SCOPED_TRACE(c.suffix);
        std::filesystem::remove_all("AntLeverCal");
        Settings s = run_settings(drive.path);
        s.record_run_files = 1;
        s.ordered_replay = 1;
        std::filesystem::path run_folder;
        std::string file;
        platform::DebugSink forward;
        forward = platform::set_debug_sink([&](std::string_view text) {
            if (text.find("no order log beside the recording") != std::string_view::npos) {
                for (const auto& e : std::filesystem::recursive_directory_iterator("AntLeverCal"))
                    if (e.path().parent_path().parent_path() == "AntLeverCal")
                        run_folder = e.path();
                file = run_folder.filename().string() + c.suffix;
                std::filesystem::create_directory(run_folder / file);
            }
            forward(text);
        });
        ASSERT_TRUE(api.AntCalBegin(s));
        int polls = 0;
        const record::Snapshot snap = wait_finished(s, polls);
        platform::set_debug_sink(forward);
        ASSERT_FALSE(run_folder.empty());
        // then the calibration keeps its results and its state; the status line names the file
        // (its first 127 characters: the solution's name and error run past them) and the debug
        // channel names it with its folder.
        EXPECT_EQ(snap.state, 0);
        EXPECT_EQ(snap.arm_valid[0], 1);
        const std::string text = std::string(kTextStreamEnded) + " Not written: " + file + c.error;
        EXPECT_EQ(std::string(snap.status_text), text.substr(0, 127));
        EXPECT_EQ(s.status_text[127], '\0');
        EXPECT_NE(debug.text().find("run file not written: " + (run_folder / file).string()),
                  std::string::npos)
            << debug.text();
    }
}

TEST_F(CalibrationRun, RunFolderThatCannotBeMadeEndsTheRunAndFreesTheEngine) {
    // Given a file where the runs' folder should be,
    { std::ofstream blocker("AntLeverCal"); }
    const antcal_test::CalibrationDrive& drive = antcal_test::calibration_drive(1);
    Settings s = run_settings(drive.path);
    s.record_run_files = 1;
    // when a run with run files starts, it ends without an engine and names the folder,
    ASSERT_TRUE(api.AntCalBegin(s));
    int polls = 0;
    const record::Snapshot snap = wait_finished(s, polls);
    EXPECT_EQ(snap.state, -1);
    EXPECT_STREQ(snap.status_text, kTextNoEngine);
    EXPECT_NE(debug.text().find("AntLeverCal"), std::string::npos);
    // and the engine slot is free for the next run.
    EXPECT_EQ(AntLeverCal_Internal::instance(), nullptr);
    s.record_run_files = 0;
    ASSERT_TRUE(api.AntCalBegin(s));
    EXPECT_EQ(wait_finished(s, polls).state, 0);
}

// The calibration takes the IMU's axes as the vehicle's. An IMU turned in the vehicle, with
// the priors and the given heading in its own axes (as consistent as a user can make them):
// upside down or a few degrees off still calibrates in the IMU's axes; a quarter turn in yaw
// would give arms half a metre off with small sigmas, and ends without a result naming it.
TEST(MountedImu, AQuarterTurnInYawEndsNamingItAndSmallMisalignmentsStillCalibrate) {
    struct Case {
        const char* name;
        double mount_deg[3];  // roll, pitch, yaw of the IMU in the vehicle
        bool complete;
        bool heading_from_gnss = false;  // else the heading given, in the IMU's axes
    };
    const Case cases[] = {
        {"aligned", {0.0, 0.0, 0.0}, true},
        {"a few degrees off", {2.0, -1.5, 3.0}, true},
        {"upside down", {180.0, 0.0, 0.0}, true},
        {"yawed a quarter turn", {0.0, 0.0, 90.0}, false},
        {"yawed a quarter turn, heading from the receivers", {0.0, 0.0, 90.0}, false, true},
    };
    antcal_test::ScopedWorkingDirectory directory;
    antcal_test::ScopedFixedClock clock{platform::LocalTime{2026, 12, 14, 13, 0, 0}};
    antcal_test::DebugCapture debug;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        antcal_test::DriveFaults mounted;
        for (int i = 0; i < 3; ++i) mounted.imu_mount_deg[i] = c.mount_deg[i];
        const antcal_test::CalibrationDrive& drive = antcal_test::calibration_drive(4, mounted);
        Settings s = antcal_test::settings_near_the_drive();
        s.source = drive.path.c_str();
        s.user_attitude[0] += c.mount_deg[0];
        s.user_attitude[1] += c.mount_deg[1];
        s.user_attitude[2] += c.mount_deg[2];
        if (c.heading_from_gnss) s.init_mode = Settings::InitMode::Automatic;
        const std::array<double, 3> prior1 = antcal_test::in_imu_axes(c.mount_deg, s.arm1_prior);
        const std::array<double, 3> prior2 = antcal_test::in_imu_axes(c.mount_deg, s.arm2_prior);
        for (int i = 0; i < 3; ++i) {
            s.arm1_prior[i] = prior1[i];
            s.arm2_prior[i] = prior2[i];
        }
        AntCalWorker(&s);
        const record::Snapshot snap = record::read_snapshot(s);
        const std::array<double, 3> truth[2] = {
            antcal_test::in_imu_axes(c.mount_deg, &drive.scenario.gnss.antennas[0].lever_arm_m.x),
            antcal_test::in_imu_axes(c.mount_deg, &drive.scenario.gnss.antennas[1].lever_arm_m.x)};
        if (c.complete) {
            EXPECT_EQ(snap.state, 0) << snap.status_text;
            for (int k = 0; k < 2; ++k) {
                ASSERT_EQ(snap.arm_valid[k], 1);
                for (int i = 0; i < 3; ++i) EXPECT_NEAR(snap.arm[k][i], truth[k][i], 0.05);
            }
        } else {
            EXPECT_EQ(snap.state, -4);
            const std::string text = snap.status_text;
            EXPECT_NE(text.find("IMU turned in the vehicle (straight driving"), std::string::npos)
                << snap.status_text;
            EXPECT_EQ(snap.arm_valid[0], 0);
            EXPECT_EQ(snap.arm_valid[1], 0);
        }
    }
}

}  // namespace
}  // namespace AntCal
