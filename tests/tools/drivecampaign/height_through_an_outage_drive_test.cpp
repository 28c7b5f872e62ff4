// Given a highway drive at 21 m/s with a 27-s outage of 1-Hz receivers while climbing (the route
// of the bench campaign's drive 123, seed 2026, drawn afresh: other noise, 40 deg N, the device
// clock on GPS time), when brantel_dev replays it as the campaign does, then few outputs go out
// valid beyond three sigma and 3 m. The build holds its down velocity a few centimetres a second
// off at a quarter of that as its sigma while receivers aid it, and through the outage the height
// runs off at that speed: 561 outputs went out valid with their height some 4 sigmas off, until
// the receivers' down residuals, their mean over the last 20 s, were taken for the speed the
// height runs off at. 234 are left, early in the outage, before that drift passes two down
// sigmas; the outputs it withholds all lay beyond three sigma, and so do the 42 withheld at the
// receivers' return while the correction not yet fed into the outputs lies beyond three sigmas
// (276 gross outputs before those were judged after a loss of under 30 s).

#include <gtest/gtest.h>

#include <iostream>

#include "tests/tools/drivecampaign/replayed_drive.h"
#include "tools/drivecampaign/drive_drawing.h"
#include "tools/drivecampaign/drive_run.h"

namespace {

using namespace drivecampaign;

TEST(HeightThroughAnOutage, FewGrossOutputsGoOutValid) {
    nlohmann::json scenario = draw_drive(2026, 123, DriveSize::bench).scenario;
    scenario["seed"] = 12;
    scenario["start"]["latitude_deg"] = 40.0;
    scenario["recorder"].erase("clock_offset_s");
    const BuildRun run = replay_drive(scenario, "brantel_dev", "height_through_an_outage");
    ASSERT_EQ(run.problem, "");
    const RunFigures& f = run.figures;
    std::cout << f.valid_outputs << " of " << f.outputs << " valid, " << f.gross
              << " beyond three sigma and 3 m / 2 deg\n";
    // Just over and under what the build does (234 gross; 15,942 of 19,069 valid).
    EXPECT_LE(f.gross, 245u);
    EXPECT_GE(f.valid_outputs, 15930u);
}

}  // namespace
