// Given a highway start backing at 2.8 m/s, then a speed-up to 29.3 m/s that turns into braking
// at 2.4 m/s^2 and a long turn (the route of the bench campaign's drive 216, seed 2026, moved to
// 40 deg N), when brantel_dev replays it as the campaign does, then no output goes out valid
// beyond three sigma and 3 m / 2 deg. The course taken backing asks for a new alignment at the
// first steady speed, the top of the speed-up, and the device levels on its first epoch as the
// braking begins: the pitch went 13 deg off at a one-sigma of 2.9 deg, the turns carried it into
// the yaw, and once the heading check confirmed the course 418 outputs went out valid with the
// yaw 2-3.4 deg off at 0.3-0.43 deg. The receivers' speeds over the second about the levelling
// now judge it, and a lean beyond its own tilt sigma asks the alignment again.

#include <gtest/gtest.h>

#include <iostream>

#include "tests/tools/drivecampaign/replayed_drive.h"
#include "tools/drivecampaign/drive_drawing.h"
#include "tools/drivecampaign/drive_run.h"

namespace {

using namespace drivecampaign;

TEST(LevellingAsBrakingBegins, NoGrossOutputGoesOutValid) {
    nlohmann::json scenario = draw_drive(2026, 216, DriveSize::bench).scenario;
    scenario["start"]["latitude_deg"] = 40.0;
    const BuildRun run = replay_drive(scenario, "brantel_dev", "levelling_as_braking_begins");
    ASSERT_EQ(run.problem, "");
    const RunFigures& f = run.figures;
    std::cout << f.valid_outputs << " of " << f.outputs << " valid, " << f.gross
              << " beyond three sigma and 3 m / 2 deg, " << f.withheld
              << " right outputs withheld\n";
    EXPECT_EQ(f.gross, 0u);
    // Just under and over what the build does (14,375 of 16,790 valid, none right withheld).
    EXPECT_GE(f.valid_outputs, 14360u);
    EXPECT_LE(f.withheld, 10u);
}

}  // namespace
