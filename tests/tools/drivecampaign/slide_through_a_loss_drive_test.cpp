// Given a country drive through a 141-s outage of 20-Hz receivers on an IMU four to five times
// worse than the base grade (the route of the bench campaign's drive 258, seed 2026, drawn
// afresh with other noise), when brantel_dev replays it as the campaign does, then what the
// outage's slide carries off is withheld. Driving south through the outage, the solution's east
// velocity ran off faster than its sigma grew: 1.85 m/s at a one-sigma of 0.64 m/s (2.9 sigmas)
// at 272.6 s, 3.2 m/s at 0.85 m/s as the vehicle came to stand at 287 s, and 822 outputs went
// out valid beyond three sigma until the standing watch took the stand, while the velocity lay
// that far across the vehicle's body. Judged across the body, they are withheld; the right
// outputs withheld stay at 188. The height, 4-6 m off at 1.6-2.3 m there, is what the gross
// outputs left (749) hold: the vertical specific force the worse IMU leaves, unmended.

#include <gtest/gtest.h>

#include <iostream>

#include "tests/tools/drivecampaign/replayed_drive.h"
#include "tools/drivecampaign/drive_drawing.h"
#include "tools/drivecampaign/drive_run.h"

namespace {

using namespace drivecampaign;

TEST(SlideThroughALoss, IsWithheldWhereTheVelocityLiesAcrossTheBody) {
    nlohmann::json scenario = draw_drive(2026, 258, DriveSize::bench).scenario;
    scenario["seed"] = 17;
    const BuildRun run = replay_drive(scenario, "brantel_dev", "slide_through_a_loss");
    ASSERT_EQ(run.problem, "");
    const RunFigures& f = run.figures;
    std::cout << f.valid_outputs << " of " << f.outputs << " valid, " << f.valid_beyond
              << " beyond three sigma, " << f.gross << " of them and 3 m / 2 deg, " << f.withheld
              << " right outputs withheld\n";
    // Just over what the build does (8,919 valid beyond three sigma, 749 gross, 188 right
    // withheld; 14,970 of 21,668 valid).
    EXPECT_LE(f.valid_beyond, 8930u);
    EXPECT_LE(f.gross, 750u);
    EXPECT_LE(f.withheld, 188u);
    EXPECT_GE(f.valid_outputs, 14960u);
}

}  // namespace
