// The plug-in as an outside loader sees it. Given a generated drive written as a recording,
// when the loader creates the simulation through the factory pair and runs it over a window of
// the drive, then the output holds the filter rows at the output times, the progress rules
// hold, and the not-yet-valid solution is marked invalid.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "sim/frame/zeb_simulation.h"
#include "tools/drivegen/drive_generator.h"
#include "tools/drivegen/scenario.h"
#include "tools/drivegen/zeb_recording_writer.h"
#include "zebdata/zeb_data.h"

namespace {

using Create = ZebSimulation* (*)();
using Destroy = void (*)(ZebSimulation*);

class Plugin : public ::testing::Test {
  protected:
    void SetUp() override {
        library = dlopen(BRANTEL_DEV_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << dlerror();
        create = reinterpret_cast<Create>(dlsym(library, "CreateSim"));
        destroy = reinterpret_cast<Destroy>(dlsym(library, "DestroySim"));
        ASSERT_NE(create, nullptr);
        ASSERT_NE(destroy, nullptr);
    }
    void TearDown() override {
        if (library != nullptr) dlclose(library);
    }

    void* library = nullptr;
    Create create = nullptr;
    Destroy destroy = nullptr;
};

TEST_F(Plugin, FactoryPairAndIdentity) {
    destroy(nullptr);
    ZebSimulation* simulation = create();
    ASSERT_NE(simulation, nullptr);
    EXPECT_EQ(simulation->sim_type(), 5);
    EXPECT_STREQ(simulation->sim_name(), "BRANTEL (brantel_dev)");
    EXPECT_TRUE(simulation->initialize());
    EXPECT_FALSE(simulation->reset());
    ZEB_Data empty;
    EXPECT_FALSE(simulation->is_data_sufficient(empty));
    destroy(simulation);
    // The filter and store internals stay inside the library.
    EXPECT_EQ(dlsym(library, "_ZN9ZEB_Data5clearEv"), nullptr);
}

std::unique_ptr<ZEB_Data> generated_drive() {
    const auto load =
        drivegen::load_scenario_file(std::string(ZEB_SCENARIO_DIR) + "/drive_60s.json");
    EXPECT_TRUE(load.ok) << load.error;
    const std::string path =
        ::testing::TempDir() + "brantel_dev_drive_" + std::to_string(::getpid()) + ".bin";
    {
        drivegen::ZebRecordingWriter writer(path);
        EXPECT_TRUE(drivegen::generate_drive(load.scenario, {&writer}));
        EXPECT_TRUE(writer.close()) << writer.error();
    }
    auto data = std::make_unique<ZEB_Data>();
    EXPECT_TRUE(data->load_binary_file(path, {}));
    std::remove(path.c_str());
    return data;
}

TEST_F(Plugin, RunsAGeneratedDriveWithTheStepProgressAndOutputRules) {
    const auto in = generated_drive();
    ZebSimulation* simulation = create();
    ASSERT_NE(simulation, nullptr);
    EXPECT_TRUE(simulation->is_data_sufficient(*in));

    const double start = 2300 * 604800.0 + 345600.0;
    nlohmann::json settings;
    settings["Simulation Configuration"]["Start Time"] = start + 2.0;
    settings["Simulation Configuration"]["Stop Time"] = start + 12.0;
    settings["Sensor Configuration"]["GNSS Antenna 1"] = {1.0, 0.0, 0.0};
    ASSERT_TRUE(simulation->init_settings(&settings));
    ASSERT_TRUE(simulation->initialize());

    auto out = std::make_unique<ZEB_Data>();
    std::vector<double> progress;
    ASSERT_TRUE(simulation->run(*in, *out, [&](double p) { progress.push_back(p); }));

    ASSERT_FALSE(progress.empty());
    for (std::size_t i = 0; i < progress.size(); ++i) {
        EXPECT_LT(progress[i], 100.0);
        if (i > 0) {
            EXPECT_GE(progress[i] - progress[i - 1], 1.0);
        }
    }

    // 1000 steps, an output every two or three steps from the first step on.
    const auto& stamps = out->filter_gps_timestamp;
    ASSERT_GT(stamps.size(), 330u);
    ASSERT_LT(stamps.size(), 502u);
    EXPECT_NEAR(stamps.time_at_index(0), start + 2.01, 1e-6);
    EXPECT_LE(stamps.time_at_index(stamps.size() - 1), start + 12.0 + 1e-6);
    for (const std::uint64_t n :
         {out->filter_status.size(), out->filter_euler_angles.size(),
          out->filter_euler_angles_uncertainty.size(), out->filter_attitude_dcm.size(),
          out->filter_accel_bias.size(), out->filter_accel_bias_uncertainty.size(),
          out->filter_gyro_bias.size(), out->filter_gyro_bias_uncertainty.size(),
          out->filter_position_llh.size(), out->filter_position_llh_uncertainty.size(),
          out->filter_velocity_ned.size(), out->filter_velocity_ned_uncertainty.size(),
          out->filter_ecef_pos.size(), out->filter_ecef_pos_uncertainty.size(),
          out->filter_ecef_vel.size(), out->filter_ecef_vel_uncertainty.size()}) {
        EXPECT_EQ(n, stamps.size());
    }
    // The vibration row waits for the first gravity-tilt update, and then stays.
    EXPECT_GT(out->filter_linear_accel.size(), 0u);
    EXPECT_LT(out->filter_linear_accel.size(), stamps.size());
    // No solution yet: every estimate row says so. The time stamp row carries the recorded GPS
    // time, and says so, once the clock is fitted (about a quarter of a second in).
    for (std::uint64_t i = 0; i < stamps.size(); ++i) {
        EXPECT_EQ(stamps.value_at_index(i)->valid_flags,
                  stamps.value_at_index(i)->week_number == 2300 ? 1 : 0)
            << i;
        EXPECT_EQ(out->filter_position_llh.value_at_index(i)->valid_flags, 0);
        EXPECT_EQ(out->filter_velocity_ned.value_at_index(i)->valid_flags, 0);
        EXPECT_EQ(out->filter_euler_angles.value_at_index(i)->valid_flags, 0);
    }
    EXPECT_EQ(stamps.value_at_index(20)->valid_flags, 1);
    const std::uint64_t last = stamps.size() - 1;
    EXPECT_EQ(stamps.value_at_index(last)->week_number, 2300);
    EXPECT_NEAR(stamps.value_at_index(last)->tow, stamps.time_at_index(last) - 2300 * 604800.0,
                0.025);
    // The input groups are copied over.
    EXPECT_EQ(out->delta_theta.size(), in->delta_theta.size());
    EXPECT_EQ(out->gnss_pos_llh[0].size(), in->gnss_pos_llh[0].size());
    destroy(simulation);
}

TEST_F(Plugin, ASettingsErrorLeavesTheRunWithAnExceptionNotACrash) {
    ZebSimulation* simulation = create();
    ASSERT_NE(simulation, nullptr);
    nlohmann::json settings;
    settings["Sensor Configuration"]["GNSS Antenna 1"] = {1.0};
    simulation->init_settings(&settings);
    simulation->initialize();
    ZEB_Data in, out;
    EXPECT_THROW(simulation->run(in, out, {}), std::exception);
    destroy(simulation);
}

}  // namespace
