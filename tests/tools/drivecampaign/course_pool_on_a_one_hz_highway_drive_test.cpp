// Given the bench campaign's drive 196 (seed 2026: a start after a recorder gap, a highway with
// climbs and a reversing, an IMU worse than its priors, 1-Hz receivers, an outage at a stop),
// when brantel_gnss_ins_dev replays it as the campaign does with its heading from the course,
// then the straights' course catches the yaw drifting a few tenths of a degree beyond its sigma.
// Pooled over 4 s with a tenth of a degree of allowance, five 1-Hz epochs left the mean's sigma as
// large as the yaw's: 1,013 yaws went out valid beyond three sigma. Pooled over 12 s and judged
// at the sigma the filter holds now, 479 are left of 1,146 valid yaws (judged at the largest
// sigma the pool saw, 709 of 1,666), and no right output is withheld for it: the floor and the
// ceiling lie just past what the build does. Until every epoch before a correction left the
// pool 439 were left: an epoch at a sigma just under the bar kept two wider ones behind it in
// the pool, which judged a yaw 0.7 deg off at 0.23 deg beyond and so withheld the 40 outputs
// until the pool after the correction held four 1-Hz epochs (the yaw 0.6-0.66 deg off at
// 0.135 deg there); the same epoch held a right yaw withheld on other drives (1,312 outputs).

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
    EXPECT_LE(f[Quantity::yaw].beyond, 490u);
    EXPECT_GE(f[Quantity::yaw].valid, 1140u);
    EXPECT_LE(f.withheld, 50u);
}

}  // namespace
