#pragma once

#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>

#include "sim/sarnex/adapter/sarnex_simulation.h"
#include "zebdata/zeb_data.h"

namespace sarnex::test {

constexpr std::uint16_t week = 2300;
constexpr double week_start = week * 604800.0;

// GPS time of a time of week in the fixture's week.
inline double gps(double tow) { return week_start + tow; }

// A 100-Hz sensor recording: GPS time stamps and constant angle and velocity increments.
inline ZEB_Data sensor_recording(double first_tow, double seconds, zeb::Vector3f delta_theta,
                                 zeb::Vector3f delta_velocity_g_s) {
    ZEB_Data data;
    const int count = static_cast<int>(std::lround(seconds * 100.0));
    for (int i = 0; i <= count; ++i) {
        const double tow = first_tow + 0.01 * i;
        zeb::data_shared::GpsTimestamp stamp;
        stamp.tow = tow;
        stamp.week_number = week;
        stamp.valid_flags = 3;
        data.gps_timestamp.add_entry(gps(tow), stamp);
        zeb::data_sensor::DeltaTheta dtheta;
        dtheta.delta_theta = delta_theta;
        data.delta_theta.add_entry(gps(tow), dtheta);
        zeb::data_sensor::DeltaVelocity dv;
        dv.delta_velocity = delta_velocity_g_s;
        data.delta_velocity.add_entry(gps(tow), dv);
    }
    return data;
}

inline nlohmann::json span_settings(double start_tow, double stop_tow) {
    nlohmann::json settings;
    settings["Simulation Configuration"]["Start Time"] = gps(start_tow);
    settings["Simulation Configuration"]["Stop Time"] = gps(stop_tow);
    return settings;
}

// A simulation given settings and initialised, as a loader does before run.
inline void prepare(SarnexSimulation& simulation, const nlohmann::json& settings) {
    simulation.init_settings(&settings);
    simulation.initialize();
}

}  // namespace sarnex::test
