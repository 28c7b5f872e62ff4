#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>

#include "sim/brantel_gnss_ins/filter/filter_settings.h"
#include "sim/navigation/matrix.h"

namespace brantel_gnss_ins {

// The adapter's own settings: what the "Simulation Configuration" section and the user biases
// of "Sensor Configuration" set. They keep their values across runs; a key absent from a later
// run's settings leaves what an earlier run set.
struct SimulationSettings {
    bool enable_imu_output = true;
    bool enable_gnss_output = true;
    bool enable_differential_output = false;
    double start_time = 0.0;  // GPS s
    double stop_time = 0.0;   // GPS s
    std::int64_t gnss_period_ns = 200'000'000;
    double output_period = 0.0;  // s; initialize sets 0.2
    bool gnss_outage_enabled = false;
    double gnss_outage_start = 0.0;       // s after start_time
    double gnss_outage_stop = 0.0;        // s after start_time
    Navigation::Vector3 user_gyro_bias;   // rad/s, subtracted from every IMU sample
    Navigation::Vector3 user_accel_bias;  // m/s²
};

// Applies the settings JSON of one run: the adapter's members and the filter's active
// settings, key by key in the device's order. A key is applied only when present and neither
// null nor an empty object or array. A value of the wrong JSON type throws the JSON library's
// type error (keys read before it stay applied), an 8-bit key beyond 0..255 its range error 406;
// a value that would make the run meaningless (a GNSS period of zero or less, an antenna offset
// of fewer than three numbers) throws std::invalid_argument. Every error names the section and
// the key. A key read only under a condition ("Initial Heading", the keys of an aiding frame
// object) is checked whenever it is present. Reading inserts null entries for absent keys.
void apply_simulation_settings(nlohmann::json& settings, SimulationSettings& simulation,
                               FilterSettings& filter, double (&gp_values)[4]);

}  // namespace brantel_gnss_ins
