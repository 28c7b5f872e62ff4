/*
 * Replaces whole groups of series in one ZEB_Data with those of another, as four flags ask.
 * Control enters at copy_groups, which calls one local helper per chosen group; each helper is a
 * flat list of copy_series calls that clear the target series and add the source's entries again
 * in stored order. No series stands in two groups, so the order of the helpers has no effect. A
 * series takes part only when it is listed by name here, since nothing walks the store by itself.
 */
#include "sim/frame/copy_groups.h"

namespace {

// Replacement goes by series, not by time: three entries copied over a target of five leave three,
// and a source series without entries leaves its target empty. Nothing is merged, thinned or
// aligned between the series.
void copy_sensor(const ZEB_Data& in, ZEB_Data& out) {
    // Both stamp series travel together because sample_interval_stats measures gps_timestamp and
    // turns to sensor_gps_timestamp only when the first has no samples; with one of them left out,
    // the copy could be judged by other stamps than its source.
    copy_series(in.gps_timestamp, out.gps_timestamp);
    copy_series(in.sensor_gps_timestamp, out.sensor_gps_timestamp);
    copy_series(in.scaled_accel, out.scaled_accel);
    copy_series(in.scaled_gyro, out.scaled_gyro);
    copy_series(in.scaled_mag, out.scaled_mag);
    copy_series(in.scaled_pressure, out.scaled_pressure);
    copy_series(in.delta_theta, out.delta_theta);
    copy_series(in.delta_velocity, out.delta_velocity);
    copy_series(in.odometer_data, out.odometer_data);
}

void copy_gnss(const ZEB_Data& in, ZEB_Data& out) {
    // The same index is used on both sides, so a receiver keeps its slot. A receiver that the
    // source has no data for still has its target slots cleared, so no earlier entries survive
    // there.
    for (int r = 0; r < kGnssReceiverCount; ++r) {
        copy_series(in.gnss_gps_timestamp[r], out.gnss_gps_timestamp[r]);
        copy_series(in.gnss_gps_time[r], out.gnss_gps_time[r]);
        copy_series(in.gnss_pos_llh[r], out.gnss_pos_llh[r]);
        copy_series(in.gnss_vel_ned[r], out.gnss_vel_ned[r]);
        copy_series(in.gnss_pos_ecef[r], out.gnss_pos_ecef[r]);
        copy_series(in.gnss_vel_ecef[r], out.gnss_vel_ecef[r]);
        copy_series(in.gnss_dop[r], out.gnss_dop[r]);
        copy_series(in.gnss_utc_time[r], out.gnss_utc_time[r]);
        copy_series(in.gnss_clock_info[r], out.gnss_clock_info[r]);
        copy_series(in.gnss_fix_info[r], out.gnss_fix_info[r]);
        copy_series(in.gnss_hw_status[r], out.gnss_hw_status[r]);
        copy_series(in.gnss_clock_info_2[r], out.gnss_clock_info_2[r]);
        copy_series(in.gnss_gps_leap_seconds[r], out.gnss_gps_leap_seconds[r]);
        copy_series(in.gnss_satellite_status[r], out.gnss_satellite_status[r]);
        copy_series(in.gnss_raw[r], out.gnss_raw[r]);
        copy_series(in.gnss_gps_ephemeris[r], out.gnss_gps_ephemeris[r]);
        copy_series(in.gnss_galileo_ephemeris[r], out.gnss_galileo_ephemeris[r]);
        copy_series(in.gnss_glo_ephemeris[r], out.gnss_glo_ephemeris[r]);
        copy_series(in.gnss_gps_iono_corr[r], out.gnss_gps_iono_corr[r]);
        copy_series(in.gnss_galileo_iono_corr[r], out.gnss_galileo_iono_corr[r]);
        copy_series(in.gnss_sbas_info[r], out.gnss_sbas_info[r]);
        copy_series(in.gnss_sbas_correction[r], out.gnss_sbas_correction[r]);
    }
    // These two exist once per store rather than per receiver; inside the loop they would be
    // copied again for each receiver to the same result.
    copy_series(in.rtk_corrections_status, out.rtk_corrections_status);
    copy_series(in.base_station_info, out.base_station_info);
}

// An estimate and its uncertainty are separate series with nothing tying them together, so a new
// estimate needs a line for each, or the output would hold values without their spread.
void copy_filter(const ZEB_Data& in, ZEB_Data& out) {
    copy_series(in.filter_gps_timestamp, out.filter_gps_timestamp);
    copy_series(in.filter_timestamp, out.filter_timestamp);
    copy_series(in.filter_position_llh, out.filter_position_llh);
    copy_series(in.filter_velocity_ned, out.filter_velocity_ned);
    // The three attitude forms are copied as they stand and none is computed from another: a
    // recording that holds only the quaternion gives an output with only the quaternion.
    copy_series(in.filter_attitude_quaternion, out.filter_attitude_quaternion);
    copy_series(in.filter_attitude_dcm, out.filter_attitude_dcm);
    copy_series(in.filter_euler_angles, out.filter_euler_angles);
    copy_series(in.filter_gyro_bias, out.filter_gyro_bias);
    copy_series(in.filter_accel_bias, out.filter_accel_bias);
    copy_series(in.filter_position_llh_uncertainty, out.filter_position_llh_uncertainty);
    copy_series(in.filter_velocity_ned_uncertainty, out.filter_velocity_ned_uncertainty);
    copy_series(in.filter_euler_angles_uncertainty, out.filter_euler_angles_uncertainty);
    copy_series(in.filter_gyro_bias_uncertainty, out.filter_gyro_bias_uncertainty);
    copy_series(in.filter_accel_bias_uncertainty, out.filter_accel_bias_uncertainty);
    copy_series(in.filter_status, out.filter_status);
    copy_series(in.filter_linear_accel, out.filter_linear_accel);
    copy_series(in.filter_gravity_vector, out.filter_gravity_vector);
    copy_series(in.filter_comp_accel, out.filter_comp_accel);
    copy_series(in.filter_comp_angular_rate, out.filter_comp_angular_rate);
    copy_series(in.filter_quaternion_attitude_uncertainty,
                out.filter_quaternion_attitude_uncertainty);
    copy_series(in.filter_wgs84_gravity_mag, out.filter_wgs84_gravity_mag);
    copy_series(in.filter_heading_update_state, out.filter_heading_update_state);
    copy_series(in.filter_magnetic_model, out.filter_magnetic_model);
    copy_series(in.filter_accel_scale_factor, out.filter_accel_scale_factor);
    copy_series(in.filter_accel_scale_factor_uncertainty,
                out.filter_accel_scale_factor_uncertainty);
    copy_series(in.filter_gyro_scale_factor, out.filter_gyro_scale_factor);
    copy_series(in.filter_gyro_scale_factor_uncertainty, out.filter_gyro_scale_factor_uncertainty);
    copy_series(in.filter_mag_bias, out.filter_mag_bias);
    copy_series(in.filter_mag_bias_uncertainty, out.filter_mag_bias_uncertainty);
    copy_series(in.filter_standard_atmosphere, out.filter_standard_atmosphere);
    copy_series(in.filter_pressure_altitude, out.filter_pressure_altitude);
    copy_series(in.filter_density_altitude, out.filter_density_altitude);
    copy_series(in.filter_antenna_offset_correction, out.filter_antenna_offset_correction);
    copy_series(in.filter_antenna_offset_correction_uncertainty,
                out.filter_antenna_offset_correction_uncertainty);
    copy_series(in.filter_multi_antenna_offset_correction,
                out.filter_multi_antenna_offset_correction);
    copy_series(in.filter_multi_antenna_offset_correction_uncertainty,
                out.filter_multi_antenna_offset_correction_uncertainty);
    copy_series(in.filter_magnetometer_offset, out.filter_magnetometer_offset);
    copy_series(in.filter_magnetometer_matrix, out.filter_magnetometer_matrix);
    copy_series(in.filter_magnetometer_offset_uncertainty,
                out.filter_magnetometer_offset_uncertainty);
    copy_series(in.filter_magnetometer_matrix_uncertainty,
                out.filter_magnetometer_matrix_uncertainty);
    copy_series(in.filter_magnetometer_covariance_matrix,
                out.filter_magnetometer_covariance_matrix);
    copy_series(in.filter_magnetometer_residual_vector, out.filter_magnetometer_residual_vector);
    copy_series(in.filter_clock_correction, out.filter_clock_correction);
    copy_series(in.filter_clock_correction_uncertainty, out.filter_clock_correction_uncertainty);
    copy_series(in.filter_gnss_pos_aid_status, out.filter_gnss_pos_aid_status);
    copy_series(in.filter_gnss_att_aid_status, out.filter_gnss_att_aid_status);
    copy_series(in.filter_head_aid_status, out.filter_head_aid_status);
    copy_series(in.filter_rel_pos_ned, out.filter_rel_pos_ned);
    copy_series(in.filter_ecef_pos, out.filter_ecef_pos);
    copy_series(in.filter_ecef_vel, out.filter_ecef_vel);
    copy_series(in.filter_ecef_pos_uncertainty, out.filter_ecef_pos_uncertainty);
    copy_series(in.filter_ecef_vel_uncertainty, out.filter_ecef_vel_uncertainty);
    copy_series(in.filter_aiding_measurement_summary, out.filter_aiding_measurement_summary);
    copy_series(in.filter_odometer_scale_factor_error, out.filter_odometer_scale_factor_error);
    copy_series(in.filter_odometer_scale_factor_error_uncertainty,
                out.filter_odometer_scale_factor_error_uncertainty);
    copy_series(in.filter_gnss_dual_antenna_status, out.filter_gnss_dual_antenna_status);
}

// No separate stamp series is listed for this group; the time key that copy_series passes on with
// each value keeps the entries placed in time.
void copy_aiding(const ZEB_Data& in, ZEB_Data& out) {
    copy_series(in.aiding_pos_llh, out.aiding_pos_llh);
    copy_series(in.aiding_vel_ned, out.aiding_vel_ned);
    copy_series(in.aiding_vel_body_frame, out.aiding_vel_body_frame);
    copy_series(in.aiding_heading_true, out.aiding_heading_true);
}

}  // namespace

// Must run before anything else writes to the chosen series of `output`, as the clearing would
// throw those entries away. The flags are independent: sensor alone leaves the GNSS, filter and
// aiding series of `output` with whatever they held, and four false flags change nothing. Passing
// one store as both arguments has no effect, since each copy_series call then returns at once.
void copy_groups(const ZEB_Data& input, ZEB_Data& output, bool sensor, bool gnss, bool filter,
                 bool aiding) {
    if (sensor) copy_sensor(input, output);
    if (gnss) copy_gnss(input, output);
    if (filter) copy_filter(input, output);
    if (aiding) copy_aiding(input, output);
}
