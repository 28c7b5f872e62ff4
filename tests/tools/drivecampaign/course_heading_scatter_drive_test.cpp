// Given the bench campaign's drive 255 (seed 2026: a start at speed, town, figures of eight,
// 10-Hz receivers noisier than they claim, a recorder clock off and jittering), when
// brantel_gnss_ins_dev replays it as the campaign does with the dual antenna applied, then the
// heading it took from the course at the start goes out valid only while the antennas' phase
// sets, judged to their own scatter, find the yaw within three sigmas. Judged to the weights the
// device gives its phases (degrees where the sets scatter hundredths), the yaw trailing the
// antennas by tenths of a degree at a sigma of hundredths passed: 471 outputs went out valid
// beyond three sigma. The fault was traced on other drives, with the IMU turned in the vehicle
// (0226, 0037).

#include <gtest/gtest.h>

#include <iostream>

#include "tests/tools/drivecampaign/replayed_drive.h"
#include "tools/drivecampaign/drive_drawing.h"
#include "tools/drivecampaign/drive_run.h"

namespace {

using namespace drivecampaign;

TEST(CourseHeadingScatter, AStartAtSpeedKeepsFewOutputsValidBeyondThreeSigma) {
    const BuildRun run = replay_drive(draw_drive(2026, 255, DriveSize::bench).scenario,
                                      "brantel_gnss_ins_dev_dual", "course_heading_scatter");
    ASSERT_EQ(run.problem, "");
    const RunFigures& f = run.figures;
    std::cout << f[Quantity::position].valid << " valid positions, " << f.valid_beyond
              << " outputs valid beyond three sigma, " << f.withheld << " right withheld\n";
    EXPECT_EQ(f.gross, 0u);
    EXPECT_LE(f.valid_beyond, 210u);
    EXPECT_GE(f[Quantity::position].valid, 1600u);
}

}  // namespace
