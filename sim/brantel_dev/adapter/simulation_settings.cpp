// The settings JSON applied to the adapter's run window and the filter's configured settings.
// Keys that are absent keep their targets. Every error names the section and the key: a value of
// the wrong kind raises the JSON library's error out of run, a value the filter cannot work with
// std::invalid_argument.
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <numbers>
#include <stdexcept>
#include <string>

#include "sim/brantel_dev/adapter/brantel_simulation.h"
#include "sim/frame/settings_ranges.h"
#include "sim/frame/settings_section.h"
#include "sim/frame/settings_values.h"

namespace brantel_dev {

namespace {

using json = nlohmann::json;

using sim_settings::apply;
using sim_settings::largest_gps_time_s;
using sim_settings::largest_offset_m;
using sim_settings::located;
using sim_settings::present;
using sim_settings::read_array;
using sim_settings::read_bool;
using sim_settings::read_byte_in_range;
using sim_settings::read_in_range;
using sim_settings::read_number;
using sim_settings::Section;
using sim_settings::type_error;

// An angle over one epoch, rad: 0 never updates, more than 1000 is no threshold.
constexpr double largest_angular_zupt_threshold = 1000.0;
// The gating power is 0.2 divided by this time: it must be a positive time.
constexpr double longest_lockup_threshold_ms = 1e9;
// One turn: an Euler angle beyond it is a value in the wrong unit or no angle at all.
constexpr double largest_euler_angle_rad = 2.0 * std::numbers::pi;
// A quaternion typed with two decimals passes (each rounding moves the length by up to 0.005 ×
// the element), as rotations do; one of zeros does not.
constexpr double quaternion_norm_tolerance = sim_settings::rotation_tolerance;
constexpr std::uint8_t euler_angles_format = 1;
constexpr std::uint8_t quaternion_format = 2;

// Booleans and numbers as a 32-bit integer; values beyond its range saturate.
std::int32_t read_integer(const json& v) {
    if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
    if (!v.is_number()) type_error(v, "number");
    double d = v.is_number_float() ? std::trunc(v.get<double>()) : 0.0;
    if (v.is_number_unsigned()) {
        const std::uint64_t u = v.get<std::uint64_t>();
        return u > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())
                   ? std::numeric_limits<std::int32_t>::max()
                   : static_cast<std::int32_t>(u);
    }
    if (v.is_number_integer()) d = static_cast<double>(v.get<std::int64_t>());
    if (d > std::numeric_limits<std::int32_t>::max())
        return std::numeric_limits<std::int32_t>::max();
    if (d < std::numeric_limits<std::int32_t>::min())
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(d);
}

double read_gps_time(const json& v, const char* key) {
    return read_in_range(v, key, -largest_gps_time_s, largest_gps_time_s, false);
}

double read_offset(const json& v, const char* key) {
    return read_in_range(v, key, -largest_offset_m, largest_offset_m, false);
}

void read_antenna(const json& v, const char* key, AidingFrame& frame) {
    const json& array = read_array(v);
    if (array.size() < 3) {
        throw std::invalid_argument(std::string("\"") + key +
                                    "\" needs three numbers (x, y, z in metres), got " +
                                    std::to_string(array.size()));
    }
    for (int k = 0; k < 3; ++k)
        frame.translation[k] = static_cast<float>(read_offset(array[k], key));
}

// The rotation values a frame keeps, checked for what its format makes of them: Euler angles
// within one turn, a quaternion of unit length (missing values count as 0).
void check_frame_rotation(const json& rotation, std::uint8_t format, const double (&r)[4]) {
    if (format == euler_angles_format) {
        for (std::size_t k = 0; k < rotation.size() && k < 4; ++k) {
            read_in_range(rotation[k], "Rotation", -largest_euler_angle_rad,
                          largest_euler_angle_rad, false);
        }
    } else if (format == quaternion_format) {
        const double norm = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2] + r[3] * r[3]);
        if (!(std::fabs(norm - 1.0) <= quaternion_norm_tolerance)) {
            throw std::invalid_argument("\"Rotation\" must be a unit quaternion (length 1 within " +
                                        sim_settings::bound_text(quaternion_norm_tolerance) +
                                        "), got " + rotation.dump());
        }
    }
}

// The four keys of an "Aiding Frame" object; each is checked when present, also in an object that
// lacks another (one the filter then leaves out), so a wrong kind never waits unnoticed.
struct AidingFrameKeys {
    std::int32_t id = 0;
    std::uint8_t format = 0;
    const json* translation = nullptr;
    const json* rotation = nullptr;
    double t[3] = {0, 0, 0};
    double r[4] = {0, 0, 0, 0};
    bool all_present = true;
};

AidingFrameKeys read_aiding_frame_keys(json& frame, const std::string& frame_key) {
    AidingFrameKeys keys;
    auto read = [&](const char* key, auto&& read_value) {
        json& value = frame[key];
        if (!present(value)) {
            keys.all_present = false;
            return;
        }
        located(frame_key, key, [&] { read_value(value); });
    };
    read("ID", [&](const json& v) { keys.id = read_integer(v); });
    read("Rotation Format", [&](const json& v) { keys.format = read_byte_in_range(v); });
    read("Translation", [&](const json& v) {
        keys.translation = &read_array(v);
        if (v.size() != 3) return;
        for (int k = 0; k < 3; ++k) keys.t[k] = read_offset(v[k], "Translation");
    });
    read("Rotation", [&](const json& v) {
        keys.rotation = &read_array(v);
        for (std::size_t k = 0; k < v.size() && k < 4; ++k) keys.r[k] = read_number(v[k]);
    });
    return keys;
}

// Whether the filter takes the frame, as the device build decides.
bool frame_taken(const AidingFrameKeys& keys) {
    return keys.all_present && keys.id >= 1 && keys.id <= 3 && keys.translation->size() == 3 &&
           keys.rotation->size() >= 3;
}

// One "Aiding Frame" object: stored whole into the slot its "ID" names when all four keys are
// present, the id is 1 to 3, "Translation" has three numbers and "Rotation" at least three;
// otherwise left out, as the device build does, and counted.
void apply_aiding_frame(json& value, const std::string& frame_key, FilterSettings& c,
                        std::uint32_t& left_out) {
    const AidingFrameKeys keys =
        read_aiding_frame_keys(sim_settings::read_object(value), frame_key);
    if (!frame_taken(keys)) {
        ++left_out;
        return;
    }
    AidingFrame record;
    record.id = static_cast<std::uint8_t>(keys.id);
    record.rotation_format = keys.format;
    record.error_tracking_enabled = 0;
    located(frame_key, "Rotation",
            [&] { check_frame_rotation(*keys.rotation, record.rotation_format, keys.r); });
    for (int k = 0; k < 3; ++k) record.translation[k] = static_cast<float>(keys.t[k]);
    if (record.rotation_format == euler_angles_format ||
        record.rotation_format == quaternion_format) {
        const std::size_t count = keys.rotation->size() < 4 ? keys.rotation->size() : 4;
        for (std::size_t k = 0; k < count; ++k) record.rotation[k] = static_cast<float>(keys.r[k]);
    }
    c.aiding_frames[keys.id - 1] = record;
}

void apply_sensor_section(json& settings, FilterSettings& c) {
    Section sensor(settings, "Sensor Configuration");
    apply(sensor, "GNSS Antenna 1", [&](const json& v) {
        read_antenna(v, "GNSS Antenna 1", c.aiding_frames[gnss_antenna_1_frame - 1]);
    });
    apply(sensor, "GNSS Antenna 2", [&](const json& v) {
        read_antenna(v, "GNSS Antenna 2", c.aiding_frames[gnss_antenna_2_frame - 1]);
    });
}

double read_initial_heading(const json& v) {
    return read_in_range(v, "Initial Heading", -360.0, 360.0, false);
}

// "Initial Heading" is applied only under a nonzero method, but a value that no method could
// apply is refused without one too: a heading of the wrong kind must not wait, unnoticed, for
// the day the method is switched on.
void apply_heading_keys(Section& filter, FilterSettings& c) {
    apply(filter, "Heading Alignment Selector",
          [&](const json& v) { c.heading_alignment_selector = read_byte_in_range(v); });
    apply(filter, "Initial Heading", [](const json& v) { read_initial_heading(v); });
    apply(filter, "Heading Alignment Method", [&](const json& v) {
        if (read_byte_in_range(v) == 0) {
            c.initial_heading_deg = 0;
            c.heading_alignment_method = 0;
            return;
        }
        apply(filter, "Initial Heading", [&](const json& heading) {
            c.initial_heading_deg = static_cast<float>(read_initial_heading(heading));
            c.heading_alignment_method = 1;
        });
    });
}

void apply_filter_section(json& settings, FilterSettings& c, std::uint32_t& frames_left_out) {
    Section filter(settings, "Quenby Filter Configuration");
    auto bool_key = [&](const char* key, std::uint8_t& target) {
        apply(filter, key, [&](const json& v) { target = read_bool(v); });
    };
    apply_heading_keys(filter, c);
    bool_key("Vert Gyro Enabled", c.vert_gyro_enabled);
    apply(filter, "Angular ZUPT Enable",
          [&](const json& v) { c.angular_zupt_enabled = read_byte_in_range(v) != 0 ? 1 : 0; });
    apply(filter, "Angular ZUPT Threshold", [&](const json& v) {
        c.angular_zupt_threshold =
            read_in_range(v, "Angular ZUPT Threshold", 0.0, largest_angular_zupt_threshold, false);
    });
    bool_key("Magnetometer Measurements Enabled", c.magnetometer_enabled);
    bool_key("GNSS Velocity Measurements Enabled", c.gnss_velocity_enabled);
    bool_key("GNSS Position Measurements Enabled", c.gnss_position_enabled);
    bool_key("Veh. Velocity Measurements Enabled", c.vehicle_velocity_enabled);
    bool_key("Ext. Heading Measurements Enabled", c.ext_heading_enabled);
    bool_key("Antenna Offset Error Tracking Enabled", c.antenna_offset_tracking_enabled);
    apply(filter, "Adaptive Filter Level",
          [&](const json& v) { c.adaptive_filter_level = read_byte_in_range(v); });
    apply(filter, "Adaptive Filter Lockup Threshold", [&](const json& v) {
        c.adaptive_lockup_threshold = read_in_range(v, "Adaptive Filter Lockup Threshold", 0.0,
                                                    longest_lockup_threshold_ms, true) /
                                      1000.0;
    });
    bool_key("Adaptive Filter Vibration Enabled", c.vibration_adaptation_enabled);
    // Frames 1 to 3 only: frame 4 cannot be set from the settings.
    for (int i = 1; i <= 3; ++i) {
        const std::string key = "Aiding Frame " + std::to_string(i);
        apply(filter, key.c_str(),
              [&](json& frame) { apply_aiding_frame(frame, key, c, frames_left_out); });
    }
}

}  // namespace

void BrantelSimulation::set_simulation_settings() {
    Section simulation(settings_, "Simulation Configuration");
    apply(simulation, "Start Time",
          [&](const json& v) { start_time = read_gps_time(v, "Start Time"); });
    apply(simulation, "Stop Time",
          [&](const json& v) { stop_time = read_gps_time(v, "Stop Time"); });
    apply(simulation, "GNSS Outage Enabled",
          [&](const json& v) { gnss_outage_enabled = read_bool(v); });
    apply(simulation, "GNSS Outage Start Time",
          [&](const json& v) { gnss_outage_start = read_gps_time(v, "GNSS Outage Start Time"); });
    apply(simulation, "GNSS Outage Stop Time",
          [&](const json& v) { gnss_outage_stop = read_gps_time(v, "GNSS Outage Stop Time"); });
    apply_sensor_section(settings_, nav_filter.configured);
    aiding_frames_left_out = 0;
    apply_filter_section(settings_, nav_filter.configured, aiding_frames_left_out);
}

}  // namespace brantel_dev
