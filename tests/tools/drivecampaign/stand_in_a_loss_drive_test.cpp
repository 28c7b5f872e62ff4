// Given the bench campaign's drive 101 (seed 2026: a town at 1 Hz, the receivers lost over a
// stop and once more while driving), when brantel_gnss_ins_dev replays it as the campaign does,
// then the outputs of a stand without receivers whose velocity lies beyond its sigmas go out
// invalid, and what is valid stays valid. Standing, the filter's whole velocity is its error,
// along the track as well as across it, where the velocity across the body sees only the latter:
// braked into the stand unseen by the receivers, the solution stood off by more than three of
// its sigmas at 203-205 s, and 13 (dual antenna) and 16 (heading from the course) outputs went
// out valid beyond three sigma there.

#include <gtest/gtest.h>

#include <iostream>

#include "support/case_name.h"
#include "tests/tools/drivecampaign/replayed_drive.h"
#include "tools/drivecampaign/drive_drawing.h"
#include "tools/drivecampaign/drive_run.h"

namespace {

using case_name::PrintTo;
using namespace drivecampaign;

struct StandInALossCase {
    const char* name;
    const char* build;        // its campaign key
    std::size_t most_beyond;  // just over what the build lets out with the rule
    std::size_t least_valid;  // just under what the build keeps valid with it
};

class StandInALoss : public ::testing::TestWithParam<StandInALossCase> {};

TEST_P(StandInALoss, TheStandsVelocityBeyondItsSigmaGoesOutInvalid) {
    const StandInALossCase& c = GetParam();
    const BuildRun run = replay_drive(draw_drive(2026, 101, DriveSize::bench).scenario, c.build,
                                      std::string("stand_in_a_loss_") + c.name);
    ASSERT_EQ(run.problem, "");
    const RunFigures& f = run.figures;
    std::cout << c.name << ": " << f.valid_outputs << " of " << f.outputs << " valid, "
              << f.valid_beyond << " of them beyond three sigma\n";
    EXPECT_LE(f.valid_beyond, c.most_beyond);
    EXPECT_GE(f.valid_outputs, c.least_valid);
}

INSTANTIATE_TEST_SUITE_P(
    BrantelGnssInsDev, StandInALoss,
    ::testing::Values(StandInALossCase{"dual_antenna", "brantel_gnss_ins_dev_dual", 445, 2095},
                      StandInALossCase{"heading_from_the_course", "brantel_gnss_ins_dev_course",
                                       486, 1745}),
    case_name::ByName());

}  // namespace
