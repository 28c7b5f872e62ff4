// Given the bench campaign's drive 26 (seed 2026: a start at rest, a highway, an IMU worse than
// its priors, 10-Hz receivers with multipath jumps, a recorder with gaps and a clock off), when
// brantel_gnss_ins_dev replays it as the campaign does with its heading from the course, then
// the yaw goes out valid only while the receivers' course on the straights finds it within
// three combined sigmas. Unjudged there, the yaw drifted on the highway between the turns that
// hold it: 748 yaws went out valid beyond three sigma, 162 outputs beyond 2 deg as well.

#include <gtest/gtest.h>

#include <iostream>

#include "tests/tools/drivecampaign/replayed_drive.h"
#include "tools/drivecampaign/drive_drawing.h"
#include "tools/drivecampaign/drive_run.h"

namespace {

using namespace drivecampaign;

TEST(CourseOnStraights, AYawDriftingOnTheHighwayIsNotFlaggedValid) {
    const BuildRun run = replay_drive(draw_drive(2026, 26, DriveSize::bench).scenario,
                                      "brantel_gnss_ins_dev_course", "course_on_straights");
    ASSERT_EQ(run.problem, "");
    const RunFigures& f = run.figures;
    std::cout << f[Quantity::yaw].valid << " valid yaws, " << f[Quantity::yaw].beyond
              << " beyond three sigma, " << f.gross << " gross, " << f.withheld
              << " right withheld\n";
    EXPECT_EQ(f.gross, 0u);
    EXPECT_LE(f[Quantity::yaw].beyond, 10u);
    EXPECT_GE(f[Quantity::yaw].valid, 450u);
}

}  // namespace
