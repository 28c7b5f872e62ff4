/*
 * Gives tests a simulation they can drive step by step and a synthetic recording to feed it.
 * fill_recording writes sensor series into a ZEB_Data under absolute GPS seconds, run_window
 * expresses a time window on that same scale, and begin_run applies such settings and places the
 * simulation at its start time. The test then calls step itself with the input and output data.
 * Keys, time stamps and window agree because they all derive from recording_start_s.
 */
#pragma once

// The brantel_dev simulation with its protected steps, accessors and members opened for tests.

#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>

#include "sim/brantel_dev/adapter/brantel_simulation.h"

namespace brantel_dev::testing {

// The using declarations make inherited protected names public without copying state, so a test
// reads and changes the very members the simulation's own step works on.
struct TestSimulation : BrantelSimulation {
    using BrantelSimulation::get_aiding_llh_pos_sample;
    using BrantelSimulation::get_aiding_ned_vel_sample;
    using BrantelSimulation::get_external_time;
    using BrantelSimulation::get_head_sample;
    using BrantelSimulation::get_imu_sample;
    using BrantelSimulation::get_magnetometer_sample;
    using BrantelSimulation::get_pressure_sample;
    using BrantelSimulation::get_pvt_sample;
    using BrantelSimulation::get_veh_vel_sample;
    using BrantelSimulation::set_simulation_settings;
    using BrantelSimulation::step;
    using BrantelSimulation::translate_filter_output_data;

    using BrantelSimulation::current_time;
    using BrantelSimulation::gnss_outage_enabled;
    using BrantelSimulation::gnss_outage_start;
    using BrantelSimulation::gnss_outage_stop;
    using BrantelSimulation::last_heading_stamp;
    using BrantelSimulation::last_llh_position_stamp;
    using BrantelSimulation::last_output_time;
    using BrantelSimulation::last_pvt_stamp;
    using BrantelSimulation::last_vehicle_velocity_stamp;
    using BrantelSimulation::nav_filter;
    using BrantelSimulation::previous_imu_time;
    using BrantelSimulation::start_time;
    using BrantelSimulation::step_index;
    using BrantelSimulation::step_period;
    using BrantelSimulation::stop_time;

    // The settings applied as run applies them: defaults first, then the JSON.
    void apply_settings(const nlohmann::json& settings) {
        // Tests that set the clock fit by hand clear nav_filter.reset_requested after this call,
        // because a staged reset would discard their fit.
        init_settings(&settings);
        reset();
        set_simulation_settings();
    }
};

}  // namespace brantel_dev::testing

namespace brantel_dev::testing {

inline constexpr std::uint16_t recording_week = 2300;
inline constexpr double recording_start_tow = 345600.0;
// Week and time of week joined into one count of seconds: 2300 * 604800 + 345600 = 1391385600.
inline constexpr double recording_start_s = recording_week * 604800.0 + recording_start_tow;

// A device at rest recorded at 100 Hz from recording_start_s on: GPS time stamps, increments,
// pressure and magnetometer, and a 5-Hz fix of receiver 1 (valid from `fix_from_s` seconds).
inline void fill_recording(ZEB_Data& data, double seconds, double fix_from_s = 0.0) {
    // Adding 0.5 rounds to the nearest step; plain truncation would lose one where the product
    // falls just short, as 0.29 * 100.0 does.
    const int steps = static_cast<int>(seconds * 100.0 + 0.5);
    for (int k = 1; k <= steps; ++k) {
        const double key = recording_start_s + 0.01 * k;
        zeb::data_shared::GpsTimestamp stamp;
        stamp.week_number = recording_week;
        stamp.tow = recording_start_tow + 0.01 * k;
        stamp.valid_flags = 3;
        data.gps_timestamp.add_entry(key, stamp);
        zeb::data_sensor::DeltaVelocity dv;
        dv.delta_velocity = {0.0f, 0.0f, -0.01f};
        data.delta_velocity.add_entry(key, dv);
        zeb::data_sensor::DeltaTheta dth;
        dth.delta_theta = {0.0f, 0.0f, 0.0f};
        data.delta_theta.add_entry(key, dth);
        zeb::data_sensor::ScaledPressure p;
        p.scaled_pressure = 1000.0f;
        data.scaled_pressure.add_entry(key, p);
        zeb::data_sensor::ScaledMag m;
        m.scaled_mag = {0.2f, 0.0f, 0.4f};
        data.scaled_mag.add_entry(key, m);
        if (k % 20 == 0) {
            zeb::data_gnss::PosLlh fix;
            fix.latitude = 48.0;
            fix.longitude = 11.0;
            fix.ellipsoid_height = 500.0;
            fix.horizontal_accuracy = 1.0f;
            fix.vertical_accuracy = 2.0f;
            // Earlier fixes are still recorded, only with no valid flag: with fix_from_s = 1.0 the
            // entry at 0.8 s gets 0 and the one at 1.0 s gets 0x1F.
            fix.valid_flags = 0.01 * k >= fix_from_s ? 0x1F : 0;
            data.gnss_pos_llh[0].add_entry(key, fix);
            zeb::data_gnss::VelNed v;
            v.speed_accuracy = 0.1f;
            v.valid_flags = 0.01 * k >= fix_from_s ? 0x3F : 0;
            data.gnss_vel_ned[0].add_entry(key, v);
        }
    }
}

// run's preparation without its loop, so that a test can step by hand.
inline void begin_run(TestSimulation& s, const nlohmann::json& settings, ZEB_Data& out) {
    s.apply_settings(settings);
    s.step_period = 0.01;
    out.clear();
    // Rounds up to a whole second, so a start_time of 1391385600.5 begins at 1391385601.
    s.current_time = std::ceil(s.start_time);
}

inline nlohmann::json run_window(double from_s, double to_s) {
    nlohmann::json settings;
    settings["Simulation Configuration"]["Start Time"] = recording_start_s + from_s;
    settings["Simulation Configuration"]["Stop Time"] = recording_start_s + to_s;
    return settings;
}

}  // namespace brantel_dev::testing
