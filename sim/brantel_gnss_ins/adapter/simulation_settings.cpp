#include "sim/brantel_gnss_ins/adapter/simulation_settings.h"

#include <cmath>
#include <stdexcept>
#include <string>

#include "sim/brantel_gnss_ins/dual_antenna/dual_antenna_engine.h"
#include "sim/frame/settings_ranges.h"
#include "sim/frame/settings_section.h"
#include "sim/frame/settings_values.h"

namespace brantel_gnss_ins {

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
using sim_settings::read_object;
using sim_settings::Section;
using sim_settings::type_error;

constexpr std::int64_t shortest_gnss_period_ns = 10'000'000;

std::int64_t read_period_ns(const json& v, const char* key) {
    if (!v.is_number()) type_error(v, "number");
    std::int64_t period = 0;
    if (v.is_number_unsigned()) {
        const std::uint64_t u = v.get<std::uint64_t>();
        period =
            u > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(u);
    } else if (v.is_number_integer()) {
        period = v.get<std::int64_t>();
    } else {
        const double truncated = std::trunc(v.get<double>());
        // 2^63 is the first double past the 64-bit range: beyond it the period saturates and is
        // refused below as too long.
        if (!(truncated < 9223372036854775808.0)) {
            period = INT64_MAX;
        } else {
            period = truncated > 0.0 ? static_cast<std::int64_t>(truncated) : 0;
        }
    }
    // Every GNSS gate of the step divides by the period.
    if (period <= 0) {
        throw std::invalid_argument(std::string("\"") + key + "\" must be greater than 0, got " +
                                    v.dump());
    }
    // The simulation steps every 10 ms: a shorter GNSS period cannot be kept.
    if (period < shortest_gnss_period_ns) {
        throw std::invalid_argument(std::string("\"") + key + "\" must be at least " +
                                    std::to_string(shortest_gnss_period_ns) +
                                    " (one 10-ms step), got " + v.dump());
    }
    // The dual-antenna engine holds the period in 32 bits: from 2^31 on it would turn negative
    // there (and a multiple of 2^32 would become zero).
    if (period > DualAntennaEngine::max_epoch_period_ns) {
        throw std::invalid_argument(std::string("\"") + key + "\" must be at most " +
                                    std::to_string(DualAntennaEngine::max_epoch_period_ns) +
                                    ", got " + v.dump());
    }
    return period;
}

// Step times are counted in 64-bit GPS nanoseconds, which end near 9.2e9 s.
double read_gps_seconds(const json& v, const char* key) {
    const double seconds = read_number(v);
    if (!(std::fabs(seconds) < 9.2e9)) {
        throw std::invalid_argument(std::string("\"") + key +
                                    "\" is not a GPS time in seconds: " + v.dump());
    }
    return seconds;
}

// Seconds after "Start Time": no outage of a recording lasts beyond the recordable GPS time.
double read_outage_seconds(const json& v, const char* key) {
    return read_in_range(v, key, -largest_gps_time_s, largest_gps_time_s, false);
}

// Translation of an aiding frame: the first three numbers of the array.
void read_translation(const json& v, const char* key, AidingFrame& frame) {
    const json& array = read_array(v);
    if (array.size() < 3) {
        throw std::invalid_argument(std::string("\"") + key +
                                    "\" needs three numbers (x, y, z in metres), got " +
                                    std::to_string(array.size()));
    }
    auto axis = [&](std::size_t j) {
        return read_in_range(array[j], key, -largest_offset_m, largest_offset_m, false);
    };
    frame.set_translation(Navigation::Vector3(axis(0), axis(1), axis(2)));
}

// Element j of the array sets axis j; missing axes keep their value, extra elements are ignored.
void read_bias(const json& v, const char* key, double largest, Navigation::Vector3& bias) {
    const json& array = read_array(v);
    for (std::size_t j = 0; j < 3 && j < array.size(); ++j) {
        bias[j] = read_in_range(array[j], key, -largest, largest, false);
    }
}

void apply_simulation_section(json& settings, SimulationSettings& s) {
    Section section(settings, "Simulation Configuration");
    apply(section, "Enable Imu Data To Output",
          [&](const json& v) { s.enable_imu_output = read_bool(v); });
    apply(section, "Enable Gnss Data To Output",
          [&](const json& v) { s.enable_gnss_output = read_bool(v); });
    apply(section, "Enable Differential EKF Data To Output",
          [&](const json& v) { s.enable_differential_output = read_bool(v); });
    apply(section, "Start Time",
          [&](const json& v) { s.start_time = read_gps_seconds(v, "Start Time"); });
    apply(section, "Stop Time",
          [&](const json& v) { s.stop_time = read_gps_seconds(v, "Stop Time"); });
    apply(section, "Gnss Sampling Period ns",
          [&](const json& v) { s.gnss_period_ns = read_period_ns(v, "Gnss Sampling Period ns"); });
    apply(section, "Output Data Rate Hz", [&](const json& v) {
        const double rate = read_number(v);
        double period = rate > 0.0 ? 1.0 / rate : 1.0;
        // The step is 0.01 s: outputs cannot come more often than that.
        if (period < 0.01) period = 0.01;
        s.output_period = period;
    });
    apply(section, "GNSS Outage Enabled",
          [&](const json& v) { s.gnss_outage_enabled = read_bool(v); });
    apply(section, "GNSS Outage Start Time", [&](const json& v) {
        s.gnss_outage_start = read_outage_seconds(v, "GNSS Outage Start Time");
    });
    apply(section, "GNSS Outage Stop Time", [&](const json& v) {
        s.gnss_outage_stop = read_outage_seconds(v, "GNSS Outage Stop Time");
    });
}

// Frames are numbered from 1: frame 6 is GNSS antenna 1, 7 antenna 2, 9 the vehicle, 10 the
// odometer.
AidingFrame& frame(FilterSettings& f, int id) { return f.aiding_frames[id - 1]; }

void apply_sensor_frames(json& settings, FilterSettings& f) {
    Section section(settings, "Sensor Configuration");
    apply(section, "GNSS Antenna 1",
          [&](const json& v) { read_translation(v, "GNSS Antenna 1", frame(f, 6)); });
    apply(section, "GNSS Antenna 2",
          [&](const json& v) { read_translation(v, "GNSS Antenna 2", frame(f, 7)); });
    apply(section, "Vehicle Zero-Point Offset",
          [&](const json& v) { read_translation(v, "Vehicle Zero-Point Offset", frame(f, 9)); });
}

double read_initial_heading(const json& v) {
    return read_in_range(v, "Initial Heading", -360.0, 360.0, false);
}

// "Initial Heading" is applied only under a nonzero method, but a value that no method could
// apply is refused without one too: a heading of the wrong kind must not wait, unnoticed, for
// the day the method is switched on.
void apply_heading_method(Section& section, FilterSettings& f) {
    apply(section, "Initial Heading", [](const json& v) { read_initial_heading(v); });
    apply(section, "Heading Alignment Method", [&](const json& v) {
        if (read_byte_in_range(v) == 0) {
            f.initial_heading = 0.0F;
            f.initial_heading_given = 0;
            return;
        }
        apply(section, "Initial Heading", [&](const json& heading) {
            f.initial_heading = static_cast<float>(read_initial_heading(heading));
            f.initial_heading_given = 1;
        });
    });
}

// "Aiding Frame 1" and "Aiding Frame 2" are checked for their types but change no setting: the
// device build reads them without storing them, and so does this one. Each key present is
// checked, also in an object that lacks one of the four and is therefore not looked at further.
void check_aiding_frame_object(Section& section, const char* key) {
    apply(section, key, [&](json& value) {
        json& object = read_object(value);
        auto check = [&](const char* inner, auto read) {
            json& inner_value = object[inner];
            if (present(inner_value)) located(key, inner, [&] { read(inner_value); });
        };
        check("ID", [](const json& v) { read_byte_in_range(v); });
        check("Rotation Format", [](const json& v) { read_byte_in_range(v); });
        check("Translation", [](const json& v) {
            for (const json& element : read_array(v)) read_number(element);
        });
        check("Rotation", [](const json& v) {
            for (const json& element : read_array(v)) read_number(element);
        });
    });
}

void apply_filter_switches(json& settings, FilterSettings& f) {
    Section section(settings, "Quenby Filter Configuration");
    apply(section, "Heading Alignment Selector",
          [&](const json& v) { f.heading_alignment_selector = read_byte_in_range(v); });
    apply_heading_method(section, f);
    apply(section, "Vert Gyro Enabled", [&](const json& v) { f.vert_gyro_enabled = read_bool(v); });
    apply(section, "Angular ZUPT Enable",
          [&](const json& v) { f.angular_zupt_enabled = read_bool(v); });
    apply(section, "Angular ZUPT Threshold", [&](const json& v) {
        f.angular_zupt_threshold = read_in_range(v, "Angular ZUPT Threshold", 0.0, 1e3, false);
    });
    apply(section, "Wheeled Vehicle Constraint Enable",
          [&](const json& v) { f.wheeled_vehicle_constraint_enabled = read_bool(v); });
    apply(section, "Dual Antenna Measurements Enabled",
          [&](const json& v) { f.dual_antenna_enabled = read_bool(v); });
    apply(section, "Pressure Measurements Enabled",
          [&](const json& v) { f.pressure_enabled = read_bool(v); });
    apply(section, "Magnetometer Measurements Enabled",
          [&](const json& v) { f.magnetometer_enabled = read_bool(v); });
    // One switch for both GNSS velocity and tight coupling; the tight-coupling key below
    // decides when both are given.
    apply(section, "GNSS Velocity Measurements Enabled", [&](const json& v) {
        const bool on = read_bool(v);
        f.gnss_velocity_enabled = on;
        f.tight_coupling_enabled = on;
    });
    apply(section, "GNSS Position Measurements Enabled",
          [&](const json& v) { f.gnss_position_enabled = read_bool(v); });
    apply(section, "Prefer GNSS Pos ECEF",
          [&](const json& v) { f.prefer_ecef_position = read_bool(v); });
    apply(section, "Prefer GNSS Vel ECEF",
          [&](const json& v) { f.prefer_ecef_velocity = read_bool(v); });
    apply(section, "Enable Tight Coupling",
          [&](const json& v) { f.tight_coupling_enabled = read_bool(v); });
    apply(section, "Veh. Velocity Measurements Enabled",
          [&](const json& v) { f.vehicle_velocity_enabled = read_bool(v); });
    apply(section, "Ext. Heading Measurements Enabled",
          [&](const json& v) { f.external_heading_enabled = read_bool(v); });
    apply(section, "Odometer Measurements Enabled",
          [&](const json& v) { f.odometer_enabled = read_bool(v); });
    apply(section, "Antenna Offset Error Tracking Enabled", [&](const json& v) {
        const bool on = read_bool(v);
        frame(f, 6).error_tracking = on;
        frame(f, 7).error_tracking = on;
    });
    apply(section, "Wheeled Vehicle Alignment Tracking",
          [&](const json& v) { frame(f, 9).error_tracking = read_bool(v); });
    apply(section, "Odometer Alignment Tracking",
          [&](const json& v) { frame(f, 10).error_tracking = read_bool(v); });
    apply(section, "Declination Source", [&](const json& v) {
        const std::uint8_t source = read_byte_in_range(v);
        f.declination_source = (source == 2 || source == 3) ? source : 1;
    });
    apply(section, "Adaptive Filter Level",
          [&](const json& v) { f.adaptive_filter_level = read_byte_in_range(v); });
    // Given in milliseconds, kept in seconds.
    apply(section, "Adaptive Filter Lockup Threshold", [&](const json& v) {
        f.adaptive_lockup_threshold =
            read_in_range(v, "Adaptive Filter Lockup Threshold", 0.0, 1e9, false) / 1000.0;
    });
    apply(section, "Adaptive Filter Vibration Enabled",
          [&](const json& v) { f.vibration_enabled = read_bool(v); });
    apply(section, "Adaptive Filter Vibration Tau", [&](const json& v) {
        f.vibration_tau = read_in_range(v, "Adaptive Filter Vibration Tau", 0.0, 1e6, true);
    });
    apply(section, "Adaptive Filter Vibration Position Coefficient", [&](const json& v) {
        f.vibration_position_coefficient =
            read_in_range(v, "Adaptive Filter Vibration Position Coefficient", 0.0, 1e6, false);
    });
    apply(section, "Adaptive Filter Vibration Velocity Coefficient", [&](const json& v) {
        f.vibration_velocity_coefficient =
            read_in_range(v, "Adaptive Filter Vibration Velocity Coefficient", 0.0, 1e6, false);
    });
    check_aiding_frame_object(section, "Aiding Frame 1");
    check_aiding_frame_object(section, "Aiding Frame 2");
    apply(section, "Odometer Scale Factor Tracking", [&](const json& v) { read_bool(v); });
}

void apply_user_biases(json& settings, SimulationSettings& s) {
    Section section(settings, "Sensor Configuration");
    // At most 100 rad/s and 1000 m/s²: far beyond any sensor's range, far below overflow.
    apply(section, "User Gyro Bias",
          [&](const json& v) { read_bias(v, "User Gyro Bias", 100.0, s.user_gyro_bias); });
    apply(section, "User Accel Bias",
          [&](const json& v) { read_bias(v, "User Accel Bias", 1000.0, s.user_accel_bias); });
}

// A noise or uncertainty: zero or less would be left unused by the filter, more than 1000 (in
// the key's SI unit) is no sensor.
double read_noise(const json& v, const char* key) { return read_in_range(v, key, 0.0, 1e3, true); }

void apply_filter_noise(json& settings, FilterSettings& f, double (&gp_values)[4]) {
    Section section(settings, "Quenby Filter Configuration");
    apply(section, "Initial Gyro Bias Uncertainty", [&](const json& v) {
        f.initial_gyro_bias_sigma = read_noise(v, "Initial Gyro Bias Uncertainty");
    });
    apply(section, "Initial Accel Bias Uncertainty", [&](const json& v) {
        f.initial_accel_bias_sigma = read_noise(v, "Initial Accel Bias Uncertainty");
    });
    apply(section, "Velocity Random Walk",
          [&](const json& v) { f.velocity_random_walk = read_noise(v, "Velocity Random Walk"); });
    apply(section, "Position Random Walk",
          [&](const json& v) { f.position_random_walk = read_noise(v, "Position Random Walk"); });
    apply(section, "Angle Random Walk",
          [&](const json& v) { f.angle_random_walk = read_noise(v, "Angle Random Walk"); });
    apply(section, "Gyro Bias Random Walk",
          [&](const json& v) { f.gyro_bias_random_walk = read_noise(v, "Gyro Bias Random Walk"); });
    apply(section, "Accel Bias Random Walk", [&](const json& v) {
        f.accel_bias_random_walk = read_noise(v, "Accel Bias Random Walk");
    });
    const char* gp_keys[4] = {"GP Value 0", "GP Value 1", "GP Value 2", "GP Value 3"};
    for (int i = 0; i < 4; ++i) {
        apply(section, gp_keys[i], [&](const json& v) { gp_values[i] = read_number(v); });
    }
}

}  // namespace

void apply_simulation_settings(json& settings, SimulationSettings& simulation,
                               FilterSettings& filter, double (&gp_values)[4]) {
    // The filter section is read in two halves around the user biases: the device's key order,
    // which decides which keys stay applied when a later one throws.
    apply_simulation_section(settings, simulation);
    apply_sensor_frames(settings, filter);
    apply_filter_switches(settings, filter);
    apply_user_biases(settings, simulation);
    apply_filter_noise(settings, filter, gp_values);
}

}  // namespace brantel_gnss_ins
