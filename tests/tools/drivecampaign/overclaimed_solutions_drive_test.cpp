// SARNEX coupled tightly behind receivers whose solutions claim a third of their noise, replayed
// as the campaign replays a drive and judged against the drive's truth. Its velocities rest on
// the range rates, weighed by their own claims: where those hold, its velocities are right and
// stay valid; where the raw observations claim a third of their noise as well, they are withheld.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "support/case_name.h"
#include "tools/drivecampaign/drive_run.h"

namespace {

using case_name::PrintTo;
using namespace drivecampaign;
namespace fs = std::filesystem;

struct ClaimsCase {
    const char* name;
    double raw_claim_scale;       // the raw observations' claims over their noise
    double least_valid_velocity;  // share of the outputs
    double most_valid_velocity;
};

// The 1-Hz tightly coupled stress drive (100 s of turns and speed changes), its solutions
// claiming a third of their noise.
nlohmann::json overclaimed_drive(double raw_claim_scale) {
    nlohmann::json s;
    std::ifstream(std::string(ZEB_SCENARIO_DIR) + "/stress_one_hz_tight_dual.json") >> s;
    nlohmann::json& g = s["gnss"];
    g["reported_accuracy"] = {{"horizontal_m", g["horizontal_noise_m"].get<double>() / 3},
                              {"vertical_m", g["vertical_noise_m"].get<double>() / 3},
                              {"speed_m_s", g["velocity_noise_m_s"].get<double>() / 3}};
    g["raw_observations"]["reported_uncertainty_scale"] = raw_claim_scale;
    return s;
}

class OverclaimedSolutions : public ::testing::TestWithParam<ClaimsCase> {};

TEST_P(OverclaimedSolutions, SarnexVelocitiesStandWhereTheRangeRatesHoldToTheirClaims) {
    const ClaimsCase& c = GetParam();
    const char* tmp = std::getenv("TMPDIR");
    const fs::path folder = fs::path(tmp != nullptr ? tmp : "/tmp") /
                            ("overclaimed_solutions_" + std::to_string(::getpid())) / c.name;
    fs::remove_all(folder);
    fs::create_directories(folder);
    std::ofstream(folder / "scenario.json") << overclaimed_drive(c.raw_claim_scale).dump();
    const std::vector<BuildRun> runs =
        run_drive({DRIVEGEN_PROGRAM, SIMLOAD_PROGRAM}, folder, false, "sarnex_1103");
    fs::remove_all(folder.parent_path());
    ASSERT_EQ(runs.size(), 1u);
    ASSERT_EQ(runs[0].problem, "");
    const RunFigures& f = runs[0].figures;
    const GroupFigures& velocity = f[Quantity::velocity];
    const double share = static_cast<double>(velocity.valid) / static_cast<double>(f.outputs);
    EXPECT_GE(share, c.least_valid_velocity);
    EXPECT_LE(share, c.most_valid_velocity);
    // What stands is right: none of it beyond three sigma of the truth.
    EXPECT_EQ(velocity.beyond, 0u);
    EXPECT_EQ(f.gross, 0u);
}

// Valid velocities in 3049 of the 4950 outputs with honest raw observations (the rest before
// the heading and where the receivers see the filter's error or too few epochs lie about one),
// none of them beyond three sigma; the floor is set just under. Before the runner told the
// raw observations' claims, every velocity was withheld there.
const ClaimsCase kCases[] = {
    {"raw_observations_holding_to_their_claims", 1.0, 0.6, 1.0},
    {"raw_observations_claiming_a_third_of_their_noise", 1.0 / 3.0, 0.0, 0.0},
};

INSTANTIATE_TEST_SUITE_P(Table, OverclaimedSolutions, ::testing::ValuesIn(kCases),
                         case_name::ByName());

}  // namespace
