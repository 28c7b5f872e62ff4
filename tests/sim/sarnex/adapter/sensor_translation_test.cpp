/*
 * Checks how raw sensor samples become inertial increments and aiding records. A test fills a
 * recording with GPS stamps 0.01 s apart, adds the sensor samples it needs and passes it to
 * translate_once, which runs a new simulation over one step and hands back the data bus and the
 * aiding records. Sensor samples usually come in pairs around the step, because a series yields a
 * sample only when a later one follows. The last two tests call transpose3 and time_at directly,
 * without a run.
 */
#include <gtest/gtest.h>

#include "sarnex_fixture.h"
#include "sim/sarnex/adapter/transpose3.h"

namespace sarnex::test {
namespace {

using json = nlohmann::json;

// One step of the translation at the recording's first stamp plus 0.05 s.
struct Translated {
    InertialDataBus bus;
    SensorAidingRecords aiding;
};

Translated translate_once(ZEB_Data in, const json& settings) {
    SarnexSimulation simulation;
    json with_span = settings;
    // The span is written into a copy of the settings, so other keys the test gave in the same
    // section stay in place.
    with_span["Simulation Configuration"]["Start Time"] = gps(1000.0);
    with_span["Simulation Configuration"]["Stop Time"] = gps(1000.015);  // one step
    prepare(simulation, with_span);
    ZEB_Data out;
    simulation.run(in, out, {});
    return {simulation.data_bus(), simulation.sensor_aiding()};
}

ZEB_Data stamps_only(double seconds) {
    ZEB_Data data;
    // Both ends count: 1.0 s gives 101 stamps, from 1000.00 to 1001.00. Computing each stamp from
    // i keeps rounding errors from adding up.
    for (int i = 0; i <= static_cast<int>(seconds * 100); ++i) {
        zeb::data_shared::GpsTimestamp s;
        s.tow = 1000.0 + 0.01 * i;
        s.week_number = week;
        data.gps_timestamp.add_entry(gps(s.tow), s);
    }
    return data;
}

TEST(SarnexSensorTranslation, ScaledGyroOfOneRadianPerSecondGivesOneHundredthPerStep) {
    ZEB_Data in = stamps_only(1.0);
    zeb::data_sensor::ScaledGyro gyro;
    gyro.scaled_gyro = {0, 0, 1.0f};
    in.scaled_gyro.add_entry(gps(1000.0), gyro);
    in.scaled_gyro.add_entry(gps(1000.5), gyro);
    const Translated t = translate_once(std::move(in), json::object());
    // A rate is multiplied by the step: 1.0 rad/s over 0.01 s gives 0.01 rad, at offset 2 for the
    // z axis.
    EXPECT_DOUBLE_EQ(t.bus[bus_angle_increment + 2], 0.01);
    EXPECT_EQ(t.bus[bus_angle_increment], 0.0);
}

TEST(SarnexSensorTranslation, DeltaThetaWinsOverScaledGyro) {
    ZEB_Data in = stamps_only(1.0);
    zeb::data_sensor::ScaledGyro gyro;
    gyro.scaled_gyro = {5.0f, 5.0f, 5.0f};
    zeb::data_sensor::DeltaTheta delta;
    delta.delta_theta = {0.002f, 0, 0};
    // Both series get the same times, so only the priority between them can decide the result. The
    // gyro alone would give 5.0 * 0.01 = 0.05 on each axis.
    for (double tow : {1000.0, 1000.5}) {
        in.scaled_gyro.add_entry(gps(tow), gyro);
        in.delta_theta.add_entry(gps(tow), delta);
    }
    const Translated t = translate_once(std::move(in), json::object());
    // A delta angle is already an increment and is not multiplied by the step. The expected value
    // is widened from float because 0.002f and the double 0.002 differ by more than the comparison
    // allows.
    EXPECT_DOUBLE_EQ(t.bus[bus_angle_increment], static_cast<double>(0.002f));
    EXPECT_EQ(t.bus[bus_angle_increment + 1], 0.0);
}

TEST(SarnexSensorTranslation, OneGDownGivesTheStandardGravityIncrement) {
    ZEB_Data in = stamps_only(1.0);
    zeb::data_sensor::ScaledAccel accel;
    accel.scaled_accel = {0, 0, -1.0f};
    in.scaled_accel.add_entry(gps(1000.0), accel);
    in.scaled_accel.add_entry(gps(1000.5), accel);
    const Translated t = translate_once(std::move(in), json::object());
    // The accelerometer sample is in g: -1 * 9.80665 m/s² * 0.01 s = -0.0980665 m/s.
    EXPECT_DOUBLE_EQ(t.bus[bus_velocity_increment + 2], -0.0980665);
    EXPECT_DOUBLE_EQ(t.bus[bus_dt], 0.01);
}

TEST(SarnexSensorTranslation, DataTransformComesBeforeSensorToVehicle) {
    // M swaps x and y, S turns x into z: S·(M·(1,0,0)) = S·(0,1,0) = (0,1,0), while the other
    // order would give M·S·(1,0,0) = M·(0,0,1) = (0,0,1).
    ZEB_Data in = stamps_only(1.0);
    zeb::data_sensor::ScaledGyro gyro;
    gyro.scaled_gyro = {1.0f, 0, 0};
    in.scaled_gyro.add_entry(gps(1000.0), gyro);
    in.scaled_gyro.add_entry(gps(1000.5), gyro);
    json settings;
    // This matrix has determinant -1, which is allowed for the data transform but refused for the
    // sensor to vehicle matrix below.
    settings["Sensor Configuration"]["IMU Data Transform"] = {0, 1, 0, 1, 0, 0, 0, 0, 1};
    settings["Sensor Configuration"]["Sensor2Vehicle Sim"] = {0, 0, -1, 0, 1, 0, 1, 0, 0};
    const Translated t = translate_once(std::move(in), settings);
    EXPECT_DOUBLE_EQ(t.bus[bus_angle_increment], 0.0);
    EXPECT_DOUBLE_EQ(t.bus[bus_angle_increment + 1], 0.01);
    EXPECT_DOUBLE_EQ(t.bus[bus_angle_increment + 2], 0.0);
}

TEST(SarnexSensorTranslation, UserBiasAndScaleFactorsActOnTheVehicleIncrements) {
    ZEB_Data in = stamps_only(1.0);
    zeb::data_sensor::ScaledGyro gyro;
    gyro.scaled_gyro = {1.0f, 1.0f, 1.0f};
    zeb::data_sensor::ScaledAccel accel;
    accel.scaled_accel = {0, 0, -1.0f};
    for (double tow : {1000.0, 1000.5}) {
        in.scaled_gyro.add_entry(gps(tow), gyro);
        in.scaled_accel.add_entry(gps(tow), accel);
    }
    json settings;
    settings["Sensor Configuration"]["IMU Gyro Bias"] = {0.5, 0, 0};
    settings["Sensor Configuration"]["IMU Accel Bias"] = {0, 0, 0.1};
    settings["Quenby Filter Configuration"]["IMU Gyro Scale Factor"] = {0, 0.1, 0};
    settings["Quenby Filter Configuration"]["IMU Accel Scale Factor"] = {0, 0, 0.01};
    const Translated t = translate_once(std::move(in), settings);
    // The increment is scaled first, then bias times step is subtracted, so the bias itself is not
    // scaled. On x, 0.01 - 0.005 = 0.005 rad. The accel bias is in m/s², not g: on z, 1.01 *
    // -0.0980665 - 0.001 = -0.100047165 m/s.
    EXPECT_NEAR(t.bus[bus_angle_increment], 0.01 - 0.01 * 0.5, 1e-15);
    EXPECT_NEAR(t.bus[bus_angle_increment + 1], 1.1 * 0.01, 1e-15);
    EXPECT_NEAR(t.bus[bus_velocity_increment + 2], 1.01 * -0.0980665 - 0.01 * 0.1, 1e-15);
}

TEST(SarnexSensorTranslation, AidingRecordsFromMagnetometerPressureAndOdometer) {
    ZEB_Data in = stamps_only(1.0);
    zeb::data_sensor::ScaledMag mag;
    mag.scaled_mag = {0.2f, -0.1f, 0.4f};
    zeb::data_sensor::ScaledPressure pressure;
    pressure.scaled_pressure = 1013.25f;
    zeb::data_sensor::OdometerData odometer;
    odometer.speed = 12.5f;
    odometer.uncertainty = 0.3f;
    odometer.valid_flags = 1;
    // The first sample lies just before the step and is the one reported. The second only serves
    // as the later sample that lets the first be found.
    for (double tow : {999.99, 1000.5}) {
        in.scaled_mag.add_entry(gps(tow), mag);
        in.scaled_pressure.add_entry(gps(tow), pressure);
        in.odometer_data.add_entry(gps(tow), odometer);
    }
    const Translated t = translate_once(std::move(in), json::object());
    EXPECT_EQ(t.aiding.magnetometer.valid, 1);
    // The record carries the sample's own time, not the time of the step.
    EXPECT_DOUBLE_EQ(t.aiding.magnetometer.time, gps(999.99));
    EXPECT_DOUBLE_EQ(t.aiding.magnetometer.field[2], static_cast<double>(0.4f));
    EXPECT_EQ(t.aiding.magnetometer.sigma, (std::array<double, 3>{0.01, 0.01, 0.01}));
    EXPECT_EQ(t.aiding.pressure.valid, 1);
    EXPECT_DOUBLE_EQ(t.aiding.pressure.pressure_hPa, 1013.25);
    EXPECT_EQ(t.aiding.pressure.sigma, 1.0);
    EXPECT_EQ(t.aiding.speed.valid, 1);
    EXPECT_DOUBLE_EQ(t.aiding.speed.speed_mps, 12.5);
}

TEST(SarnexSensorTranslation, SeriesWithoutALaterSampleKeepsIncrementsAndZeroesItsRecord) {
    // The last sample of a series is never "found": no later sample exists.
    ZEB_Data in = stamps_only(1.0);
    zeb::data_sensor::ScaledMag mag;
    mag.scaled_mag = {1, 1, 1};
    // Same place before the step as in the test above, but with no second sample after it.
    in.scaled_mag.add_entry(gps(999.99), mag);
    const Translated t = translate_once(std::move(in), json::object());
    EXPECT_EQ(t.aiding.magnetometer.valid, 0);
    EXPECT_EQ(t.aiding.magnetometer.time, 0.0);
}

TEST(SarnexSensorTranslation, Transpose3) {
    const double in[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    double out[9];
    // Element 3 * row + column moves to 3 * column + row, so the 2 at index 1 ends up at index 3.
    transpose3(in, out);
    EXPECT_EQ(std::vector<double>(out, out + 9), (std::vector<double>{1, 4, 7, 2, 5, 8, 3, 6, 9}));
}

TEST(SarnexSensorTranslation, TimeAtReadsGpsStampsThenSensorStamps) {
    ZEB_Data data;
    zeb::data_sensor::GpsTimestamp sensor_stamp;
    sensor_stamp.week_number = 10;
    sensor_stamp.tow = 5.5;
    data.sensor_gps_timestamp.add_entry(10 * 604800.0 + 5.5, sensor_stamp);
    double t = -1.0;
    // The GPS stamp series is empty here, so the time comes from the sensor stamps: 10 weeks of
    // 604800 s plus 5.5 s is 6048005.5.
    EXPECT_TRUE(SarnexSimulation::time_at(data, 0, t));
    EXPECT_EQ(t, 10 * 604800.0 + 5.5);
    t = -1.0;
    // Index 1 is past the only stamp. The call reports this by its result and leaves t untouched,
    // which the -1.0 set beforehand makes visible.
    EXPECT_FALSE(SarnexSimulation::time_at(data, 1, t));
    EXPECT_EQ(t, -1.0);
}

}  // namespace
}  // namespace sarnex::test
