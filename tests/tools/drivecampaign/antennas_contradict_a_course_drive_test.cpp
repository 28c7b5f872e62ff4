// Given the bench campaign's drive 294 (seed 2026: a start in a turn, town, 1-Hz receivers, an
// IMU worse than the priors), when brantel_gnss_ins_dev replays it as the campaign does with
// the dual antenna applied, then the heading it took from the course in the turn does not go
// out valid while the antennas' phase differences still pull it in. The course of a turning
// vehicle is not its heading: once the heading check had judged 10 s of velocities, 30 outputs
// went out valid at 39-42 s with the yaw 2.5-3.2 deg off at a sigma of 0.31-0.34 deg. The fault
// was traced on other drives, with the IMU turned in the vehicle (0226, 0037), whose course lay a
// quarter turn off the IMU's heading.

#include <gtest/gtest.h>

#include "tests/tools/drivecampaign/replayed_drive.h"
#include "tools/drivecampaign/drive_drawing.h"
#include "tools/drivecampaign/drive_run.h"

namespace {

using namespace drivecampaign;

TEST(AntennasContradictACourse, NoOutputGoesOutValidFarOffItsSigmas) {
    const BuildRun run = replay_drive(draw_drive(2026, 294, DriveSize::bench).scenario,
                                      "brantel_gnss_ins_dev_dual", "antennas_contradict_a_course");
    ASSERT_EQ(run.problem, "");
    expect_no_gross_output_and_keeps_valid(run.figures, 1250u);
}

}  // namespace
