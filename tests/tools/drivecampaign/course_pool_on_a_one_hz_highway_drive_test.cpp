// Given the bench campaign's drive 196 (seed 2026: a start after a recorder gap, a highway with
// climbs and a reversing, an IMU worse than its priors, 1-Hz receivers, an outage at a stop),
// when brantel_gnss_ins_dev replays it as the campaign does with its heading from the course,
// then the straights' course catches the yaw drifting a few tenths of a degree beyond its sigma.
// Pooled over 4 s with a tenth of a degree of allowance, five 1-Hz epochs left the mean's sigma as
// large as the yaw's: 1,013 yaws went out valid beyond three sigma. Pooled over 12 s and judged
// at the sigma the filter holds now, 439 are left of 1,106 valid yaws (judged at the largest
// sigma the pool saw, 709 of 1,666), and no right output is withheld for it: the floor and the
// ceiling lie just past what the build does.

#include <gtest/gtest.h>

#include <iostream>

#include "tests/tools/drivecampaign/replayed_drive.h"
#include "tools/drivecampaign/drive_drawing.h"
#include "tools/drivecampaign/drive_run.h"

namespace {

using namespace drivecampaign;

TEST(CoursePoolOnAOneHzHighway, AYawAFewTenthsBeyondItsSigmaIsNotFlaggedValid) {
    const BuildRun run = replay_drive(draw_drive(2026, 196, DriveSize::bench).scenario,
                                      "brantel_gnss_ins_dev_course", "course_pool_one_hz");
    ASSERT_EQ(run.problem, "");
    const RunFigures& f = run.figures;
    std::cout << f[Quantity::yaw].valid << " valid yaws, " << f[Quantity::yaw].beyond
              << " beyond three sigma, " << f.withheld << " right withheld\n";
    EXPECT_LE(f[Quantity::yaw].beyond, 460u);
    EXPECT_GE(f[Quantity::yaw].valid, 1100u);
    EXPECT_LE(f.withheld, 50u);
}

}  // namespace
