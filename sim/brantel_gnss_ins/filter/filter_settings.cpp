/*
 * Fills a settings record with the built-in starting values, first the ten aiding frames and then
 * the filter-wide noise, prior and option fields. Only the fields named here are written. The
 * others, such as the GNSS, odometer and magnetometer enable flags, keep what the record held:
 * zero in a newly constructed one, old values in a reused one.
 */
#include "sim/brantel_gnss_ins/filter/filter_settings.h"

namespace brantel_gnss_ins {

namespace {

void set_default_aiding_frames(FilterSettings& settings) {
    for (int i = 0; i < 10; ++i) {
        AidingFrame& frame = settings.aiding_frames[i];
        // Ids start at 1, so frame id n sits at index n - 1; apply_corrections relies on this
        // order when it picks out the antennas.
        frame.id = static_cast<std::uint8_t>(i + 1);
        frame.offset_prior_sigma = 0.01;
        frame.rotation_prior_sigma = 0.04;
        frame.offset_random_walk = 0.0003;
        frame.rotation_random_walk = 0.00001;
        // Bounds each axis of the tracked offset to between -0.25 and 0.25 when corrections are
        // applied.
        frame.offset_limit = 0.25;
        frame.frame_sigma_b = 0.1;
        // Frame error tracking is opt-in per frame through the settings JSON.
        frame.error_tracking = 0;
    }
}

}  // namespace

void set_default_parameters(FilterSettings& settings) {
    set_default_aiding_frames(settings);
    settings.levelling_enabled = 1;
    settings.angle_random_walk = 0.0001;
    settings.gyro_bias_random_walk = 0.0000003;
    settings.position_random_walk = 0.03;
    settings.velocity_random_walk = 0.01;
    settings.accel_bias_random_walk = 0.000003;
    settings.initial_position_sigma = 10.0;
    settings.initial_velocity_sigma = 1.0;
    settings.initial_attitude_sigma = 0.017;
    // The limits in apply_corrections are ten times this sigma for the accelerometer bias and
    // fifty times the next one for the gyro bias.
    settings.initial_accel_bias_sigma = 0.05;
    settings.initial_gyro_bias_sigma = 0.0002;
    settings.reserved_sigma_a = 0.1;
    settings.reserved_sigma_b = 0.01;
    settings.vibration_process_noise = 1;
    settings.use_conditioned_sample = 0;
    settings.imu_rate = 100.0;
    settings.mean_window_rate = 25.0;
    settings.spread_window_rate = 25.0;
    settings.vibration_tau = 4.0;
    settings.vibration_velocity_coefficient = 0.02;
    settings.vibration_position_coefficient = 1.0;
    settings.configured_attitude = AttitudeEstimate{};
    settings.configured_attitude.valid = false;
    settings.tilt_sigma_rate = 0.25;
    settings.reserved_double_a = 0.1;
    settings.vehicle_constraint_sigma_a = 0.01;
    settings.vehicle_constraint_sigma_b = 0.01;
    settings.vehicle_constraint_sigma_c = 0.0001;
    // Prior and random walk are set although odometer_enabled is not touched here.
    settings.odometer_scale_prior_sigma = 0.05;
    settings.odometer_scale_random_walk = 0.00001;
    settings.tight_coupling_enabled = 1;
    settings.reserved_double_c = 0.05;
    settings.reserved_double_d = 0.05;
    settings.course_speed_threshold = 2.0;
    settings.reserved_byte_j = 1;
    settings.reserved_double_e = 0.001;
    settings.reserved_double_f = 0.000001;
    settings.reserved_double_g = 0.1;
    settings.initial_clock_drift_sigma = 0.0000001;
    settings.clock_drift_random_walk = 0.000000004;
    settings.dual_antenna_enabled = 1;
    // Below 3, so update_reference_position falls back on the GNSS rings rather than the external
    // ones.
    settings.aiding_source_mode = 1;
    settings.declination_source = 1;
    settings.initial_pressure_bias_sigma = 0.1;
    settings.pressure_bias_random_walk = 0.001;
    settings.adaptive_filter_level = 2;
    settings.adaptive_lockup_threshold = 15.0;
}

}  // namespace brantel_gnss_ins
