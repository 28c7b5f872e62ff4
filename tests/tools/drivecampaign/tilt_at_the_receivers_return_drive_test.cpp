// Given bench-campaign drive 79 (seed 2026) on another draw of its noise, its stop without
// receivers cut from 623 s to 200 s, when sarnex_1103 replays it as the campaign does, then no
// roll or pitch goes out valid beyond three sigma, and the tilts before the stop stay valid.
// Standing without receivers the tilt drifts on the gyros at sigmas that grow with it; the
// receivers' first epoch back drops the tilt sigmas from 0.55 deg to 0.03 deg while the
// navigator takes the epoch's correction 0.3 s later and eases it in over the next half second,
// so the outputs there hold the tilt of the stand at the sigmas of the epoch (on the campaign's
// draw of the full stop, pitch 2.35 deg off at 0.62 deg: 20 outputs beyond three sigma and 2 deg).

#include <gtest/gtest.h>

#include <iostream>

#include "tests/tools/drivecampaign/replayed_drive.h"
#include "tools/drivecampaign/drive_drawing.h"
#include "tools/drivecampaign/drive_run.h"

namespace {

using namespace drivecampaign;

nlohmann::json shorter_stop() {
    nlohmann::json scenario = draw_drive(2026, 79, DriveSize::bench).scenario;
    scenario["seed"] = scenario["seed"].get<std::uint64_t>() + 3;
    nlohmann::json& stop = scenario["segments"][5];
    nlohmann::json& outage = scenario["gnss"]["outages"][0];
    const double cut_s = stop["duration_s"].get<double>() - 200.0;
    stop["duration_s"] = 200.0;
    outage["duration_s"] = outage["duration_s"].get<double>() - cut_s;
    return scenario;
}

TEST(TiltAtTheReceiversReturn, WaitsForTheEpochsCorrectionToShow) {
    const BuildRun run =
        replay_drive(shorter_stop(), "sarnex_1103", "tilt_at_the_receivers_return");
    ASSERT_EQ(run.problem, "");
    const RunFigures& f = run.figures;
    const GroupFigures& tilt = f[drivecompare::Quantity::roll_pitch];
    std::cout << tilt.valid << " of " << f.outputs << " tilts valid, " << tilt.beyond
              << " beyond three sigma\n";
    EXPECT_EQ(tilt.beyond, 0u);
    // Just under the 12,238 of 12,895 the build keeps valid: all but the levelling's and the
    // return's.
    EXPECT_GE(tilt.valid, 12200u);
}

}  // namespace
