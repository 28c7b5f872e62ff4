// The uncertainties and the status word the SARNEX plug-in writes, on a generated drive: they
// come from the filter's own covariance and shrink as the fixes come in.
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "generated_drive.h"
#include "sim/sarnex/adapter/sarnex_simulation.h"

namespace output_uncertainty_drive_test {
namespace {

constexpr double deg = 3.14159265358979323846 / 180.0;

TEST(SarnexOutputUncertaintyDrive, ReportedSigmasComeFromTheFilterAndShrinkWithTheFixes) {
    // Given the example drive as a recording with its truth,
    ZEB_Data in;
    sarnex_drive::TruthCollector truth;
    sarnex_drive::generate("drive_60s.json", "sarnex_sigma", in, truth);
    if (::testing::Test::HasFatalFailure()) return;
    const double t0 = truth.truth.front().time.seconds();

    // when SARNEX replays it,
    SarnexSimulation simulation;
    nlohmann::json settings;
    settings["Simulation Configuration"]["Start Time"] = std::floor(t0);
    settings["Simulation Configuration"]["Stop Time"] = std::floor(t0) + 40.0;
    ASSERT_TRUE(simulation.init_settings(&settings));
    ASSERT_TRUE(simulation.initialize());
    ZEB_Data out;
    ASSERT_TRUE(simulation.run(in, out, {}));

    // then the last epoch's sigmas are those of the filter's covariance factor,
    const sarnex::NavFilterState& filter = simulation.filter_state();
    const Eigen::Map<const Eigen::MatrixXd> s(filter.S.data(), 37, 37);
    const std::array<double, 80>& posted = simulation.simulation_output().filter;
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(posted[static_cast<std::size_t>(17 + k)], 3.0 * s.col(3 + k).norm(), 1e-9);
        EXPECT_NEAR(posted[static_cast<std::size_t>(20 + k)], s.col(6 + k).norm(), 1e-12);
    }
    EXPECT_NEAR(posted[67], s.col(36).norm(), 1e-15);
    // and the output series carry them unchanged,
    ASSERT_FALSE(out.filter_ecef_pos_uncertainty.samples.empty());
    const auto& last = out.filter_ecef_pos_uncertainty.samples.back().second;
    EXPECT_EQ(last.pos_uncertainty.x, static_cast<float>(posted[17]));
    EXPECT_EQ(last.pos_uncertainty.z, static_cast<float>(posted[19]));

    // and the reported three-sigma positions shrink from the initial 60 m as the fixes come
    // in, finite and positive at every output; the errors against the truth are printed beside
    // them (the receiver's errors are correlated over seconds, which the filter does not model,
    // so the errors may lie outside its own three sigma).
    const auto& sigmas = out.filter_position_llh_uncertainty.samples;
    ASSERT_GT(sigmas.size(), 1000u);
    // The first fix takes the 60-m prior to about a metre; the heading comes from the course
    // here, so the outputs are flagged valid only 10 s later, once the receivers' velocity has
    // confirmed it, and by then the fixes that followed have shrunk it further.
    float first_fixed = 0.0f;
    for (const auto& [t, sigma] : sigmas) {
        if (sigma.north > 0.0f && sigma.north < 30.0f) {
            first_fixed = sigma.north;
            break;
        }
    }
    float first_navigating = 0.0f;
    float largest_late = 0.0f;
    double worst_north = 0.0;
    double worst_east = 0.0;
    std::size_t i = 0;
    for (const auto& [t, llh] : out.filter_position_llh.samples) {
        while (i < sigmas.size() && sigmas[i].first < t) ++i;
        if (llh.valid_flags == 0 || i == sigmas.size()) continue;
        const auto& sigma = sigmas[i].second;
        ASSERT_TRUE(std::isfinite(sigma.north) && sigma.north > 0.0f) << t - t0;
        if (first_navigating == 0.0f) first_navigating = sigma.north;
        if (t - t0 < 20.0) continue;
        const auto k = static_cast<std::size_t>(std::lround((t - t0) / 0.01));
        ASSERT_LT(k, truth.truth.size());
        const drivegen::TrajectoryState& state = truth.truth[k].state;
        const double lat = state.position.latitude_rad;
        const double north = (llh.latitude * deg - lat) * 6378137.0;
        const double east =
            (llh.longitude * deg - state.position.longitude_rad) * 6378137.0 * std::cos(lat);
        worst_north = std::max(worst_north, std::fabs(north));
        worst_east = std::max(worst_east, std::fabs(east));
        largest_late = std::max({largest_late, sigma.north, sigma.east, sigma.down});
    }
    const float final_sigma = sigmas.back().second.north;
    std::printf(
        "three-sigma north: after the first fix %.2f m, first valid %.2f m, largest after 20 s "
        "%.2f m, final %.2f m; worst error north %.2f m, east %.2f m\n",
        static_cast<double>(first_fixed), static_cast<double>(first_navigating),
        static_cast<double>(largest_late), static_cast<double>(final_sigma), worst_north,
        worst_east);
    EXPECT_LT(largest_late, 2.0f);
    EXPECT_GT(first_fixed, 0.0f) << "no fix brought the sigma below the prior";
    EXPECT_LT(first_navigating, 0.5f * first_fixed);
    EXPECT_EQ(sigmas.front().second.north, 0.0f);  // before the first epoch

    // The status word: a filter condition, the navigating state and no position warning at the
    // end of the drive.
    const auto& status = out.filter_status.samples.back().second;
    EXPECT_EQ(status.filter_state, 4);
    EXPECT_GE(status.status_flags & 0x3, 1);
    EXPECT_EQ(status.status_flags & 0x10, 0);
}

}  // namespace
}  // namespace output_uncertainty_drive_test
