// Whole runs on figure-8 drives whose receivers misbehave the way real ones do: an outage, a
// solution that is not a number, a lost packet, a clock that jumps back. Each drive runs through
// the worker body on this thread.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "antcal/api/antcal_api.h"
#include "antcal/engine/record_access.h"
#include "antcal_fixtures.h"
#include "calibration_drive.h"
#include "zebdata/zeb_data.h"

namespace AntCal {
namespace {

using Settings = AntLeverCal::Settings;
using antcal_test::CalibrationDrive;
using antcal_test::DriveFaults;
using antcal_test::kLoops;
using antcal_test::kLoopSpeed;

class GnssFaultRun : public ::testing::Test {
  protected:
    // The recording's whole run, ended by its end or by a failure.
    record::Snapshot run(const std::string& path) {
        Settings s = antcal_test::settings_near_the_drive();
        s.source = path.c_str();
        AntCalWorker(&s);
        return record::read_snapshot(s);
    }
    record::Snapshot run(const CalibrationDrive& drive) { return run(drive.path); }

    antcal_test::ScopedWorkingDirectory directory;
    antcal_test::ScopedFixedClock clock{platform::LocalTime{2026, 12, 14, 13, 0, 0}};
    antcal_test::DebugCapture debug;
};

void expect_complete_near(const record::Snapshot& snap, const record::Snapshot& clean,
                          const CalibrationDrive& drive, const char* name) {
    ASSERT_EQ(snap.state, 0) << name << ": " << snap.status_text;
    for (int k = 0; k < 2; ++k) {
        ASSERT_EQ(snap.arm_valid[k], 1) << name;
        const double* truth = &drive.scenario.gnss.antennas[k].lever_arm_m.x;
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(snap.arm[k][i], clean.arm[k][i], 0.01)
                << name << " arm " << k + 1 << " " << i;
            // The forward components carry the minor cycles' lag of half an IMU period (speed x
            // 5 ms), which the sigmas do not; the height is what the drive resolves least.
            const double lag = i == 0 ? kLoopSpeed * 0.005 : 0.0;
            EXPECT_NEAR(snap.arm[k][i] - lag, truth[i], std::max(0.03, 3.0 * snap.arm_sigma[k][i]))
                << name << " arm " << k + 1 << " " << i;
            EXPECT_TRUE(std::isfinite(snap.arm_sigma[k][i]) && snap.arm_sigma[k][i] > 0.0) << name;
        }
    }
}

TEST_F(GnssFaultRun, GapsAndBadSolutionsCloseEpochsWithoutAMeasurement) {
    // Given the figure-8 drive, and the same drive with one fault each: both receivers without a
    // fix for 15 s in the loops, a solution that is not a number while the initialisation looks
    // for the location, one lost receiver-2 packet at 30 % or at 50 % of the drive,
    const record::Snapshot clean = run(antcal_test::calibration_drive(kLoops));
    ASSERT_EQ(clean.state, 0) << clean.status_text;
    EXPECT_EQ(clean.failed_updates, 0u);
    struct Case {
        const char* name;
        DriveFaults faults;
        unsigned failed_min, failed_max;  // epochs closed without an update
    };
    DriveFaults outage, nan_at_location, lost_30, lost_50;
    outage.outage_at_s = 80.0;
    outage.outage_s = 15.0;
    // The location stage runs 30 s into the drive, on the solution of that instant.
    nan_at_location.nan_gnss1_at_s = 30.0;
    lost_30.lost_gnss2_at_s = 0.3 * 136.0;
    // At 68.4 s, the only solution of its epoch (the receivers report every 0.4 s).
    lost_50.lost_gnss2_at_s = 68.4;
    const Case cases[] = {{"15-s outage", outage, 29, 32},
                          {"NaN at the location stage", nan_at_location, 0, 1},
                          {"lost packet at 30 %", lost_30, 1, 1},
                          {"lost packet at 50 %", lost_50, 1, 1}};
    for (const Case& c : cases) {
        // when each runs to the recording's end,
        const CalibrationDrive& drive = antcal_test::calibration_drive(kLoops, c.faults);
        const record::Snapshot snap = run(drive);
        // then it completes, its arms within 1 cm of the clean drive's and within 3 cm (or three
        // sigmas, for the height) of the truth, its sigmas finite, and it counts the epochs the
        // fault cost.
        expect_complete_near(snap, clean, drive, c.name);
        EXPECT_GE(snap.failed_updates, c.failed_min) << c.name;
        EXPECT_LE(snap.failed_updates, c.failed_max) << c.name;
        EXPECT_EQ(snap.refused_updates, 0u) << c.name;
        // Every epoch due closed, but the one still waiting for its solutions at the end.
        EXPECT_NEAR(snap.epoch_updates + snap.failed_updates, snap.epochs_due, 1.0) << c.name;
    }
}

// Where each packet of descriptor set `set` starts in a recording's bytes.
std::vector<std::size_t> packets_of_set(const std::string& bytes, unsigned char set) {
    std::vector<std::size_t> starts;
    std::size_t i = 0;
    while (i + 4 <= bytes.size()) {
        if (static_cast<unsigned char>(bytes[i]) != 0x75 ||
            static_cast<unsigned char>(bytes[i + 1]) != 0x65) {
            ++i;
            continue;
        }
        if (static_cast<unsigned char>(bytes[i + 2]) == set) starts.push_back(i);
        i += 4 + static_cast<unsigned char>(bytes[i + 3]) + 2;
    }
    return starts;
}

TEST_F(GnssFaultRun, BitFlipsThatCostReceiverPacketsCloseTheirEpochsWithoutAMeasurement) {
    // Given the drive with one bit flipped in each of two consecutive receiver-2 packets half-way
    // through, so that both fail their checksums and are lost (at 2.5 Hz, two in a row always
    // leave an epoch without its solution),
    const CalibrationDrive& drive = antcal_test::calibration_drive(kLoops);
    const record::Snapshot clean = run(drive);
    std::string bytes;
    {
        std::ifstream in(drive.path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const std::vector<std::size_t> receiver2 = packets_of_set(bytes, 0x92);
    ASSERT_GT(receiver2.size(), 300u);
    for (const std::size_t k : {receiver2.size() / 2, receiver2.size() / 2 + 1})
        bytes[receiver2[k] + 8] ^= 0x10;  // a payload byte: the packet's time stamp
    std::ofstream("flipped.bin", std::ios::binary) << bytes;
    // when it runs,
    const record::Snapshot snap = run("flipped.bin");
    // then it completes as the clean drive does, with the lost solutions' epochs closed
    // without an update.
    expect_complete_near(snap, clean, drive, "two flipped packets");
    EXPECT_GE(snap.failed_updates, 1u);
    EXPECT_LE(snap.failed_updates, 2u);
}

TEST_F(GnssFaultRun, TwoDimensionalFixesCloseTheirEpochsWithoutAMeasurement) {
    // Given the drive whose receivers report a 2D fix for 10 s in the loops: positions,
    // velocities, valid flags and positive accuracies as with a 3D fix, but the height held,
    const CalibrationDrive& drive = antcal_test::calibration_drive(kLoops);
    const record::Snapshot clean = run(drive);
    ZEB_Data data;
    ASSERT_TRUE(data.load_binary_file(drive.path, nullptr));
    const double start = 2300 * 604800.0 + 200000.0;
    int marked = 0;
    for (int r = 0; r < 2; ++r) {
        for (auto& [t, fix] : data.gnss_fix_info[r].samples) {
            if (t < start + 80.0 - 1e-6 || t >= start + 90.0 - 1e-6) continue;
            fix.fix_type = static_cast<uint8_t>(zeb::data_gnss::FixInfo::FixType::FIX_2D);
            ++marked;
        }
    }
    ASSERT_EQ(marked, 2 * 25);  // 2.5 Hz
    ASSERT_TRUE(data.save_binary_file("fix2d.bin", nullptr));
    // when it runs,
    const record::Snapshot snap = run("fix2d.bin");
    // then it completes as the clean drive does, the 20 epochs of the 2D fixes closed without
    // an update: a 2D fix is no measurement of the antenna's height.
    expect_complete_near(snap, clean, drive, "2D fixes");
    EXPECT_GE(snap.failed_updates, 19u);
    EXPECT_LE(snap.failed_updates, 21u);
    EXPECT_EQ(snap.refused_updates, 0u);
}

TEST_F(GnssFaultRun, SolutionsWithValuesNoReceiverReportsAreRefusedAndCounted) {
    // Given the drive whose receivers report an ECEF velocity of 3e38 m/s for its first 20 s,
    // and for the whole drive,
    const record::Snapshot clean = run(antcal_test::calibration_drive(kLoops));
    DriveFaults first_20_s, whole_drive;
    first_20_s.absurd_gnss_until_s = 20.0;
    whole_drive.absurd_gnss_until_s = 1000.0;
    // when each runs, the second levelled at rest (where a speed of 3e38 read as motion and the
    // run waited, asking the standing vehicle to stand still),
    const CalibrationDrive& drive = antcal_test::calibration_drive(kLoops, first_20_s);
    const record::Snapshot snap = run(drive);
    Settings levelled = antcal_test::settings_near_the_drive();
    levelled.init_mode = Settings::InitMode::Automatic;
    const std::string whole_path = antcal_test::calibration_drive(kLoops, whole_drive).path;
    levelled.source = whole_path.c_str();
    AntCalWorker(&levelled);
    const record::Snapshot none = record::read_snapshot(levelled);
    std::printf("[ outcome  ] 3e38 velocities throughout: state %d, %s\n", none.state,
                none.status_text);
    // then those solutions are refused where they enter and counted: the first run calibrates on
    // the rest as the clean drive does, the second finds no solution to work from and says why.
    expect_complete_near(snap, clean, drive, "3e38 velocities for 20 s");
    EXPECT_EQ(none.state, -3);
    EXPECT_STREQ(none.status_text, kTextInitInsufficient);
    EXPECT_NE(debug.text().find("GNSS 1 solutions refused: values that are not finite numbers or "
                                "beyond any receiver's range"),
              std::string::npos)
        << debug.text();
    const int solutions = 136 * 5 / 2;  // 2.5 Hz
    EXPECT_NE(debug.text().find(std::to_string(solutions) + " of " + std::to_string(solutions) +
                                " GNSS 2 solutions refused"),
              std::string::npos)
        << debug.text();
}

TEST_F(GnssFaultRun, ARecordingWhoseTimeJumpsBackIsRefused) {
    // Given drives whose records from half-way on are all stamped earlier: 30 s (two sessions
    // joined, or a device clock reset), and one IMU period, so that one stamp repeats (a clock
    // disciplined back; the store would keep one of the two samples and drop the other),
    struct Case {
        double jump_s;
        const char* reason;
    };
    const Case cases[] = {{-30.0, "its IMU time stamps run backwards"},
                          {-0.01, "two of its IMU samples carry one time stamp"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.jump_s);
        DriveFaults faults;
        faults.time_jump_at_s = 68.0;
        faults.time_jump_s = c.jump_s;
        // when it runs,
        const record::Snapshot snap = run(antcal_test::calibration_drive(kLoops, faults));
        // then the recording is refused, saying why, and nothing is estimated.
        EXPECT_EQ(snap.state, -2);
        EXPECT_STREQ(snap.status_text, kTextNotReady);
        EXPECT_NE(debug.text().find(c.reason), std::string::npos) << debug.text();
        EXPECT_EQ(snap.arm_valid[0], 0);
        EXPECT_EQ(snap.arm_valid[1], 0);
    }
}

TEST_F(GnssFaultRun, SolutionsThatStopBeingNumbersAreRefusedAndTheUsedPartIsReported) {
    // Given drives whose solutions have positions that are not numbers from some time on,
    struct Case {
        const char* name;
        double nan_from_s;
        int state;
        const char* text;
    };
    const Case cases[] = {
        // a last quarter without solutions: the run completes on the rest, and says so;
        {"from 80 %", 0.8 * 136.0, 0, kTextStreamEnded},
        // the second half: no usable solution for longer than the IMU data held ends it.
        {"from 50 %", 0.5 * 136.0, -4, kTextGnssLost},
    };
    for (const Case& c : cases) {
        DriveFaults faults;
        faults.nan_gnss_from_s = c.nan_from_s;
        const std::size_t said_before = debug.text().size();
        // when each runs,
        const record::Snapshot snap = run(antcal_test::calibration_drive(kLoops, faults));
        // then the recorded source refuses and counts those solutions, and the record tells how
        // much of the drive the updates came from.
        EXPECT_EQ(snap.state, c.state) << c.name;
        EXPECT_STREQ(snap.status_text, c.text) << c.name;
        EXPECT_NE(
            debug.text().find("GNSS 1 solutions refused: values that are not finite", said_before),
            std::string::npos)
            << c.name;
        EXPECT_NEAR(snap.last_update_time, c.nan_from_s, 0.6) << c.name;
        EXPECT_GT(snap.failed_updates, 0u) << c.name;
        EXPECT_EQ(snap.refused_updates, 0u) << c.name;
        // A failed run withdraws the arms its updates gave before the solutions went bad.
        const uint8_t valid = c.state == 0 ? 1 : 0;
        EXPECT_EQ(snap.arm_valid[0], valid) << c.name;
        EXPECT_EQ(snap.arm_valid[1], valid) << c.name;
    }
}

TEST_F(GnssFaultRun, ARunWhoseEpochsMostlyHadNoUpdateFails) {
    // Given a drive whose receivers lose their fix for 35 s in the loops and fall silent 31 s
    // before its end, each gap shorter than the IMU data held,
    DriveFaults faults;
    faults.outage_at_s = 42.0;
    faults.outage_s = 35.0;
    faults.gnss_end_s = 105.0;
    // when it runs to the recording's end,
    const record::Snapshot snap = run(antcal_test::calibration_drive(kLoops, faults));
    // then the run fails, saying that most epochs had no update, and the counts show it.
    EXPECT_EQ(snap.state, -4);
    EXPECT_STREQ(snap.status_text, kTextFewUpdates);
    EXPECT_LT(2 * snap.epoch_updates, snap.epochs_due);
    EXPECT_GE(snap.failed_updates, 35u * 2u - 1u);
    EXPECT_NEAR(snap.last_update_time, 105.0, 0.6);
    // Its arms, from a part of the drive, are withdrawn.
    EXPECT_EQ(snap.arm_valid[0], 0);
    EXPECT_EQ(snap.arm_valid[1], 0);
}

}  // namespace
}  // namespace AntCal
