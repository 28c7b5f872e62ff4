// The 60-s example drive, generated, written as a recording, read back and replayed through
// sarnex_1103 loaded as an outside loader loads it. The navigator levels, takes its heading from
// the receiver's velocity and navigates with the filter's loose GNSS updates: its attitude
// follows the truth.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <numbers>
#include <string>
#include <vector>

#include "sim/frame/zeb_simulation.h"
#include "tools/drivegen/drive_generator.h"
#include "tools/drivegen/scenario.h"
#include "tools/drivegen/zeb_recording_writer.h"
#include "zebdata/zeb_data.h"

namespace {

constexpr double deg = std::numbers::pi / 180.0;

struct TruthCollector : drivegen::DriveSink {
    std::vector<drivegen::TruthRecord> truth;
    bool on_truth(const drivegen::TruthRecord& r) override {
        truth.push_back(r);
        return true;
    }
};

struct Euler {
    double roll, pitch, yaw;
};

Euler euler_of(const drivegen::Mat3& c) {
    return {std::atan2(c.m[2][1], c.m[2][2]), -std::asin(c.m[2][0]),
            std::atan2(c.m[1][0], c.m[0][0])};
}

double wrap(double angle) { return std::remainder(angle, 2.0 * std::numbers::pi); }

TEST(SarnexDriveReplay, Sarnex1103RunsTheExampleDriveAndHoldsItsAttitude) {
    // Given the example drive as a recording,
    const drivegen::ScenarioLoad load =
        drivegen::load_scenario_file(std::string(ZEB_SCENARIO_DIR) + "/drive_60s.json");
    ASSERT_TRUE(load.ok) << load.error;
    const std::filesystem::path path = std::filesystem::path(::testing::TempDir()) /
                                       ("sarnex_drive_" + std::to_string(::getpid()) + ".bin");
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

    // when sarnex_1103 replays it through its factory pair,
    void* library = dlopen(SARNEX_1103_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto create = reinterpret_cast<ZebSimulation* (*)()>(dlsym(library, "CreateSim"));
    auto destroy = reinterpret_cast<void (*)(ZebSimulation*)>(dlsym(library, "DestroySim"));
    ZebSimulation* simulation = create();
    nlohmann::json settings;
    settings["Simulation Configuration"]["Start Time"] = std::floor(t0);
    settings["Simulation Configuration"]["Stop Time"] = std::floor(t0) + 59.0;
    ASSERT_TRUE(simulation->init_settings(&settings));
    ASSERT_TRUE(simulation->initialize());
    ZEB_Data out;
    ASSERT_TRUE(simulation->run(in, out, {}));
    destroy(simulation);
    dlclose(library);

    // then it writes its filter set at its output rate beside the recorded series,
    EXPECT_GT(out.filter_euler_angles.size(), 1900u);
    EXPECT_EQ(out.filter_status.size(), out.filter_euler_angles.size());
    EXPECT_EQ(out.delta_theta.size(), in.delta_theta.size());
    EXPECT_EQ(out.gnss_pos_llh[0].size(), in.gnss_pos_llh[0].size());

    // and, once levelled, its attitude follows the truth.
    double levelled_at = -1.0;
    double worst_tilt = 0.0, worst_yaw = 0.0;
    for (const auto& [t, angles] : out.filter_euler_angles.samples) {
        if (angles.valid_flags == 0) continue;
        const auto k = static_cast<std::size_t>(std::lround((t - t0) / 0.01));
        ASSERT_LT(k, truth.truth.size());
        const Euler true_angles = euler_of(truth.truth[k].state.body_to_ned);
        if (levelled_at < 0.0) {
            levelled_at = t - t0;
        }
        worst_tilt = std::max({worst_tilt, std::fabs(wrap(angles.roll - true_angles.roll)),
                               std::fabs(wrap(angles.pitch - true_angles.pitch))});
        // The heading comes from the GNSS velocity once the vehicle moves: checked from then on.
        if (t - t0 > 15.0) {
            worst_yaw = std::max(worst_yaw, std::fabs(wrap(angles.yaw - true_angles.yaw)));
        }
    }
    EXPECT_GT(levelled_at, 1.5);
    EXPECT_LT(levelled_at, 2.5);
    EXPECT_LT(worst_tilt, 0.5 * deg);
    // Loose position and velocity see the heading only through the accelerations of the drive.
    EXPECT_LT(worst_yaw, 5.0 * deg);
    // With the receiver's fix the navigator navigates, so positions become valid.
    std::size_t valid_positions = 0;
    for (const auto& [t, llh] : out.filter_position_llh.samples)
        valid_positions += llh.valid_flags != 0;
    EXPECT_GT(valid_positions, 1000u);
    RecordProperty("worst_tilt_deg", std::to_string(worst_tilt / deg));
    RecordProperty("worst_yaw_deg", std::to_string(worst_yaw / deg));
}

}  // namespace
