// Given the bench campaign's drive 145 (seed 2026: an IMU two to five times worse than
// brantel_gnss_ins_dev's priors, the satellites dropping below a fix in a figure of eight at
// 5 Hz), when brantel_gnss_ins_dev replays it as the campaign does, then no output goes out
// valid beyond three sigma and 3 m / 2 deg, and what is valid stays valid. Through the losses of
// a fix the worse IMU carried the position off faster than the filter's sigmas grew, and faster
// than the Earth-rate rule's prediction from the filter's own figures: 24 (dual antenna) and 26
// (heading from the course) outputs went out valid with their positions some 6 sigmas off at
// 192-193 s, while the filter's velocity already stood across the vehicle's body beyond its
// sigmas. With the heading from the course, the course on straights withholds 4 right outputs
// of the 2,022 kept before (2,018): the floor lies just under.

#include <gtest/gtest.h>

#include "support/case_name.h"
#include "tests/tools/drivecampaign/replayed_drive.h"
#include "tools/drivecampaign/drive_drawing.h"
#include "tools/drivecampaign/drive_run.h"

namespace {

using case_name::PrintTo;
using namespace drivecampaign;

struct LossCase {
    const char* name;
    const char* build;        // its campaign key
    std::size_t least_valid;  // just under what the build keeps valid with the rule
};

class LossOnAWorseImu : public ::testing::TestWithParam<LossCase> {};

TEST_P(LossOnAWorseImu, NoGrossOutputGoesOutValid) {
    const LossCase& c = GetParam();
    const BuildRun run = replay_drive(draw_drive(2026, 145, DriveSize::bench).scenario, c.build,
                                      std::string("loss_on_a_worse_imu_") + c.name);
    ASSERT_EQ(run.problem, "");
    expect_no_gross_output_and_keeps_valid(run.figures, c.least_valid, c.name);
}

INSTANTIATE_TEST_SUITE_P(
    BrantelGnssInsDev, LossOnAWorseImu,
    ::testing::Values(LossCase{"dual_antenna", "brantel_gnss_ins_dev_dual", 2060},
                      LossCase{"heading_from_the_course", "brantel_gnss_ins_dev_course", 2015}),
    case_name::ByName());

}  // namespace
