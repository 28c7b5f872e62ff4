// The settings JSON applied to the simulation's members and to the filter configuration. A key
// counts only when present and not null (nor an empty array or object); otherwise the target
// keeps its value. Every error names the section and the key: a wrong kind raises the JSON
// library's own error, a value beyond what the key can mean std::invalid_argument; run passes
// both on.
#include <cmath>
#include <stdexcept>
#include <string>

#include "sim/frame/settings_ranges.h"
#include "sim/frame/settings_section.h"
#include "sim/frame/settings_values.h"
#include "sim/sarnex/adapter/sarnex_simulation.h"

namespace {

using json = nlohmann::json;
using sim_settings::apply;
using sim_settings::Handedness;
using sim_settings::largest_gps_time_s;
using sim_settings::largest_offset_m;
using sim_settings::read_byte_in_range;
using sim_settings::read_in_range;
using sim_settings::read_vector3_in_range;
using sim_settings::Section;

// A user accelerometer bias as large as gravity is a broken sensor, not a bias; from about
// 100 m/s² on, the navigator's levelling turns the attitude into non-numbers.
constexpr double largest_user_accel_bias_m_s2 = 10.0;
// Far beyond any gyro's measuring range.
constexpr double largest_user_gyro_bias_rad_s = 100.0;
// The navigator keeps 1.5 s of history to find the state at a GNSS measurement's time; a
// measurement must fall within it. Past about 0.15 s ahead (a negative delay) the filter loses
// every GNSS update without a word, and from about 1.3 s behind the velocity output stops.
constexpr double earliest_imu_delay_s = -0.1;
constexpr double latest_imu_delay_s = 1.0;
// A sensor whose reading is off by more than half is broken, not mis-scaled.
constexpr double largest_user_scale_factor = 0.5;
// Scale-factor errors are fractions: an uncertainty above 1 (100 %) or a random walk above 0.1
// per √s is no sensor, and either keeps the filter from ever navigating.
constexpr double largest_scale_factor_sigma = 1.0;
constexpr double largest_scale_factor_noise = 0.1;
// The vibration estimate is a running average with weight 6 × 0.02 s / the lockup time: below
// 120 ms the weight exceeds 1 and the average no longer averages (below 60 ms it grows without
// bound).
constexpr double shortest_lockup_threshold_ms = 120.0;
constexpr double longest_lockup_threshold_ms = 1e9;
// Zero means "never"; more than 1000 in the key's unit is no threshold.
constexpr double largest_zupt_threshold = 1000.0;
// An ECEF coordinate or a height beyond the GNSS orbits.
constexpr double largest_reference_coordinate_m = 1e8;
constexpr std::uint8_t geodetic_reference_frame = 2;

bool read_boolean(const json& value) { return value.get<bool>(); }

double read_gps_time(const json& v, const char* key) {
    return read_in_range(v, key, -largest_gps_time_s, largest_gps_time_s, false);
}

std::array<double, 3> read_offset(const json& v, const char* key) {
    return read_vector3_in_range(v, key, -largest_offset_m, largest_offset_m);
}

// The first nine numbers of an array, row-major, checked to be an orthonormal transform. A
// shorter array is named with what the key wants, not with the library's index error.
std::array<double, 9> read_transform(const json& v, const char* key, Handedness handedness) {
    const json& array = sim_settings::read_array(v);
    if (array.size() < 9) {
        throw std::invalid_argument(std::string("\"") + key +
                                    "\" must be an array of nine numbers (a rotation, row by row), "
                                    "got " +
                                    v.dump());
    }
    std::array<double, 9> row_major{};
    for (std::size_t i = 0; i < 9; ++i) row_major[i] = sim_settings::read_number(array.at(i));
    sim_settings::check_orthonormal(row_major, key, handedness);
    return row_major;
}

// Latitude and longitude in degrees for the geodetic frame; ECEF metres otherwise.
std::array<double, 3> read_reference_point(const json& v, const char* key, std::uint8_t frame) {
    std::array<double, 3> point = read_vector3_in_range(v, key, -largest_reference_coordinate_m,
                                                        largest_reference_coordinate_m);
    if (frame == geodetic_reference_frame) {
        read_in_range(v[0], key, -90.0, 90.0, false);
        read_in_range(v[1], key, -360.0, 360.0, false);
    }
    return point;
}

}  // namespace

void SarnexSimulation::set_simulation_settings() {
    apply_simulation_keys();
    apply_sensor_keys();
    apply_filter_keys();
    apply_coupling_and_error_state_keys();
    apply_user_sensor_keys();
}

void SarnexSimulation::apply_simulation_keys() {
    Section s(settings_, "Simulation Configuration");
    apply(s, "Start Time", [&](const json& v) { start_time = read_gps_time(v, "Start Time"); });
    apply(s, "Stop Time", [&](const json& v) { stop_time = read_gps_time(v, "Stop Time"); });
    apply(s, "GNSS Outage Enabled", [&](const json& v) { gnss_outage_enabled = read_boolean(v); });
    apply(s, "GNSS Outage Start Time",
          [&](const json& v) { gnss_outage_start = read_gps_time(v, "GNSS Outage Start Time"); });
    apply(s, "GNSS Outage Stop Time", [&](const json& v) {
        gnss_outage_duration = read_gps_time(v, "GNSS Outage Stop Time") - gnss_outage_start;
    });
}

void SarnexSimulation::apply_sensor_keys() {
    sarnex::FilterConfiguration& c = filter_config;
    Section s(settings_, "Sensor Configuration");
    auto offset = [&](const char* key, std::array<double, 3>& target) {
        apply(s, key, [&](const json& v) { target = read_offset(v, key); });
    };
    offset("GNSS Antenna 1", c.antenna_1_lever_arm);
    offset("GNSS Antenna 2", c.antenna_2_lever_arm);
    offset("Odometer Lever Arm", c.odometer_lever_arm);
    offset("Vehicle Reference Point", c.vehicle_reference_point);
    apply(s, "IMU Accel Bias", [&](const json& v) {
        user_accel_bias = read_vector3_in_range(v, "IMU Accel Bias", -largest_user_accel_bias_m_s2,
                                                largest_user_accel_bias_m_s2);
    });
    apply(s, "IMU Gyro Bias", [&](const json& v) {
        user_gyro_bias = read_vector3_in_range(v, "IMU Gyro Bias", -largest_user_gyro_bias_rad_s,
                                               largest_user_gyro_bias_rad_s);
    });
    // The vehicle axes are right-handed, so only a rotation can carry the sensor axes there.
    apply(s, "Sensor2Vehicle Sim", [&](const json& v) {
        const std::array<double, 9> row_major =
            read_transform(v, "Sensor2Vehicle Sim", Handedness::proper);
        for (std::size_t r = 0; r < 3; ++r) {
            for (std::size_t col = 0; col < 3; ++col) {
                c.sensor_to_vehicle[r + 3 * col] = row_major[3 * r + col];
            }
        }
    });
    // Applied to every recorded vector alike, a mirror is how a sensor with left-handed axes is
    // brought to right-handed ones.
    apply(s, "IMU Data Transform", [&](const json& v) {
        imu_data_transform = read_transform(v, "IMU Data Transform", Handedness::either);
    });
}

void SarnexSimulation::apply_filter_keys() {
    sarnex::FilterConfiguration& c = filter_config;
    Section s(settings_, "Quenby Filter Configuration");
    auto byte_key = [&](const char* key, std::uint8_t& target) {
        apply(s, key, [&](const json& v) { target = read_byte_in_range(v); });
    };
    auto bool_key = [&](const char* key, std::uint8_t& target) {
        apply(s, key, [&](const json& v) { target = read_boolean(v) ? 1 : 0; });
    };
    auto threshold_key = [&](const char* key, double& target) {
        apply(s, key, [&](const json& v) {
            target = read_in_range(v, key, 0.0, largest_zupt_threshold, false);
        });
    };
    byte_key("Heading Alignment Method", c.heading_alignment_method);
    byte_key("Heading Alignment Selector", c.heading_alignment_selector);
    apply(s, "Initial Heading", [&](const json& v) {
        c.initial_heading = read_in_range(v, "Initial Heading", -360.0, 360.0, false);
    });
    byte_key("ZUPT Enable", c.zupt_enabled);
    threshold_key("ZUPT Threshold", c.zupt_threshold);
    byte_key("Angular ZUPT Enable", c.angular_zupt_enabled);
    threshold_key("Angular ZUPT Threshold", c.angular_zupt_threshold);
    bool_key("Vert Gyro Enabled", c.vert_gyro_enabled);
    bool_key("Wheeled Vehicle Enable", c.wheeled_vehicle_enabled);
    byte_key("Dual Antenna Measurements Enabled", c.dual_antenna_enabled);
    byte_key("Speed Measurements Enabled", c.speed_enabled);
    byte_key("Pressure Measurements Enabled", c.pressure_enabled);
    byte_key("Magnetometer Measurements Enabled", c.magnetometer_enabled);
    apply(s, "Antenna Offset Error Tracking Enabled", [&](const json& v) {
        const std::uint8_t on = read_boolean(v) ? 1 : 0;
        for (int state = 22; state <= 27; ++state) c.state_enabled[sarnex::state_index(state)] = on;
    });
    byte_key("Adaptive Filter Level", c.adaptive_filter_level);
    apply(s, "Adaptive Filter Lockup Threshold", [&](const json& v) {
        c.adaptive_filter_lockup_threshold =
            read_in_range(v, "Adaptive Filter Lockup Threshold", shortest_lockup_threshold_ms,
                          longest_lockup_threshold_ms, false) /
            1000.0;
    });
    byte_key("Adaptive Filter Vibration Enabled", c.adaptive_vibration_enabled);
    byte_key("Relative Position Frame", c.relative_position_frame);
    apply(s, "Relative Position Coordinates", [&](const json& v) {
        c.relative_position_coordinates =
            read_reference_point(v, "Relative Position Coordinates", c.relative_position_frame);
    });
}

void SarnexSimulation::apply_coupling_and_error_state_keys() {
    sarnex::FilterConfiguration& c = filter_config;
    Section s(settings_, "Quenby Filter Configuration");
    apply(s, "GNSS Coupling Tight",
          [&](const json& v) { c.gnss_coupling_tight = read_byte_in_range(v); });
    apply(s, "GNSS Coupling Hybrid", [&](const json& v) {
        c.gnss_coupling_hybrid = read_byte_in_range(v);
        if (c.gnss_coupling_hybrid != 0) c.gnss_coupling_tight = 1;
    });
    apply(s, "GNSS Coupling Loose", [&](const json& v) {
        if (!read_boolean(v)) return;
        c.gnss_coupling_tight = 0;
        c.gnss_coupling_hybrid = 0;
    });
    // Accelerometer scale factors are error states 28 to 30, gyro scale factors 31 to 33.
    auto per_state = [&](const char* key, int first, auto read, auto& target) {
        apply(s, key, [&](const json& v) {
            const auto value = read(v, key);
            for (int state = first; state < first + 3; ++state) {
                target[sarnex::state_index(state)] = value;
            }
        });
    };
    auto tracking = [](const json& v, const char*) -> std::uint8_t {
        return read_boolean(v) ? 1 : 0;
    };
    auto sigma = [](const json& v, const char* key) {
        return read_in_range(v, key, 0.0, largest_scale_factor_sigma, true);
    };
    auto noise = [](const json& v, const char* key) {
        return read_in_range(v, key, 0.0, largest_scale_factor_noise, false);
    };
    per_state("Accel Scale Factor Error Tracking Enabled", 28, tracking, c.state_enabled);
    per_state("Gyro Scale Factor Error Tracking Enabled", 31, tracking, c.state_enabled);
    per_state("Accel Scale Factor Error Uncertainty Init", 28, sigma, c.initial_sigma);
    per_state("Gyro Scale Factor Error Uncertainty Init", 31, sigma, c.initial_sigma);
    per_state("Accel Scale Factor Error Process Noise", 28, noise, c.process_noise);
    per_state("Gyro Scale Factor Error Process Noise", 31, noise, c.process_noise);
}

void SarnexSimulation::apply_user_sensor_keys() {
    Section s(settings_, "Quenby Filter Configuration");
    apply(s, "IMU Delay", [&](const json& v) {
        imu_delay = read_in_range(v, "IMU Delay", earliest_imu_delay_s, latest_imu_delay_s, false);
    });
    // The user scale factors (per axis, vehicle axes) act on the increments as 1 + value.
    auto scale = [&](const char* key, std::array<double, 3>& target) {
        apply(s, key, [&](const json& v) {
            target = read_vector3_in_range(v, key, -largest_user_scale_factor,
                                           largest_user_scale_factor);
        });
    };
    scale("IMU Accel Scale Factor", user_accel_scale);
    scale("IMU Gyro Scale Factor", user_gyro_scale);
    auto exclusion = [&](const char* key, bool& target) {
        apply(s, key, [&](const json& v) { target = read_boolean(v); });
    };
    exclusion("Exclude RCV 1", exclude_receiver_1);
    exclusion("Exclude RCV 2", exclude_receiver_2);
    exclusion("Exclude RCV 3", exclude_receiver_3);
    exclusion("Exclude GPS", exclude_gps);
    exclusion("Exclude GLO", exclude_glonass);
    exclusion("Exclude GAL", exclude_galileo);
    exclusion("Force Autonomous", force_autonomous);
    exclusion("SBAS Disable", sbas_disable);
}
