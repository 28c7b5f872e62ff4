// Given drives built for one aiding update each, when simrunner replays them once with the
// update switched off and once with it on, then the update moves the solution toward the truth:
// the magnetometer the heading, pressure the height, gravity tilt the level, the angular zero
// rate the heading at rest, and the vehicle-frame velocities the position through an outage.
#include <gtest/gtest.h>

#include <cmath>

#include "scenarios/replayed_drive.h"

namespace scenario_test {
namespace {

// Runs the scenario with `key` false and then true; the rest of the filter configuration is
// `filter`. Both runs must succeed.
std::pair<ReplayedDrive, ReplayedDrive> off_and_on(const std::string& name,
                                                   const nlohmann::json& scenario,
                                                   nlohmann::json filter, const std::string& key) {
    filter[key] = false;
    ReplayedDrive off = replay(Replay{name, scenario, filter, {}});
    filter[key] = true;
    ReplayedDrive on = replay(Replay{name, scenario, filter, {}});
    EXPECT_EQ(off.exit_code, 0) << off.console_error;
    EXPECT_EQ(on.exit_code, 0) << on.console_error;
    return {std::move(off), std::move(on)};
}

TEST(MagnetometerAiding, BringsAWrongInitialHeadingToTheTruthAtRest) {
    // A field with no east component: magnetic north is true north, as "Declination Source" 1
    // (no declination) takes it.
    nlohmann::json scenario = static_drive(60.0);
    scenario["magnetometer"] = {
        {"model", "fixed"}, {"field_ned_gauss", {0.21, 0.0, 0.43}}, {"noise_gauss", 0.001}};
    const double wrong_by_deg = 10.0;
    nlohmann::json filter = {
        {"Initial Heading", scenario["start"]["heading_deg"].get<double>() + wrong_by_deg}};
    const auto [off, on] =
        off_and_on("magnetometer", scenario, filter, "Magnetometer Measurements Enabled");
    const double off_deg = worst(navigation_errors(off), 55.0, 60.0, yaw) / deg;
    const double on_deg = worst(navigation_errors(on), 55.0, 60.0, yaw) / deg;
    RecordProperty("final_heading_error_deg", std::to_string(on_deg));
    EXPECT_GT(off_deg, 0.9 * wrong_by_deg) << "without the magnetometer nothing corrects it";
    EXPECT_LT(on_deg, 1.0);

    const auto& stream = residual_stream(on.residuals, 0, 10);
    ASSERT_TRUE(stream.is_object());
    EXPECT_EQ(stream["data"]["active"].back().get<int>(), 1);
    EXPECT_EQ(residual_stream(off.residuals, 0, 10)["data"]["active"].back().get<int>(), 0);
}

TEST(PressureAiding, HoldsTheHeightWhenTheGnssFixesStop) {
    // A vertical accelerometer bias that the short aided start cannot pin down, then 45 s
    // without fixes.
    nlohmann::json scenario = drive_60s();
    scenario["imu"]["accel_bias_m_s2"][2] = 0.08;
    scenario["gnss"]["outages"] = {{{"start_s", 15.0}, {"duration_s", 45.0}}};
    const auto [off, on] =
        off_and_on("pressure", scenario, gnss_aided(), "Pressure Measurements Enabled");
    const double off_m = worst(navigation_errors(off), 15.0, 60.0, vertical);
    const double on_m = worst(navigation_errors(on), 15.0, 60.0, vertical);
    RecordProperty("height_error_m", std::to_string(on_m));
    // 0.05 hPa of barometer noise is about 0.4 m of height.
    EXPECT_GE(on_m, 0.0) << "no valid position output";
    EXPECT_LT(on_m, 1.2);
    EXPECT_GT(off_m, 3.0 * on_m);
    EXPECT_EQ(residual_stream(on.residuals, 0, 9)["data"]["active"].back().get<int>(), 1);
}

TEST(GravityTiltAiding, HoldsTheLevelAgainstAGyroBiasWhenTheFixesStop) {
    // At rest with large roll and pitch gyro biases; fixes for the first 20 s only. In full
    // navigation the update runs only when "Vert Gyro Enabled" is set.
    nlohmann::json scenario = static_drive(60.0);
    scenario["imu"]["gyro_bias_rad_s"] = {3e-4, -3e-4, 1e-5};
    scenario["gnss"]["outages"] = {{{"start_s", 20.0}, {"duration_s", 40.0}}};
    const auto [off, on] = off_and_on("tilt", scenario, gnss_aided(), "Vert Gyro Enabled");
    const auto off_errors = navigation_errors(off);
    const auto on_errors = navigation_errors(on);
    const double off_tilt = worst(off_errors, 20.0, 60.0, tilt);
    const double on_tilt = worst(on_errors, 20.0, 60.0, tilt);
    RecordProperty("tilt_error_deg", std::to_string(on_tilt / deg));
    EXPECT_LT(on_tilt, 0.7 * off_tilt);
    // A level held right keeps gravity out of the horizontal channels.
    EXPECT_LT(worst(on_errors, 20.0, 60.0, horizontal),
              0.25 * worst(off_errors, 20.0, 60.0, horizontal));
    EXPECT_EQ(residual_stream(off.residuals, 0, 11)["data"]["active"].back().get<int>(), 0);
    EXPECT_EQ(residual_stream(on.residuals, 0, 11)["data"]["active"].back().get<int>(), 1);
}

TEST(AngularZeroRateAiding, MeasuresTheRestRotationAndSlowsTheHeadingDrift) {
    // At rest with a large heading gyro bias and no GNSS aiding.
    nlohmann::json scenario = static_drive(60.0);
    const double gyro_z_bias = 5e-4;
    scenario["imu"]["gyro_bias_rad_s"][2] = gyro_z_bias;
    const nlohmann::json filter = {{"Angular ZUPT Threshold", 0.01}};
    const auto [off, on] = off_and_on("zero_rate", scenario, filter, "Angular ZUPT Enable");
    const double off_deg = worst(navigation_errors(off), 50.0, 60.0, yaw) / deg;
    const double on_deg = worst(navigation_errors(on), 50.0, 60.0, yaw) / deg;
    RecordProperty("heading_error_off_deg", std::to_string(off_deg));
    RecordProperty("heading_error_on_deg", std::to_string(on_deg));
    // Its rows carry a fixed sigma of 0.1 rad, so each epoch pulls the heading only a little.
    EXPECT_LT(on_deg, off_deg);

    // Each record's yaw row is the rotation from the epoch back over the last interval: at
    // rest, minus the z gyro's rate (bias plus the Earth's rotation about the down axis) times
    // 0.2 s. The mean over the run averages out the gyro noise.
    const auto& stream = residual_stream(on.residuals, 0, 13);
    ASSERT_TRUE(stream.is_object());
    const auto& errors = stream["data"]["measurement_errors"];
    ASSERT_GT(errors.size(), 100U);
    double sum = 0.0;
    for (const auto& row : errors) sum += row[2].get<double>();
    const double latitude = scenario["start"]["latitude_deg"].get<double>() * deg;
    const double z_rate = gyro_z_bias - 7.292115e-5 * std::sin(latitude);
    EXPECT_NEAR(sum / static_cast<double>(errors.size()), -z_rate * 0.2, 0.05 * z_rate * 0.2);
    EXPECT_EQ(stream["data"]["active"].back().get<int>(), 1);
}

TEST(VehicleFrameVelocityAiding, EachVehicleVelocityNarrowsTheDriftOfAnOutage) {
    nlohmann::json scenario = drive_60s();
    scenario["name"] = "driving through an outage";
    scenario["segments"] = moving_segments();
    scenario["segments"].push_back({{"type", "constant_speed"}, {"duration_s", 9}});
    scenario["gnss"]["outages"] = {{{"start_s", 30.0}, {"duration_s", 30.0}}};

    struct Case {
        const char* key;
        int source_id;  // of its residual stream
    };
    const Case cases[] = {{"Wheeled Vehicle Constraint Enable", 9},
                          {"Odometer Measurements Enabled", 10}};
    const ReplayedDrive plain = replay(Replay{"vehicle", scenario, gnss_aided(), {}});
    ASSERT_EQ(plain.exit_code, 0) << plain.console_error;
    const double plain_m = worst(navigation_errors(plain), 30.0, 60.0, horizontal);
    RecordProperty("drift_without_m", std::to_string(plain_m));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        nlohmann::json filter = gnss_aided();
        filter[c.key] = true;
        const ReplayedDrive run = replay(Replay{"vehicle", scenario, filter, {}});
        ASSERT_EQ(run.exit_code, 0) << run.console_error;
        const double drift_m = worst(navigation_errors(run), 30.0, 60.0, horizontal);
        RecordProperty(std::string("drift_with_") + std::to_string(c.source_id) + "_m",
                       std::to_string(drift_m));
        EXPECT_LT(drift_m, 0.75 * plain_m);
        const auto& stream = residual_stream(run.residuals, c.source_id, 12);
        ASSERT_TRUE(stream.is_object());
        EXPECT_EQ(stream["data"]["active"].back().get<int>(), 1);
        EXPECT_EQ(
            residual_stream(plain.residuals, c.source_id, 12)["data"]["active"].back().get<int>(),
            0);
    }
}

}  // namespace
}  // namespace scenario_test
