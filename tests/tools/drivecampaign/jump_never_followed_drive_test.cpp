// Given a clean town drive of the bench campaign (drive 94, seed 2026: 5-Hz receivers, a start at
// rest, figures of eight) with both receivers 36 m off for 10 s from 170 s, a jump brantel_dev's
// filter turns away and never follows, when brantel_dev replays it as the campaign does, then
// the outputs the receivers' disagreement withholds come back a second after the receivers are
// back on the filter, not a whole span of solutions later, and none of them goes out valid beyond
// three sigma and 3 m. Waiting the whole span withheld 200 more right outputs (8,429 valid, 620
// right withheld, where the drive without the jump has 9,049 valid and none withheld); the
// outputs given back lie within the sigmas they had on the drive without the jump.

#include <gtest/gtest.h>

#include <iostream>

#include "tests/tools/drivecampaign/replayed_drive.h"
#include "tools/drivecampaign/drive_drawing.h"
#include "tools/drivecampaign/drive_run.h"

namespace {

using namespace drivecampaign;

TEST(JumpNeverFollowed, TheOutputsComeBackOnceTheReceiversAreBackOnTheFilter) {
    nlohmann::json scenario = draw_drive(2026, 94, DriveSize::bench).scenario;
    scenario["gnss"]["jumps"] = {
        {{"at_s", 170.0}, {"duration_s", 10.0}, {"offset_ned_m", {-30.0, 20.0, 0.0}}}};
    const BuildRun run = replay_drive(scenario, "brantel_dev", "jump_never_followed");
    ASSERT_EQ(run.problem, "");
    const RunFigures& f = run.figures;
    std::cout << f.withheld << " right outputs withheld\n";
    // Just under the 8,629 valid and over the 420 right withheld it gives.
    expect_no_gross_output_and_keeps_valid(f, 8600u);
    EXPECT_LE(f.withheld, 430u);
}

}  // namespace
