// The SARNEX filter on a generated drive, aided by the receiver's position and velocity: the
// navigator aligns on the GNSS fix, the EKF runs its loose updates at every epoch, and the
// solution stays near the truth.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "sim/sarnex/adapter/sarnex_simulation.h"
#include "tools/drivegen/drive_generator.h"
#include "tools/drivegen/scenario.h"
#include "tools/drivegen/zeb_recording_writer.h"
#include "zebdata/zeb_data.h"

namespace {

constexpr double deg = 3.14159265358979323846 / 180.0;

struct TruthCollector : drivegen::DriveSink {
    std::vector<drivegen::TruthRecord> truth;
    bool on_truth(const drivegen::TruthRecord& r) override {
        truth.push_back(r);
        return true;
    }
};

TEST(SarnexGnssAidedDrive, LooseGnssKeepsTheSolutionOnTheTruth) {
    // Given the example drive as a recording with its truth,
    const drivegen::ScenarioLoad load =
        drivegen::load_scenario_file(std::string(ZEB_SCENARIO_DIR) + "/drive_60s.json");
    ASSERT_TRUE(load.ok) << load.error;
    const std::filesystem::path path = std::filesystem::path(::testing::TempDir()) /
                                       ("sarnex_aided_" + std::to_string(::getpid()) + ".bin");
    TruthCollector truth;
    {
        drivegen::ZebRecordingWriter writer(path.string());
        std::string error;
        ASSERT_TRUE(drivegen::generate_drive(load.scenario, {&writer, &truth}, &error)) << error;
        ASSERT_TRUE(writer.close()) << writer.error();
    }
    ZEB_Data in;
    ASSERT_TRUE(in.load_binary_file(path.string(), {}));
    std::filesystem::remove(path);
    const double t0 = truth.truth.front().time.seconds();

    // when SARNEX replays it loosely coupled to the receiver's solutions,
    SarnexSimulation simulation;
    nlohmann::json settings;
    settings["Simulation Configuration"]["Start Time"] = std::floor(t0);
    settings["Simulation Configuration"]["Stop Time"] = std::floor(t0) + 59.0;
    // The drive records no raw observations: loose coupling keeps using the receiver's fixes,
    // where tight coupling would wait for pseudoranges after its first 20 loose updates.
    settings["Quenby Filter Configuration"]["GNSS Coupling Tight"] = 0;
    ASSERT_TRUE(simulation.init_settings(&settings));
    ASSERT_TRUE(simulation.initialize());
    ZEB_Data out;
    ASSERT_TRUE(simulation.run(in, out, {}));

    // then the navigator navigates, the filter has taken a loose update at nearly every epoch,
    const sarnex::NavFilterState& filter = simulation.filter_state();
    EXPECT_GT(filter.epoch_statistics[1], 80.0);
    EXPECT_EQ(simulation.history().ring[0].mode, 3);

    // and after settling its position and velocity stay within the receiver's noise.
    double worst_horizontal = 0.0, worst_vertical = 0.0, worst_speed = 0.0;
    std::size_t navigating = 0;
    const auto& velocities = out.filter_velocity_ned.samples;
    std::size_t v = 0;
    for (const auto& [t, llh] : out.filter_position_llh.samples) {
        if (llh.valid_flags == 0 || t - t0 < 15.0) continue;
        const auto k = static_cast<std::size_t>(std::lround((t - t0) / 0.01));
        ASSERT_LT(k, truth.truth.size());
        const drivegen::TrajectoryState& state = truth.truth[k].state;
        const double lat = state.position.latitude_rad;
        const double north = (llh.latitude * deg - lat) * 6378137.0;
        const double east =
            (llh.longitude * deg - state.position.longitude_rad) * 6378137.0 * std::cos(lat);
        worst_horizontal = std::max(worst_horizontal, std::hypot(north, east));
        worst_vertical =
            std::max(worst_vertical, std::fabs(llh.ellipsoid_height - state.position.height_m));
        while (v < velocities.size() && velocities[v].first < t) ++v;
        if (v < velocities.size() && velocities[v].first == t) {
            const auto& n = velocities[v].second;
            const drivegen::Vec3& tv = state.velocity_ned_m_s;
            worst_speed = std::max(
                worst_speed, std::sqrt(std::pow(n.north - tv.x, 2) + std::pow(n.east - tv.y, 2) +
                                       std::pow(n.down - tv.z, 2)));
        }
        ++navigating;
    }
    std::printf(
        "navigating outputs %zu, worst horizontal %.3f m, vertical %.3f m, speed %.3f m/s\n",
        navigating, worst_horizontal, worst_vertical, worst_speed);
    EXPECT_GT(navigating, 1200u);
    EXPECT_LT(worst_horizontal, 5.0);
    EXPECT_LT(worst_vertical, 8.0);
    EXPECT_LT(worst_speed, 0.5);
    RecordProperty("worst_horizontal_m", std::to_string(worst_horizontal));
    RecordProperty("worst_vertical_m", std::to_string(worst_vertical));
}

}  // namespace
