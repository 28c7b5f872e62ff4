// The settings JSON applied to the simulation's members and to the filter configuration. A key
// counts only when present and not null (nor an empty array or object); otherwise the target
// keeps its value. Wrong kinds raise the JSON library's own errors, naming the section and key,
// which run passes on.
#include <cmath>
#include <string>

#include "sim/frame/settings_values.h"
#include "sim/sarnex/adapter/sarnex_simulation.h"

namespace {

using json = nlohmann::json;
using sim_settings::present;
using sim_settings::read_number;

// A boolean or a number, as an unsigned byte (a fraction is cut toward zero). Values outside
// 0..255 are refused instead of keeping only their low byte.
std::uint8_t read_byte(const json& value) {
    if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
    const double number = std::trunc(read_number(value));
    if (!(number >= 0.0 && number <= 255.0)) {
        throw json::out_of_range::create(
            406, "must be within 0..255, but is " + value.dump(),
            &value);
    }
    return static_cast<std::uint8_t>(number);
}

bool read_boolean(const json& value) { return value.get<bool>(); }

// The first n numbers of an array; a shorter array is refused (array index out of range).
template <std::size_t N>
std::array<double, N> read_vector(const json& value) {
    if (!value.is_array()) {
        throw json::type_error::create(
            302, std::string("type must be array, but is ") + value.type_name(), &value);
    }
    std::array<double, N> out{};
    for (std::size_t i = 0; i < N; ++i) out[i] = read_number(value.at(i));
    return out;
}

// The text of a library error without its "[json.exception...] " lead.
std::string error_text(const json::exception& e) {
    const std::string what = e.what();
    const auto lead = what.find("] ");
    return lead == std::string::npos ? what : what.substr(lead + 2);
}

}  // namespace

void SarnexSimulation::set_simulation_settings() {
    std::string place;
    try {
        apply_simulation_settings(place);
    } catch (const json::type_error& e) {
        throw json::type_error::create(e.id, place + error_text(e), nullptr);
    } catch (const json::out_of_range& e) {
        throw json::out_of_range::create(e.id, place + error_text(e), nullptr);
    }
}

void SarnexSimulation::apply_simulation_settings(std::string& place) {
    json& settings = settings_;
    auto key = [&](const char* section, const char* name) -> json& {
        place = std::string("\"") + section + "\": \"" + name + "\": ";
        return settings[section][name];
    };
    sarnex::FilterConfiguration& c = filter_config;

    const char* simulation = "Simulation Configuration";
    if (json& v = key(simulation, "Start Time"); present(v)) start_time = read_number(v);
    if (json& v = key(simulation, "Stop Time"); present(v)) stop_time = read_number(v);
    if (json& v = key(simulation, "GNSS Outage Enabled"); present(v)) {
        gnss_outage_enabled = read_boolean(v);
    }
    if (json& v = key(simulation, "GNSS Outage Start Time"); present(v)) {
        gnss_outage_start = read_number(v);
    }
    if (json& v = key(simulation, "GNSS Outage Stop Time"); present(v)) {
        gnss_outage_duration = read_number(v) - gnss_outage_start;
    }

    const char* sensor = "Sensor Configuration";
    if (json& v = key(sensor, "GNSS Antenna 1"); present(v))
        c.antenna_1_lever_arm = read_vector<3>(v);
    if (json& v = key(sensor, "GNSS Antenna 2"); present(v))
        c.antenna_2_lever_arm = read_vector<3>(v);
    if (json& v = key(sensor, "Odometer Lever Arm"); present(v)) {
        c.odometer_lever_arm = read_vector<3>(v);
    }
    if (json& v = key(sensor, "Vehicle Reference Point"); present(v)) {
        c.vehicle_reference_point = read_vector<3>(v);
    }
    if (json& v = key(sensor, "IMU Accel Bias"); present(v)) user_accel_bias = read_vector<3>(v);
    if (json& v = key(sensor, "IMU Gyro Bias"); present(v)) user_gyro_bias = read_vector<3>(v);
    if (json& v = key(sensor, "Sensor2Vehicle Sim"); present(v)) {
        const std::array<double, 9> row_major = read_vector<9>(v);
        for (std::size_t r = 0; r < 3; ++r) {
            for (std::size_t col = 0; col < 3; ++col) {
                c.sensor_to_vehicle[r + 3 * col] = row_major[3 * r + col];
            }
        }
    }
    if (json& v = key(sensor, "IMU Data Transform"); present(v)) {
        imu_data_transform = read_vector<9>(v);
    }

    const char* filter = "Quenby Filter Configuration";
    auto byte_key = [&](const char* name, std::uint8_t& target) {
        if (json& v = key(filter, name); present(v)) target = read_byte(v);
    };
    auto bool_key = [&](const char* name, std::uint8_t& target) {
        if (json& v = key(filter, name); present(v)) target = read_boolean(v) ? 1 : 0;
    };
    auto number_key = [&](const char* name, double& target) {
        if (json& v = key(filter, name); present(v)) target = read_number(v);
    };
    auto set_states = [&](auto& per_state, int first, int last, auto value) {
        for (int s = first; s <= last; ++s) per_state[sarnex::state_index(s)] = value;
    };

    byte_key("Heading Alignment Method", c.heading_alignment_method);
    byte_key("Heading Alignment Selector", c.heading_alignment_selector);
    number_key("Initial Heading", c.initial_heading);
    byte_key("ZUPT Enable", c.zupt_enabled);
    number_key("ZUPT Threshold", c.zupt_threshold);
    byte_key("Angular ZUPT Enable", c.angular_zupt_enabled);
    number_key("Angular ZUPT Threshold", c.angular_zupt_threshold);
    bool_key("Vert Gyro Enabled", c.vert_gyro_enabled);
    bool_key("Wheeled Vehicle Enable", c.wheeled_vehicle_enabled);
    byte_key("Dual Antenna Measurements Enabled", c.dual_antenna_enabled);
    byte_key("Speed Measurements Enabled", c.speed_enabled);
    byte_key("Pressure Measurements Enabled", c.pressure_enabled);
    byte_key("Magnetometer Measurements Enabled", c.magnetometer_enabled);
    if (json& v = key(filter, "Antenna Offset Error Tracking Enabled"); present(v)) {
        set_states(c.state_enabled, 22, 27, static_cast<std::uint8_t>(read_boolean(v) ? 1 : 0));
    }
    byte_key("Adaptive Filter Level", c.adaptive_filter_level);
    if (json& v = key(filter, "Adaptive Filter Lockup Threshold"); present(v)) {
        c.adaptive_filter_lockup_threshold = read_number(v) / 1000.0;
    }
    byte_key("Adaptive Filter Vibration Enabled", c.adaptive_vibration_enabled);
    byte_key("Relative Position Frame", c.relative_position_frame);
    if (json& v = key(filter, "Relative Position Coordinates"); present(v)) {
        c.relative_position_coordinates = read_vector<3>(v);
    }
    byte_key("GNSS Coupling Tight", c.gnss_coupling_tight);
    byte_key("GNSS Coupling Hybrid", c.gnss_coupling_hybrid);
    if (c.gnss_coupling_hybrid != 0 && present(key(filter, "GNSS Coupling Hybrid"))) {
        c.gnss_coupling_tight = 1;
    }
    if (json& v = key(filter, "GNSS Coupling Loose"); present(v) && read_boolean(v)) {
        c.gnss_coupling_tight = 0;
        c.gnss_coupling_hybrid = 0;
    }
    if (json& v = key(filter, "Accel Scale Factor Error Tracking Enabled"); present(v)) {
        set_states(c.state_enabled, 28, 30, static_cast<std::uint8_t>(read_boolean(v) ? 1 : 0));
    }
    if (json& v = key(filter, "Gyro Scale Factor Error Tracking Enabled"); present(v)) {
        set_states(c.state_enabled, 31, 33, static_cast<std::uint8_t>(read_boolean(v) ? 1 : 0));
    }
    if (json& v = key(filter, "Accel Scale Factor Error Uncertainty Init"); present(v)) {
        set_states(c.initial_sigma, 28, 30, read_number(v));
    }
    if (json& v = key(filter, "Gyro Scale Factor Error Uncertainty Init"); present(v)) {
        set_states(c.initial_sigma, 31, 33, read_number(v));
    }
    if (json& v = key(filter, "Accel Scale Factor Error Process Noise"); present(v)) {
        set_states(c.process_noise, 28, 30, read_number(v));
    }
    if (json& v = key(filter, "Gyro Scale Factor Error Process Noise"); present(v)) {
        set_states(c.process_noise, 31, 33, read_number(v));
    }
    number_key("IMU Delay", imu_delay);
    // The user scale factors (per axis, vehicle axes) act on the increments as 1 + value.
    if (json& v = key(filter, "IMU Accel Scale Factor"); present(v)) {
        user_accel_scale = read_vector<3>(v);
    }
    if (json& v = key(filter, "IMU Gyro Scale Factor"); present(v)) {
        user_gyro_scale = read_vector<3>(v);
    }
    auto exclusion = [&](const char* name, bool& target) {
        if (json& v = key(filter, name); present(v)) target = read_boolean(v);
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
