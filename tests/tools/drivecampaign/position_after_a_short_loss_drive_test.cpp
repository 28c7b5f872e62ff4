// Given a country drive whose satellites all go for 21 s (the route of the bench campaign's drive
// 118, seed 2026, drawn afresh with other noise: 5-Hz receivers, one of them never heard, an IMU
// worse than the base grade), when brantel_dev replays it as the campaign does, then no output
// goes out valid beyond three sigma and 3 m. The first positions after the loss move the filter
// by metres while its position sigma drops at once, and the device feeds that correction into
// the outputs over the next second: 15 outputs went out valid 3-4 m off at a one-sigma of 0.3-0.4
// m, and 1,904 valid outputs lay beyond three sigma, until the correction not yet fed in was
// judged after losses shorter than 30 s as well. The 109 outputs it withholds all lay
// beyond three sigma; the right outputs withheld stay at 470.

#include <gtest/gtest.h>

#include <iostream>

#include "tests/tools/drivecampaign/replayed_drive.h"
#include "tools/drivecampaign/drive_drawing.h"
#include "tools/drivecampaign/drive_run.h"

namespace {

using namespace drivecampaign;

TEST(PositionAfterAShortLoss, NoGrossOutputGoesOutValid) {
    nlohmann::json scenario = draw_drive(2026, 118, DriveSize::bench).scenario;
    scenario["seed"] = 1007;
    const BuildRun run = replay_drive(scenario, "brantel_dev", "position_after_a_short_loss");
    ASSERT_EQ(run.problem, "");
    const RunFigures& f = run.figures;
    std::cout << f.valid_outputs << " of " << f.outputs << " valid, " << f.valid_beyond
              << " beyond three sigma, " << f.gross << " of them and 3 m / 2 deg, " << f.withheld
              << " right outputs withheld\n";
    EXPECT_EQ(f.gross, 0u);
    // Just over what the build does (1,795 valid beyond three sigma, 470 right withheld).
    EXPECT_LE(f.valid_beyond, 1800u);
    EXPECT_LE(f.withheld, 470u);
}

}  // namespace
