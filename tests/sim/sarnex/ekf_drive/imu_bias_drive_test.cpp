// The SARNEX filter on the generated 90-s drive with small IMU biases, tightly coupled to the
// GNSS engine's rows: the bias totals it reaches lie within three of its own standard
// deviations of the biases laid over the recording, and the turns make the observable ones
// shrink well below their initial uncertainty.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "sim/sarnex/adapter/sarnex_simulation.h"
#include "sim/sarnex/ekf/error_state.h"
#include "tools/drivegen/drive_generator.h"
#include "tools/drivegen/scenario.h"
#include "tools/drivegen/zeb_recording_writer.h"
#include "zebdata/zeb_data.h"

namespace {

// Standard deviation of an error state: the norm of its column of the factor S (P = SᵀS).
double sigma_of(const sarnex::NavFilterState& filter, int state) {
    double p = 0.0;
    for (std::size_t r = 1; r <= sarnex::kStates; ++r) {
        const double s = filter.S[sarnex::sm(r, static_cast<std::size_t>(state))];
        p += s * s;
    }
    return std::sqrt(p);
}

TEST(SarnexImuBiasDrive, InjectedBiasesRecoveredWithinThreeSigma) {
    // Given the 90-s drive with its IMU biases,
    const drivegen::ScenarioLoad load =
        drivegen::load_scenario_file(std::string(ZEB_SCENARIO_DIR) + "/sarnex_drive_90s.json");
    ASSERT_TRUE(load.ok) << load.error;
    const drivegen::Scenario& scenario = load.scenario;
    const std::filesystem::path path = std::filesystem::path(::testing::TempDir()) /
                                       ("sarnex_bias_" + std::to_string(::getpid()) + ".bin");
    {
        drivegen::ZebRecordingWriter writer(path.string());
        std::string error;
        ASSERT_TRUE(drivegen::generate_drive(scenario, {&writer}, &error)) << error;
        ASSERT_TRUE(writer.close()) << writer.error();
    }
    ZEB_Data in;
    ASSERT_TRUE(in.load_binary_file(path.string(), {}));
    std::filesystem::remove(path);

    // when SARNEX replays it with the antennas' lever arms,
    auto simulation = std::make_unique<SarnexSimulation>();
    const double t0 = scenario.start.gps_week * 604800.0 +
                      static_cast<double>(scenario.start.time_of_week_ms) * 1e-3;
    nlohmann::json settings;
    settings["Simulation Configuration"]["Start Time"] = t0;
    settings["Simulation Configuration"]["Stop Time"] = t0 + 89.0;
    for (int a = 0; a < 2; ++a) {
        const drivegen::Vec3& l = scenario.gnss.antennas[static_cast<std::size_t>(a)].lever_arm_m;
        settings["Sensor Configuration"][a == 0 ? "GNSS Antenna 1" : "GNSS Antenna 2"] = {l.x, l.y,
                                                                                          l.z};
    }
    ASSERT_TRUE(simulation->init_settings(&settings));
    ASSERT_TRUE(simulation->initialize());
    ZEB_Data out;
    ASSERT_TRUE(simulation->run(in, out, {}));

    // then each bias total is within 3σ of the injected bias,
    const sarnex::NavFilterState& filter = simulation->filter_state();
    const auto& navigator = simulation->simulation_output().navigator;
    const drivegen::ImuErrors& imu = scenario.imu;
    const std::array<double, 6> injected = {imu.accel_bias_m_s2.x, imu.accel_bias_m_s2.y,
                                            imu.accel_bias_m_s2.z, imu.gyro_bias_rad_s.x,
                                            imu.gyro_bias_rad_s.y, imu.gyro_bias_rad_s.z};
    std::array<double, 6> sigma{};
    for (int i = 0; i < 6; ++i) {
        const std::size_t k = static_cast<std::size_t>(i);
        sigma[k] = sigma_of(filter, sarnex::ES_ACCEL_BIAS + i);
        const double estimate = navigator[32 + k];
        std::printf("%s %c: estimate %10.3e  injected %10.3e  sigma %9.2e  (%.1f sigma)\n",
                    i < 3 ? "accel" : "gyro ", "xyz"[i % 3], estimate, injected[k], sigma[k],
                    std::fabs(estimate - injected[k]) / sigma[k]);
        EXPECT_LT(std::fabs(estimate - injected[k]), 3.0 * sigma[k]) << "bias " << i;
    }
    // and the vertical accelerometer bias and the level gyro biases are observed: their
    // uncertainty has fallen well below the initial 0.001 m/s² and 1e-4 rad/s.
    const auto& initial = simulation->filter_configuration().initial_sigma;
    EXPECT_LT(sigma[2], 0.5 * initial[sarnex::state_index(sarnex::ES_ACCEL_BIAS + 2)]);
    EXPECT_LT(sigma[3], 0.5 * initial[sarnex::state_index(sarnex::ES_GYRO_BIAS)]);
    EXPECT_LT(sigma[4], 0.5 * initial[sarnex::state_index(sarnex::ES_GYRO_BIAS + 1)]);
}

}  // namespace
