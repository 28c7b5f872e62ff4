#pragma once
// Test helper: a sink that keeps every generated record, and the scenario files of the examples.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tools/drivegen/drive_generator.h"
#include "tools/drivegen/scenario.h"

namespace drivegen::testing {

struct CollectedDrive : DriveSink {
  std::vector<TruthRecord> truth;
  std::vector<SensorRecord> sensors;
  std::vector<GnssSolution> gnss;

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
};

inline std::string example_scenario_path(const std::string& name) {
  return std::string(ZEB_SCENARIO_DIR) + "/" + name;
}

inline Scenario load_example(const std::string& name) {
  const ScenarioLoad load = load_scenario_file(example_scenario_path(name));
  EXPECT_TRUE(load.ok) << load.error;
  return load.scenario;
}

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
