// The settings JSON applied to the adapter's run window and the filter's configured settings.
// Keys that are absent keep their targets; a value of the wrong kind raises the JSON library's
// type error out of run, and values the filter cannot work with raise std::invalid_argument
// naming the key.
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "sim/brantel_dev/adapter/brantel_simulation.h"
#include "sim/frame/settings_values.h"

namespace brantel_dev {

namespace {

using json = nlohmann::json;

using sim_settings::present;
using sim_settings::read_array;
using sim_settings::read_bool;
using sim_settings::read_byte;
using sim_settings::read_number;
using sim_settings::type_error;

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

void read_antenna(const json& v, const char* key, AidingFrame& frame) {
    const json& array = read_array(v);
    if (array.size() < 3) {
        throw std::invalid_argument(std::string("\"") + key +
                                    "\" needs three numbers (x, y, z in metres), got " +
                                    std::to_string(array.size()));
    }
    for (int k = 0; k < 3; ++k) frame.translation[k] = static_cast<float>(read_number(array[k]));
}

template <class Apply>
void apply(json& section, const char* key, Apply&& apply_value) {
    json& value = section[key];
    if (present(value)) apply_value(value);
}

}  // namespace

void BrantelSimulation::set_simulation_settings() {
    json& settings = settings_;
    FilterSettings& c = nav_filter.configured;

    json& simulation = settings["Simulation Configuration"];
    apply(simulation, "Start Time", [&](const json& v) { start_time = read_number(v); });
    apply(simulation, "Stop Time", [&](const json& v) { stop_time = read_number(v); });
    apply(simulation, "GNSS Outage Enabled",
          [&](const json& v) { gnss_outage_enabled = read_bool(v); });
    apply(simulation, "GNSS Outage Start Time",
          [&](const json& v) { gnss_outage_start = read_number(v); });
    apply(simulation, "GNSS Outage Stop Time",
          [&](const json& v) { gnss_outage_stop = read_number(v); });

    json& sensor = settings["Sensor Configuration"];
    apply(sensor, "GNSS Antenna 1", [&](const json& v) {
        read_antenna(v, "GNSS Antenna 1", c.aiding_frames[gnss_antenna_1_frame - 1]);
    });
    apply(sensor, "GNSS Antenna 2", [&](const json& v) {
        read_antenna(v, "GNSS Antenna 2", c.aiding_frames[gnss_antenna_2_frame - 1]);
    });

    json& filter = settings["Quenby Filter Configuration"];
    apply(filter, "Heading Alignment Selector",
          [&](const json& v) { c.heading_alignment_selector = read_byte(v); });
    apply(filter, "Heading Alignment Method", [&](const json& v) {
        if (read_byte(v) == 0) {
            c.initial_heading_deg = 0;
            c.heading_alignment_method = 0;
            return;
        }
        apply(filter, "Initial Heading", [&](const json& heading) {
            c.initial_heading_deg = static_cast<float>(read_number(heading));
            c.heading_alignment_method = 1;
        });
    });
    apply(filter, "Vert Gyro Enabled", [&](const json& v) { c.vert_gyro_enabled = read_bool(v); });
    apply(filter, "Angular ZUPT Enable",
          [&](const json& v) { c.angular_zupt_enabled = read_byte(v) != 0 ? 1 : 0; });
    apply(filter, "Angular ZUPT Threshold",
          [&](const json& v) { c.angular_zupt_threshold = read_number(v); });
    apply(filter, "Magnetometer Measurements Enabled",
          [&](const json& v) { c.magnetometer_enabled = read_bool(v); });
    apply(filter, "GNSS Velocity Measurements Enabled",
          [&](const json& v) { c.gnss_velocity_enabled = read_bool(v); });
    apply(filter, "GNSS Position Measurements Enabled",
          [&](const json& v) { c.gnss_position_enabled = read_bool(v); });
    apply(filter, "Veh. Velocity Measurements Enabled",
          [&](const json& v) { c.vehicle_velocity_enabled = read_bool(v); });
    apply(filter, "Ext. Heading Measurements Enabled",
          [&](const json& v) { c.ext_heading_enabled = read_bool(v); });
    apply(filter, "Antenna Offset Error Tracking Enabled",
          [&](const json& v) { c.antenna_offset_tracking_enabled = read_bool(v); });
    apply(filter, "Adaptive Filter Level",
          [&](const json& v) { c.adaptive_filter_level = read_byte(v); });
    apply(filter, "Adaptive Filter Lockup Threshold", [&](const json& v) {
        const double ms = read_number(v);
        // The gating power is 0.2 divided by this time: it must be a positive time.
        if (!(ms > 0)) {
            throw std::invalid_argument(
                "\"Adaptive Filter Lockup Threshold\" must be greater than 0 ms, got " + v.dump());
        }
        c.adaptive_lockup_threshold = ms / 1000.0;
    });
    apply(filter, "Adaptive Filter Vibration Enabled",
          [&](const json& v) { c.vibration_adaptation_enabled = read_bool(v); });

    for (int i = 1; i <= 3; ++i) {
        const std::string key = "Aiding Frame " + std::to_string(i);
        json& frame = filter[key];
        if (!present(frame)) continue;
        // Reading a key of a frame that is not an object is the JSON library's type error.
        json& id_value = frame["ID"];
        json& format_value = frame["Rotation Format"];
        json& translation_value = frame["Translation"];
        json& rotation_value = frame["Rotation"];
        if (!present(id_value) || !present(format_value) || !present(translation_value) ||
            !present(rotation_value)) {
            continue;
        }
        const std::int32_t id = read_integer(id_value);
        const std::int32_t format = read_integer(format_value);
        const json& translation = read_array(translation_value);
        const json& rotation = read_array(rotation_value);
        double t[3] = {0, 0, 0};
        if (translation.size() == 3) {
            for (int k = 0; k < 3; ++k) t[k] = read_number(translation[k]);
        }
        double r[4] = {0, 0, 0, 0};
        const std::size_t rotation_count = rotation.size() < 4 ? rotation.size() : 4;
        for (std::size_t k = 0; k < rotation_count; ++k) r[k] = read_number(rotation[k]);
        if (id < 1 || id > 3 || translation.size() != 3 || rotation.size() < 3) continue;

        AidingFrame record;
        record.id = static_cast<std::uint8_t>(id);
        record.rotation_format = static_cast<std::uint8_t>(format & 0xFF);
        record.error_tracking_enabled = 0;
        for (int k = 0; k < 3; ++k) record.translation[k] = static_cast<float>(t[k]);
        if (record.rotation_format == 1 || record.rotation_format == 2) {
            for (std::size_t k = 0; k < rotation_count; ++k)
                record.rotation[k] = static_cast<float>(r[k]);
        }
        c.aiding_frames[id - 1] = record;
    }
}

}  // namespace brantel_dev
