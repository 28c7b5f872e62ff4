// Whole runs on figure-8 drives whose time has a hole in it: every packet of a stretch lost (a
// link or logger pause), or every later time stamp stepped forward. The inertial solution cannot
// be carried across IMU data that is not there; a drive with such a hole gives no result built
// across it. Each drive runs through the worker body on this thread.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "antcal/api/antcal_api.h"
#include "antcal/engine/record_access.h"
#include "antcal_fixtures.h"
#include "calibration_drive.h"

namespace AntCal {
namespace {

using Settings = AntLeverCal::Settings;
using antcal_test::CalibrationDrive;
using antcal_test::DriveFaults;
using antcal_test::kLoops;
using antcal_test::kLoopSpeed;
constexpr double kHoleAt_s = 68.1;  // in the loops, between two receiver solutions

class RecordingTimeRun : public ::testing::Test {
  protected:
    record::Snapshot run(const CalibrationDrive& drive) {
        Settings s = antcal_test::settings_near_the_drive();
        s.source = drive.path.c_str();
        AntCalWorker(&s);
        return record::read_snapshot(s);
    }

    antcal_test::ScopedWorkingDirectory directory;
    antcal_test::ScopedFixedClock clock{platform::LocalTime{2026, 12, 14, 13, 0, 0}};
    antcal_test::DebugCapture debug;
};

// The largest 3-D distance of the record's arms from the drive's, forward lag taken off.
double largest_arm_error(const record::Snapshot& snap, const CalibrationDrive& drive) {
    double worst = 0.0;
    for (int k = 0; k < 2; ++k) {
        const double* truth = &drive.scenario.gnss.antennas[k].lever_arm_m.x;
        double d2 = 0.0;
        for (int i = 0; i < 3; ++i) {
            const double lag = i == 0 ? kLoopSpeed * 0.005 : 0.0;
            const double d = snap.arm[k][i] - lag - truth[i];
            d2 += d * d;
        }
        worst = std::max(worst, std::sqrt(d2));
    }
    return worst;
}

TEST_F(RecordingTimeRun, AHoleInTheImuDataEndsTheRunThereAndNamesIt) {
    // Given the figure-8 drive with a hole in the loops: every packet of 0.5 s or 5 s lost, or
    // every later time stamp stepped 0.5 s, 5 s, 30 s, 60 s or 1e5 s forward,
    struct Case {
        const char* name;
        double drop_s, step_s;
    };
    const Case cases[] = {
        {"0.5 s lost", 0.5, 0.0},      {"5 s lost", 5.0, 0.0},      {"stepped 0.5 s", 0.0, 0.5},
        {"stepped 5 s", 0.0, 5.0},     {"stepped 30 s", 0.0, 30.0}, {"stepped 60 s", 0.0, 60.0},
        {"stepped 1e5 s", 0.0, 1.0e5},
    };
    for (const Case& c : cases) {
        DriveFaults faults;
        if (c.drop_s > 0.0) {
            faults.drop_at_s = kHoleAt_s;
            faults.drop_s = c.drop_s;
        } else {
            faults.time_jump_at_s = kHoleAt_s;
            faults.time_jump_s = c.step_s;
        }
        // when each runs,
        const CalibrationDrive& drive = antcal_test::calibration_drive(kLoops, faults);
        const record::Snapshot snap = run(drive);
        std::printf("[ outcome  ] %-14s state %d, %s; arms %.3f m off (valid %d %d)\n", c.name,
                    snap.state, snap.status_text, largest_arm_error(snap, drive), snap.arm_valid[0],
                    snap.arm_valid[1]);
        // then the calibration fails at the hole, naming its length and where it lies in the
        // drive (time from the first IMU sample), and withdraws the arms;
        const double hole_s = c.drop_s > 0.0 ? c.drop_s : c.step_s;
        EXPECT_EQ(snap.state, -4) << c.name;
        EXPECT_EQ(snap.arm_valid[0], 0) << c.name;
        EXPECT_EQ(snap.arm_valid[1], 0) << c.name;
        EXPECT_NE(std::string(snap.status_text).find("IMU data"), std::string::npos)
            << c.name << ": " << snap.status_text;
        EXPECT_NEAR(snap.imu_gap_at, kHoleAt_s, 0.03) << c.name;
        // the hole spans the lost or skipped time and the one IMU period that ends it.
        EXPECT_NEAR(snap.imu_gap_length, hole_s + 0.01, 1e-6 * hole_s + 1e-3) << c.name;
        // Nothing after the hole was taken: the drive time ends at it.
        EXPECT_NEAR(snap.elapsed_time, kHoleAt_s + hole_s, 0.02) << c.name;
    }
}

TEST_F(RecordingTimeRun, AHoleWhileTheCalibrationInitialisesEndsTheInitialisation) {
    // Given the drive with every packet of 5 s lost while the vehicle stands at the start,
    DriveFaults faults;
    faults.drop_at_s = 20.1;
    faults.drop_s = 5.0;
    // when it runs,
    const record::Snapshot snap = run(antcal_test::calibration_drive(kLoops, faults));
    // then the initialisation ends there, naming the hole, and nothing is estimated.
    EXPECT_EQ(snap.state, -3);
    EXPECT_NE(
        std::string(snap.status_text).find("INITIALIZATION ERROR: Gap in the IMU data (5.01 s"),
        std::string::npos)
        << snap.status_text;
    EXPECT_NEAR(snap.imu_gap_at, 20.1, 0.03);
    EXPECT_NEAR(snap.imu_gap_length, 5.01, 1e-3);
    EXPECT_EQ(snap.arm_valid[0], 0);
    EXPECT_EQ(snap.arm_valid[1], 0);
}

TEST_F(RecordingTimeRun, TwoLostImuSamplesAreBridged) {
    // Given the drive with two IMU samples (and nothing else) lost in the loops,
    DriveFaults faults;
    faults.drop_at_s = kHoleAt_s;
    faults.drop_s = 0.015;
    const CalibrationDrive& drive = antcal_test::calibration_drive(kLoops, faults);
    // when it runs,
    const record::Snapshot snap = run(drive);
    // then it completes with both arms within a few centimetres of the truth, and no hole named.
    std::printf("[ outcome  ] %.3f s lost: state %d, arms %.3f m off\n", faults.drop_s, snap.state,
                largest_arm_error(snap, drive));
    ASSERT_EQ(snap.state, 0) << snap.status_text;
    EXPECT_LT(largest_arm_error(snap, drive), 0.05);
    EXPECT_EQ(snap.imu_gap_length, 0.0);
}

TEST_F(RecordingTimeRun, AClockSteppingBackByLessThanAnImuPeriodGivesNoResultBuiltOnIt) {
    // Given the figure-8 drive whose time stamps all step back at 100 s by part of the IMU's
    // 10-ms period, so that the sample there follows the one before it after 1 to 8 ms while it
    // carries 10 ms of increments,
    struct Case {
        const char* name;
        double step_s;
        bool refused;  // the step is too large to be the time stamps' own jitter
    };
    const Case cases[] = {
        {"back 2 ms", -0.002, false},
        {"back 5 ms", -0.005, true},
        {"back 9 ms", -0.009, true},
    };
    for (const Case& c : cases) {
        DriveFaults faults;
        faults.time_jump_at_s = 100.0;
        faults.time_jump_s = c.step_s;
        // when each runs,
        const CalibrationDrive& drive = antcal_test::calibration_drive(kLoops, faults);
        const record::Snapshot snap = run(drive);
        std::printf("[ outcome  ] %-9s state %d, %s; arms %.3f m off (valid %d %d)\n", c.name,
                    snap.state, snap.status_text, largest_arm_error(snap, drive), snap.arm_valid[0],
                    snap.arm_valid[1]);
        if (!c.refused) {
            // then a step within the time stamps' jitter leaves the arms where they belong;
            ASSERT_EQ(snap.state, 0) << c.name << ": " << snap.status_text;
            EXPECT_LT(largest_arm_error(snap, drive), 0.05) << c.name;
            continue;
        }
        // a larger one ends the calibration as time that ran backwards, at the step (the drive
        // time stops just before it), without arms.
        EXPECT_EQ(snap.state, -4) << c.name;
        EXPECT_STREQ(snap.status_text, kTextTimeReversed) << c.name;
        EXPECT_EQ(snap.arm_valid[0], 0) << c.name;
        EXPECT_EQ(snap.arm_valid[1], 0) << c.name;
        EXPECT_NEAR(snap.elapsed_time, 99.98, 0.015) << c.name;
        EXPECT_NE(debug.text().find("the device's clock stepped back"), std::string::npos)
            << c.name << ": " << debug.text();
    }
}

}  // namespace
}  // namespace AntCal
