// Given the bench campaign's drive 237 (seed 2026: a recording that starts 1 s into a braking to
// rest, town, 1-Hz receivers) drawn again with the next noise seed, when brantel_dev replays it as
// the campaign does, then the heading that the braking start had the check contradict stands
// again once the turns and the course on the straights have judged it within 1 deg for 30 s, the
// IMU's changes matching the receivers': through the straights and stops after it as well, not
// only within 2 s of a turn. The fault was traced on the campaign's drives 0087 and 0237 as
// drawn, where every straight and stop after the start stayed withheld with the yaw within its
// sigma.

#include <gtest/gtest.h>

#include "tests/tools/drivecampaign/replayed_drive.h"
#include "tools/drivecampaign/drive_drawing.h"
#include "tools/drivecampaign/drive_run.h"

namespace {

using namespace drivecampaign;

TEST(HeadingTrustedAgain, ABrakingStartRedrawnStandsThroughItsStraightsAndStops) {
    nlohmann::json scenario = draw_drive(2026, 237, DriveSize::bench).scenario;
    scenario["seed"] = scenario["seed"].get<long long>() + 1;
    const BuildRun run = replay_drive(scenario, "brantel_dev", "heading_trusted_again");
    ASSERT_EQ(run.problem, "");
    expect_no_gross_output_and_keeps_valid(run.figures, 18500u);
}

}  // namespace
