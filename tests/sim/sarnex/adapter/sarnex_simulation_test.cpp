#include "sim/sarnex/adapter/sarnex_simulation.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "sarnex_fixture.h"

namespace sarnex::test {
namespace {

// A simulation that reports when each epoch runs, counted in steps of the run.
struct Cadence {
    std::vector<std::uint64_t> epoch_steps;
    std::vector<double> output_times;
};

Cadence cadence_of(double seconds) {
    ZEB_Data in = sensor_recording(1000.0, seconds + 2.0, {}, {0, 0, -0.01f});
    ZEB_Data out;
    SarnexSimulation simulation;
    prepare(simulation, span_settings(1000.0, 1000.0 + seconds));
    Cadence cadence;
    simulation.run(in, out, {});
    for (const auto& [t, stamp] : out.filter_gps_timestamp.samples)
        cadence.output_times.push_back(t);
    cadence.epoch_steps.push_back(simulation.epochs_run());
    return cadence;
}

TEST(SarnexRun, FirstEpochAtStep31ThenEvery50Steps) {
    // Given runs of N steps, when each has run, then the epochs counted are those at steps
    // 31, 81, 131, ... (the step count truncates the span over 0.01 s, so each span carries
    // half a step to land on N).
    struct Case {
        double seconds;
        std::uint64_t epochs;
    };
    for (const Case c :
         {Case{0.305, 0}, Case{0.315, 1}, Case{0.805, 1}, Case{0.815, 2}, Case{1.315, 3}}) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(cadence_of(c.seconds).epoch_steps.front(), c.epochs);
    }
}

TEST(SarnexRun, TheFilterSeesTheEpochsSpeedSigmaNotTheSensorsOwn) {
    // Given a run through one epoch, when the filter has taken its input, then the speed record
    // it echoes carries the epoch's fixed sigma of 0.2 m/s, whatever the sensor translation set.
    ZEB_Data in = sensor_recording(1000.0, 3.0, {}, {0, 0, -0.01f});
    ZEB_Data out;
    SarnexSimulation simulation;
    prepare(simulation, span_settings(1000.0, 1000.5));
    simulation.run(in, out, {});
    ASSERT_EQ(simulation.epochs_run(), 1u);
    EXPECT_EQ(simulation.measurements_for_next_epoch().aiding.speed.sigma, 0.2);
    EXPECT_NE(simulation.sensor_aiding().speed.sigma, 0.2);
}

TEST(SarnexRun, OutputsEveryTwoHundredthsOfASecond) {
    // The output comes at every second step, never at the third: 0.02, 0.04, ... 0.98 s into
    // the run.
    const Cadence cadence = cadence_of(1.005);
    ASSERT_EQ(cadence.output_times.size(), 49u);
    for (std::size_t i = 1; i < cadence.output_times.size(); ++i) {
        const double gap = cadence.output_times[i] - cadence.output_times[i - 1];
        EXPECT_NEAR(gap, 0.02, 1e-6) << i;
    }
    EXPECT_NEAR(cadence.output_times.front() - gps(1000.0), 0.02, 1e-6);
}

TEST(SarnexRun, ProgressAtWholePercentsOfTheSteps) {
    // 1e9 s and 1e9 + 2 s make N exactly 200.
    ZEB_Data in = sensor_recording(1e9 - week_start - 0.5, 4.0, {}, {});
    ZEB_Data out;
    SarnexSimulation simulation;
    nlohmann::json settings;
    settings["Simulation Configuration"]["Start Time"] = 1e9;
    settings["Simulation Configuration"]["Stop Time"] = 1e9 + 2.0;
    prepare(simulation, settings);
    std::vector<double> reported;
    simulation.run(in, out, [&](double p) { reported.push_back(p); });
    // i/N·100 is not always a whole number in doubles (58/200·100 is 28.999...), and a value
    // less than one above the last is not reported: a few whole percents are skipped.
    ASSERT_GE(reported.size(), 95u);
    ASSERT_LE(reported.size(), 99u);
    EXPECT_DOUBLE_EQ(reported[0], 1.0);  // i = 2
    EXPECT_DOUBLE_EQ(reported[1], 2.0);  // i = 4
    EXPECT_DOUBLE_EQ(reported.back(), 99.0);
    for (std::size_t i = 1; i < reported.size(); ++i) EXPECT_GE(reported[i] - reported[i - 1], 1.0);
}

TEST(SarnexRun, StopEqualToStartTakesNoStepAndKeepsTheCopiedSeries) {
    ZEB_Data in = sensor_recording(1000.0, 1.0, {}, {});
    ZEB_Data out;
    SarnexSimulation simulation;
    prepare(simulation, span_settings(1000.0, 1000.0));
    EXPECT_TRUE(simulation.run(in, out, {}));
    EXPECT_EQ(simulation.steps_taken(), 0u);
    EXPECT_EQ(out.filter_gps_timestamp.size(), 0u);
    EXPECT_EQ(out.delta_theta.size(), in.delta_theta.size());
}

TEST(SarnexRun, StopBeforeStartTakesOneStepThenStops) {
    ZEB_Data in = sensor_recording(1000.0, 1.0, {}, {});
    ZEB_Data out;
    SarnexSimulation simulation;
    prepare(simulation, span_settings(1000.0, 999.0));
    EXPECT_TRUE(simulation.run(in, out, {}));
    EXPECT_EQ(simulation.steps_taken(), 1u);
}

TEST(SarnexRun, StartsAtTheFirstStampAtOrAfterTheStartSecond) {
    // Given stamps from 999.995 on and a start of 999.2, when run, then the start is 1000.005:
    // the first stamp not earlier than ceil(start).
    ZEB_Data in = sensor_recording(999.995, 2.0, {}, {});
    ZEB_Data out;
    SarnexSimulation simulation;
    prepare(simulation, span_settings(999.2, 999.2 + 0.015));
    simulation.run(in, out, {});
    EXPECT_EQ(simulation.steps_taken(), 1u);
    EXPECT_NEAR(simulation.simulation_time() - 0.01, gps(1000.005), 1e-6);
}

TEST(SarnexRun, RecordingWithoutAStartStampIsRefusedWithAClearMessage) {
    // Given a recording that ends before the start (and one with no stamps at all), when run,
    // then the run fails naming the problem instead of stepping from an unread start time.
    struct Case {
        ZEB_Data in;
        const char* message;
    };
    std::vector<Case> cases;
    cases.push_back({sensor_recording(1000.0, 1.0, {}, {}), "no time stamp at or after the start"});
    cases.push_back({ZEB_Data{}, "no GPS time stamps"});
    for (Case& c : cases) {
        ZEB_Data out;
        SarnexSimulation simulation;
        prepare(simulation, span_settings(2000.0, 2010.0));
        try {
            simulation.run(c.in, out, {});
            ADD_FAILURE() << "run succeeded";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
        EXPECT_EQ(simulation.steps_taken(), 0u);
    }
}

TEST(SarnexRun, ImuDelayShiftsTheNavigatorClockWithoutStretchingTheStep) {
    // Given a delay of 5 ms, when one second runs, then every step still covers 0.01 s of
    // recording, the increments keep their size and the navigator's time carries the offset.
    ZEB_Data in = sensor_recording(1000.0, 3.0, {0.001f, 0, 0}, {0, 0, -0.01f});
    ZEB_Data out;
    SarnexSimulation simulation;
    nlohmann::json settings = span_settings(1000.0, 1001.0);
    settings["Quenby Filter Configuration"]["IMU Delay"] = 0.005;
    prepare(simulation, settings);
    simulation.run(in, out, {});
    EXPECT_EQ(simulation.steps_taken(), 100u);
    EXPECT_DOUBLE_EQ(simulation.data_bus()[bus_dt], 0.01);
    EXPECT_NEAR(simulation.data_bus()[bus_angle_increment], 0.001, 1e-9);
    EXPECT_NEAR(simulation.data_bus()[bus_time] - (simulation.simulation_time() - 0.01), 0.005,
                1e-6);
    EXPECT_EQ(simulation.epochs_run(), 2u);
}

TEST(SarnexRun, EndsAtTheRecordingsLastStampWhateverTheStopTime) {
    // Given a 2-s recording and a stop time a day later, when run, then the run ends once the
    // simulation time has passed the last stamp, instead of repeating the last increments.
    ZEB_Data in = sensor_recording(1000.0, 2.0, {0.001f, 0, 0}, {0, 0, -0.01f});
    ZEB_Data out;
    SarnexSimulation simulation;
    prepare(simulation, span_settings(1000.0, 1000.0 + 86400.0));
    EXPECT_TRUE(simulation.run(in, out, {}));
    EXPECT_GE(simulation.steps_taken(), 200u);
    EXPECT_LE(simulation.steps_taken(), 202u);
    EXPECT_LE(out.filter_gps_timestamp.samples.back().first, gps(1002.0) + 1e-6);
}

TEST(SarnexRun, SecondRunStartsFromTheSameState) {
    ZEB_Data in = sensor_recording(1000.0, 3.0, {0.0001f, 0, 0}, {0, 0, -0.01f});
    SarnexSimulation simulation;
    prepare(simulation, span_settings(1000.0, 1002.0));
    ZEB_Data first, second;
    simulation.run(in, first, {});
    for (auto& [t, s] : in.delta_theta.samples) (void)t, in.delta_theta.read_index = 0;
    in.delta_velocity.read_index = 0;
    simulation.run(in, second, {});
    ASSERT_EQ(first.filter_euler_angles.size(), second.filter_euler_angles.size());
    EXPECT_EQ(first.filter_euler_angles.samples.back().second,
              second.filter_euler_angles.samples.back().second);
    EXPECT_EQ(simulation.steps_taken(), 400u);  // counts across runs
}

TEST(SarnexSimulationInterface, TypeNameAndConstants) {
    SarnexSimulation simulation;
    EXPECT_EQ(static_cast<int>(simulation.sim_type()), 3);
    EXPECT_STREQ(simulation.sim_name(), "SARNEX (sarnex_1103)");
    EXPECT_FALSE(simulation.is_initialized());
    EXPECT_TRUE(simulation.initialize());
    EXPECT_TRUE(simulation.is_initialized());
    EXPECT_STREQ(simulation.sim_name(), "SARNEX (sarnex_1103)");
    EXPECT_EQ(SarnexSimulation::MIN_DA_DIFF_LEVER_ARM_CM, 25);
    EXPECT_EQ(SarnexSimulation::MAX_DA_DIFF_LEVER_ARM_CM, 500);
    EXPECT_EQ(SarnexSimulation::MIN_EPOCH_INTERVAL, 0.1);
    EXPECT_EQ(SarnexSimulation::USED, 2);
}

TEST(SarnexSimulationInterface, DataSufficiencyTruthTable) {
    auto stamp = [](ZEB_Data& d) { d.gps_timestamp.add_entry(1.0, {}); };
    auto sensor_stamp = [](ZEB_Data& d) { d.sensor_gps_timestamp.add_entry(1.0, {}); };
    auto gyro = [](ZEB_Data& d) { d.delta_theta.add_entry(1.0, {}); };
    auto scaled_gyro = [](ZEB_Data& d) { d.scaled_gyro.add_entry(1.0, {}); };
    auto accel = [](ZEB_Data& d) { d.delta_velocity.add_entry(1.0, {}); };
    auto scaled_accel = [](ZEB_Data& d) { d.scaled_accel.add_entry(1.0, {}); };
    auto llh = [](int r) { return [r](ZEB_Data& d) { d.gnss_pos_llh[r].add_entry(1.0, {}); }; };
    auto ecef = [](int r) { return [r](ZEB_Data& d) { d.gnss_pos_ecef[r].add_entry(1.0, {}); }; };
    auto vel = [](int r) { return [r](ZEB_Data& d) { d.gnss_vel_ned[r].add_entry(1.0, {}); }; };
    auto raw4 = [](int r, bool without_ephemeris = false) {
        return [r, without_ephemeris](ZEB_Data& d) {
            d.gnss_raw[r].add_entry(1.0, {});
            d.gnss_satellite_status[r].add_entry(1.0, {});
            d.gnss_clock_info_2[r].add_entry(1.0, {});
            if (!without_ephemeris) d.gnss_gps_ephemeris[r].add_entry(1.0, {});
        };
    };
    using Fill = std::function<void(ZEB_Data&)>;
    struct Case {
        const char* name;
        std::vector<Fill> fills;
        bool sufficient;
    };
    const std::vector<Case> cases = {
        {"all from receiver 0", {stamp, gyro, accel, llh(0), vel(0), raw4(0)}, true},
        {"scaled sensors, sensor stamps",
         {sensor_stamp, scaled_gyro, scaled_accel, ecef(1), vel(1), raw4(1)},
         true},
        {"items from different receivers", {stamp, gyro, accel, llh(1), vel(0), raw4(1)}, true},
        {"no time stamps", {gyro, accel, llh(0), vel(0), raw4(0)}, false},
        {"no gyro", {stamp, accel, llh(0), vel(0), raw4(0)}, false},
        {"no accel", {stamp, gyro, llh(0), vel(0), raw4(0)}, false},
        {"no position", {stamp, gyro, accel, vel(0), raw4(0)}, false},
        {"no velocity", {stamp, gyro, accel, llh(0), raw4(0)}, false},
        {"raw set incomplete", {stamp, gyro, accel, llh(0), vel(0), raw4(0, true)}, false},
        {"raw set split across receivers",
         {stamp, gyro, accel, llh(0), vel(0), raw4(0, true),
          [](ZEB_Data& d) { d.gnss_gps_ephemeris[1].add_entry(1.0, {}); }},
         false},
        {"receiver 2 does not count", {stamp, gyro, accel, llh(2), vel(2), raw4(2)}, false},
    };
    for (const Case& c : cases) {
        ZEB_Data data;
        for (const Fill& fill : c.fills) fill(data);
        SarnexSimulation simulation;
        EXPECT_EQ(simulation.is_data_sufficient(data), c.sufficient) << c.name;
    }
}

}  // namespace
}  // namespace sarnex::test
