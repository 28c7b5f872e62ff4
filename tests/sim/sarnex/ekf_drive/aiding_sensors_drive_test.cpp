// The SARNEX filter with the barometer and the odometer switched on, on the generated drive: the
// pressure-altitude bias it accumulates is the difference between the generator's atmosphere
// and the filter's standard atmosphere, and the solution stays on the truth.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "generated_drive.h"
#include "sim/sarnex/adapter/sarnex_simulation.h"
#include "sim/sarnex/ekf/pressure_model.h"

namespace aiding_sensors_drive_test {
namespace {

// The generator's barometer: an exponential atmosphere.
double generated_pressure_hPa(double height_m) { return 1013.25 * std::exp(-height_m / 8431.0); }

TEST(SarnexAidingSensorsDrive, BarometerBiasAndOdometerScaleOnAGeneratedDrive) {
    // Given the example drive with its barometer and odometer,
    ZEB_Data in;
    sarnex_drive::TruthCollector truth;
    sarnex_drive::generate("drive_60s.json", "sarnex_aiding", in, truth);
    if (::testing::Test::HasFatalFailure()) return;
    const double t0 = truth.truth.front().time.seconds();

    // when SARNEX replays it with pressure and speed measurements enabled,
    SarnexSimulation simulation;
    nlohmann::json settings;
    settings["Simulation Configuration"]["Start Time"] = std::floor(t0);
    settings["Simulation Configuration"]["Stop Time"] = std::floor(t0) + 59.0;
    settings["Quenby Filter Configuration"]["Pressure Measurements Enabled"] = 1;
    settings["Quenby Filter Configuration"]["Speed Measurements Enabled"] = 1;
    ASSERT_TRUE(simulation.init_settings(&settings));
    ASSERT_TRUE(simulation.initialize());
    ZEB_Data out;
    ASSERT_TRUE(simulation.run(in, out, {}));

    // then both measurements went in at the last epoch,
    const sarnex::NavFilterState& filter = simulation.filter_state();
    const sarnex::SensorAidingRecords& echo = simulation.measurements_for_next_epoch().aiding;
    EXPECT_EQ(echo.pressure.status & 0x03, 0x03);
    EXPECT_EQ(echo.speed.status & 0x03, 0x03);

    // the accumulated pressure-altitude bias is the gap between the two atmospheres at the
    // drive's height (the GNSS height is good to a metre),
    const double height = truth.truth.back().state.position.height_m;
    const double expected_bias =
        sarnex::standard_atmosphere_altitude_m(generated_pressure_hPa(height)) - height;
    const double bias = filter.posted_sensor_errors[35];
    // the odometer has no scale error, so the speed scale factor stays near 0,
    const double scale = filter.posted_sensor_errors[36];
    std::printf("pressure-altitude bias %.2f m (expected %.2f m), speed scale %.5f\n", bias,
                expected_bias, scale);
    EXPECT_NEAR(bias, expected_bias, 3.0);
    EXPECT_LT(std::fabs(scale), 0.01);
    // and the sigma the filter reports for the bias has come down from its initial 50 km.
    EXPECT_LT(simulation.simulation_output().filter[66], 10.0);
    EXPECT_GT(simulation.simulation_output().filter[66], 0.0);
}

}  // namespace
}  // namespace aiding_sensors_drive_test
