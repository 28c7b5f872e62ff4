// Both SARNEX builds run by the plug-in loader program on a generated 90-s drive with raw
// observations: GNSS-aided through the GNSS engine's pseudorange and range-rate rows the solution
// stays within the GNSS noise and the injected IMU biases are recovered within the reported
// uncertainty; a 30-s outage drifts and recovers once the rows return.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>

#include "tests/sim/sarnex/plugin/sarnex_drive_run.h"

namespace sarnex_drive {
namespace {

void print(const std::string& what, const drivecompare::DriveErrors& errors) {
    std::printf("%s: %zu outputs, %zu with raw GNSS ranges\n%s", what.c_str(), errors.outputs,
                errors.tightly_coupled, drivecompare::describe(errors).c_str());
}

// The drive replayed by a build with the antennas' lever arms, once for the program: two cases
// judge that same run when the program runs whole.
DriveRun aided_run(const std::string& build, const drivegen::Scenario& scenario) {
    static std::map<std::string, DriveRun> runs;
    if (const auto before = runs.find(build); before != runs.end()) return before->second;
    DriveRun run = run_through_simload(build, scenario, lever_arm_settings(scenario));
    if (run.ok) runs.emplace(build, run);
    return run;
}

class SarnexGnssDrive : public ::testing::TestWithParam<std::string> {};

TEST_P(SarnexGnssDrive, TightlyCoupledSolutionStaysWithinTheGnssNoise) {
    // Given the 90-s drive (pseudoranges 0.3 m, Doppler 0.05 Hz, receiver solutions 0.5 m),
    const drivegen::Scenario scenario = example("sarnex_drive_90s.json");
    // when the build replays it with the antennas' lever arms,
    const DriveRun run = aided_run(GetParam(), scenario);
    ASSERT_TRUE(run.ok);
    // then, from the first turn on, nearly every output has the engine's raw ranges in use
    const drivecompare::DriveErrors e =
        drivecompare::compare_with_truth(run.out, run.truth, {25.0, 90.0});
    print(GetParam() + " aided", e);
    EXPECT_GT(e.outputs, 2000u);
    EXPECT_GT(e.tightly_coupled, e.outputs * 9 / 10);
    // and position, velocity and attitude stay within the GNSS noise.
    EXPECT_EQ(e.horizontal_m.count, e.outputs);
    EXPECT_LT(e.horizontal_m.rms, 0.5);
    EXPECT_LT(e.horizontal_m.max, 1.0);
    EXPECT_LT(e.vertical_m.max, 1.0);
    EXPECT_LT(e.velocity_m_s.rms, 0.05);
    EXPECT_LT(e.velocity_m_s.max, 0.15);
    EXPECT_LT(e.tilt_deg.max, 0.2);
    EXPECT_LT(e.yaw_deg.max, 1.0);
}

TEST_P(SarnexGnssDrive, ThirtySecondOutageDriftsAndRecovers) {
    // Given the same drive with the simulation's GNSS outage from 30 s to 60 s,
    const drivegen::Scenario scenario = example("sarnex_drive_90s.json");
    nlohmann::json settings = lever_arm_settings(scenario);
    const double start_s = scenario.start.gps_week * 604800.0 +
                           static_cast<double>(scenario.start.time_of_week_ms) * 1e-3;
    settings["Simulation Configuration"]["GNSS Outage Enabled"] = true;
    settings["Simulation Configuration"]["GNSS Outage Start Time"] = start_s + 30.0;
    settings["Simulation Configuration"]["GNSS Outage Stop Time"] = start_s + 60.0;
    // when the build replays it,
    const DriveRun run = run_through_simload(GetParam(), scenario, settings);
    ASSERT_TRUE(run.ok);
    const auto before = drivecompare::compare_with_truth(run.out, run.truth, {25.0, 30.0});
    const auto during = drivecompare::compare_with_truth(run.out, run.truth, {31.0, 60.0});
    const auto after = drivecompare::compare_with_truth(run.out, run.truth, {70.0, 90.0});
    print(GetParam() + " before the outage", before);
    print(GetParam() + " during the outage", during);
    print(GetParam() + " after the outage", after);
    // then no GNSS row goes in during the outage and the navigator coasts on the IMU: the
    // position drifts away from the aided level but stays that of a coasting navigator,
    EXPECT_EQ(during.tightly_coupled, 0u);
    EXPECT_EQ(during.horizontal_m.count, during.outputs);
    EXPECT_GT(during.horizontal_m.max, 3.0 * before.horizontal_m.max);
    EXPECT_LT(during.horizontal_m.max, 30.0);
    // and once the rows return the solution is back within the GNSS noise.
    EXPECT_GT(after.tightly_coupled, after.outputs * 9 / 10);
    EXPECT_LT(after.horizontal_m.max, 1.0);
    EXPECT_LT(after.vertical_m.max, 1.0);
    EXPECT_LT(after.velocity_m_s.max, 0.15);
}

TEST_P(SarnexGnssDrive, InjectedImuBiasesAreRecoveredWithinThreeOfTheReportedSigmas) {
    // Given the drive with its small IMU biases (inside the filter's start uncertainty),
    const drivegen::Scenario scenario = example("sarnex_drive_90s.json");
    // when the build replays it,
    const DriveRun run = aided_run(GetParam(), scenario);
    ASSERT_TRUE(run.ok);
    ASSERT_FALSE(run.out.filter_accel_bias.samples.empty());
    ASSERT_FALSE(run.out.filter_gyro_bias.samples.empty());
    ASSERT_FALSE(run.out.filter_accel_bias_uncertainty.samples.empty());
    ASSERT_FALSE(run.out.filter_gyro_bias_uncertainty.samples.empty());
    const auto& accel = run.out.filter_accel_bias.samples.back().second.bias;
    const auto& gyro = run.out.filter_gyro_bias.samples.back().second.bias;
    const auto& accel_sigma = run.out.filter_accel_bias_uncertainty.samples.back().second;
    const auto& gyro_sigma = run.out.filter_gyro_bias_uncertainty.samples.back().second;
    const drivegen::ImuErrors& imu = scenario.imu;
    const double injected[6] = {imu.accel_bias_m_s2.x, imu.accel_bias_m_s2.y,
                                imu.accel_bias_m_s2.z, imu.gyro_bias_rad_s.x,
                                imu.gyro_bias_rad_s.y, imu.gyro_bias_rad_s.z};
    // then the last reported bias of every axis lies within three reported sigmas of the truth,
    for (int i = 0; i < 6; ++i) {
        const std::size_t axis = static_cast<std::size_t>(i % 3);
        const double estimate = i < 3 ? accel[axis] : gyro[axis];
        const double sigma = i < 3 ? accel_sigma.bias_uncert[axis] : gyro_sigma.bias_uncert[axis];
        std::printf("%s %s %c: estimate %10.3e  injected %10.3e  sigma %9.2e\n",
                    GetParam().c_str(), i < 3 ? "accel" : "gyro ", "xyz"[axis], estimate,
                    injected[i], sigma);
        EXPECT_GT(sigma, 0.0) << "bias " << i;
        EXPECT_LT(std::fabs(estimate - injected[i]), 3.0 * sigma) << "bias " << i;
    }
    // and the turns make the observable ones (vertical accelerometer, level gyros) shrink well
    // below their start uncertainty of 0.001 m/s² and 1e-4 rad/s.
    EXPECT_LT(accel_sigma.bias_uncert[2], 0.5e-3);
    EXPECT_LT(gyro_sigma.bias_uncert[0], 0.5e-4);
    EXPECT_LT(gyro_sigma.bias_uncert[1], 0.5e-4);
}

INSTANTIATE_TEST_SUITE_P(Builds, SarnexGnssDrive, ::testing::Values("sarnex_1103", "sarnex_1102"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace sarnex_drive
