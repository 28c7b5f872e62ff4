/*
 * Runs the drive generator in memory so that tests can inspect its records. A scenario is loaded
 * from a JSON file, can be stripped of its noise, and goes to generate, which returns the
 * collected records in one vector per kind, each in order of delivery. Loading and generating
 * report failure through non-fatal expectations, so a test carries on with whatever came back.
 */
#pragma once
// Test helper: a sink that keeps every generated record, and the scenario files of the examples.

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tools/drivegen/drive_generator.h"
#include "tools/drivegen/scenario.h"

namespace drivegen::testing {

struct CollectedDrive : DriveSink {
    std::vector<TruthRecord> truth;
    std::vector<SensorRecord> sensors;
    std::vector<GnssSolution> gnss;
    std::vector<EphemerisSet> ephemerides;
    std::vector<RawObservationEpoch> raw;

    bool on_truth(const TruthRecord& r) override {
        truth.push_back(r);
        return true;
    }
    bool on_sensor(const SensorRecord& r) override {
        sensors.push_back(r);
        return true;
    }
    bool on_gnss(const GnssSolution& g) override {
        gnss.push_back(g);
        return true;
    }
    bool on_ephemerides(const EphemerisSet& e) override {
        ephemerides.push_back(e);
        return true;
    }
    bool on_raw_observations(const RawObservationEpoch& r) override {
        raw.push_back(r);
        return true;
    }
};

// A file name in the test temporary folder that no other test process uses at the same time.
inline std::string temp_path(const std::string& name) {
    // The process id separates test processes and the counter separates calls within one: asking
    // twice for x.bin in process 812 gives drivegen_812_0_x.bin, then drivegen_812_1_x.bin.
    static int counter = 0;
    return ::testing::TempDir() + "drivegen_" + std::to_string(::getpid()) + "_" +
           std::to_string(counter++) + "_" + name;
}

inline std::string example_scenario_path(const std::string& name) {
    return std::string(ZEB_SCENARIO_DIR) + "/" + name;
}

inline Scenario load_example(const std::string& name) {
    const ScenarioLoad load = load_scenario_file(example_scenario_path(name));
    EXPECT_TRUE(load.ok) << load.error;
    return load.scenario;
}

// Works on its own copy. The noise settings in s.gnss.raw stay as loaded, so a test comparing raw
// observations sets those itself.
inline Scenario without_noise_or_errors(Scenario s) {
    s.imu = ImuErrors{};
    s.gnss.horizontal_noise_m = s.gnss.vertical_noise_m = s.gnss.velocity_noise_m_s = 0.0;
    s.magnetometer.noise_gauss = 0.0;
    s.pressure_noise_hpa = 0.0;
    s.odometer.noise_m_s = 0.0;
    return s;
}

inline CollectedDrive generate(const Scenario& s) {
    CollectedDrive drive;
    EXPECT_TRUE(generate_drive(s, {&drive}));
    return drive;
}

}  // namespace drivegen::testing
