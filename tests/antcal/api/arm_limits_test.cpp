// The lever arms the calibration can hold: antennas at most 5 m apart, each at most 10 m from the
// IMU. The filter scales its arms back within both at every update, so a drive whose antennas lie
// beyond them can only end on the limit; such an estimate is no result, and priors beyond them
// are refused before the run starts. Each run goes through the worker body on this thread.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include "antcal/api/antcal_api.h"
#include "antcal/engine/priors.h"
#include "antcal/engine/record_access.h"
#include "antcal_fixtures.h"
#include "calibration_drive.h"

namespace AntCal {
namespace {

using Settings = AntLeverCal::Settings;
using antcal_test::CalibrationDrive;
using antcal_test::DriveFaults;
using antcal_test::kLoops;

class ArmLimitRun : public ::testing::Test {
  protected:
    // A run with priors at the drive's own arms, 0.5 m sigma.
    record::Snapshot run(const CalibrationDrive& drive, Settings s) {
        s.source = drive.path.c_str();
        AntCalWorker(&s);
        return record::read_snapshot(s);
    }
    static Settings priors_at_truth(const CalibrationDrive& drive) {
        Settings s = antcal_test::settings_near_the_drive();
        for (int i = 0; i < 3; ++i) {
            s.arm1_prior[i] = (&drive.scenario.gnss.antennas[0].lever_arm_m.x)[i];
            s.arm2_prior[i] = (&drive.scenario.gnss.antennas[1].lever_arm_m.x)[i];
        }
        return s;
    }

    antcal_test::ScopedWorkingDirectory directory;
    antcal_test::ScopedFixedClock clock{platform::LocalTime{2026, 12, 14, 13, 0, 0}};
    antcal_test::DebugCapture debug;
};

const CalibrationDrive& drive_with_arm2(double x, double y, double z) {
    DriveFaults wide;
    wide.wide_arm2[0] = x;
    wide.wide_arm2[1] = y;
    wide.wide_arm2[2] = z;
    return antcal_test::calibration_drive(kLoops, wide);
}

double baseline(const record::Snapshot& s) {
    const double d[3] = {s.arm[1][0] - s.arm[0][0], s.arm[1][1] - s.arm[0][1],
                         s.arm[1][2] - s.arm[0][2]};
    return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}

TEST_F(ArmLimitRun, ADriveWhoseAntennasLieBeyondTheBaselineLimitEndsOnItAsAFailure) {
    // Given four figures of eight with the antennas 5.41 m apart, (-2, 1, -2) and (3, -1, -2.5) m,
    // 2-cm receivers and priors at 90 % of the truth (4.87 m apart: priors at the truth are
    // refused, below),
    const CalibrationDrive& drive = drive_with_arm2(3.0, -1.0, -2.5);
    Settings s = priors_at_truth(drive);
    for (int i = 0; i < 3; ++i) {
        s.arm1_prior[i] *= 0.9;
        s.arm2_prior[i] *= 0.9;
    }
    // when it runs to its end,
    const record::Snapshot snap = run(drive, s);
    std::printf(
        "[ outcome  ] 5.41-m baseline: state %d, %s; arms (%.3f %.3f %.3f) (%.3f %.3f "
        "%.3f), baseline %.3f m, limits %d\n",
        snap.state, snap.status_text, snap.arm[0][0], snap.arm[0][1], snap.arm[0][2],
        snap.arm[1][0], snap.arm[1][1], snap.arm[1][2], baseline(snap), snap.arm_limits);
    // then it does not end complete: the arms rest on the limit (5 m apart, short of the truth),
    // the record says which limit held them and withdraws them, and the text names the limit.
    EXPECT_EQ(snap.state, -4);
    EXPECT_NE(std::string(snap.status_text).find("5 m baseline limit"), std::string::npos)
        << snap.status_text;
    EXPECT_EQ(snap.arm_limits, arm_limit_baseline);
    EXPECT_EQ(snap.arm_valid[0], 0);
    EXPECT_EQ(snap.arm_valid[1], 0);
    EXPECT_NEAR(baseline(snap), 5.0, 1e-6);
}

TEST_F(ArmLimitRun, TheSameDriveWithinTheLimitCompletes) {
    // Given the same drive with the second antenna at (2.5, -1, -2.5) m, 4.95 m from the first,
    const CalibrationDrive& drive = drive_with_arm2(2.5, -1.0, -2.5);
    // when it runs,
    const record::Snapshot snap = run(drive, priors_at_truth(drive));
    // then it completes with both arms within a few centimetres of the truth, held by no limit.
    ASSERT_EQ(snap.state, 0) << snap.status_text;
    EXPECT_EQ(snap.arm_limits, 0);
    for (int k = 0; k < 2; ++k)
        for (int i = 0; i < 3; ++i) {
            const double lag = i == 0 ? 5.0 * 0.005 : 0.0;
            EXPECT_NEAR(snap.arm[k][i] - lag, (&drive.scenario.gnss.antennas[k].lever_arm_m.x)[i],
                        0.05)
                << "arm " << k + 1 << " " << i;
        }
}

TEST_F(ArmLimitRun, PriorsBeyondEitherLimitAreRefusedBeforeTheRun) {
    // Given priors whose arms are beyond one of the limits, from the record or a tuning block
    // (the first: the 5.41-m drive's own arms),
    const CalibrationDrive& drive = drive_with_arm2(3.0, -1.0, -2.5);
    struct Case {
        const char* name;
        double arm1[3], arm2[3];
        bool gnss2, tuning_block;
        const char* text;
    };
    const Case cases[] = {
        {"5.41 m apart",
         {-2, 1, -2},
         {3, -1, -2.5},
         true,
         false,
         "INITIALIZATION ERROR: Prior lever arms 5.41 m apart, beyond the 5 m baseline limit."},
        {"arm 1 10.05 m long",
         {10, 1, 0},
         {0, 0, 0},
         false,
         false,
         "INITIALIZATION ERROR: Prior lever arm 1 10.05 m long, beyond the 10 m arm length "
         "limit."},
        {"5.41 m apart, tuning block",
         {-2, 1, -2},
         {3, -1, -2.5},
         true,
         true,
         "INITIALIZATION ERROR: Prior lever arms 5.41 m apart, beyond the 5 m baseline limit."},
    };
    for (const Case& c : cases) {
        Settings s = antcal_test::settings_near_the_drive();
        s.gnss2_enabled = c.gnss2 ? 1 : 0;
        std::string path = drive.path;
        if (c.tuning_block) {
            path = (directory.path() / "drive.bin").string();
            std::filesystem::copy_file(drive.path, path,
                                       std::filesystem::copy_options::overwrite_existing);
            AntCalPriors block;
            for (int i = 0; i < 3; ++i) {
                block.arm1[i] = c.arm1[i];
                block.arm2[i] = c.arm2[i];
            }
            std::string error;
            ASSERT_TRUE(write_priors_file(block, path + ".cfg", error)) << error;
            s.load_priors = 1;
        } else {
            for (int i = 0; i < 3; ++i) {
                s.arm1_prior[i] = c.arm1[i];
                s.arm2_prior[i] = c.arm2[i];
            }
        }
        s.source = path.c_str();
        const std::size_t said_before = debug.text().size();
        // when a run starts from them,
        AntCalWorker(&s);
        const record::Snapshot snap = record::read_snapshot(s);
        // then the initialisation refuses them, naming the limit, and nothing is estimated.
        EXPECT_EQ(snap.state, -3) << c.name;
        EXPECT_STREQ(snap.status_text, c.text) << c.name;
        EXPECT_NE(debug.text().find("AntLeverCal priors not used", said_before), std::string::npos)
            << c.name;
        EXPECT_EQ(snap.arm_valid[0], 0) << c.name;
        EXPECT_EQ(snap.arm_valid[1], 0) << c.name;
        EXPECT_EQ(snap.elapsed_time, 0.0) << c.name;
    }
}

}  // namespace
}  // namespace AntCal
