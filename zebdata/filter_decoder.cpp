/*
 * Gathers the fields of one filter packet in slots, settles the packet's time key, and only then
 * writes the slots to the store. The two timestamps stay outside the group because they decide
 * that key: the shared time beats the filter's own, and with neither present the latest stored
 * filter time is carried on. Both are checked before anything is stored, so a rejected packet
 * leaves only its field counts behind.
 */
#include "zeb/field_view.h"
#include "zebdata/decoders.h"
#include "zebdata/field_slots.h"

bool decode_filter_packet(ZEB_Data& store, const zeb_packet_view& packet) {
    ZEB_Data& s = store;
    auto own_time = single(0x11, s.filter_timestamp);
    auto shared_time = single(0xD3, s.filter_gps_timestamp);
    // Matching stops at the first slot that accepts a field, so a descriptor may be listed only
    // once: a second slot with the same one would stay empty. Fields that match no slot are passed
    // over.
    SlotGroup fields(
        single(0x01, s.filter_position_llh), single(0x02, s.filter_velocity_ned),
        single(0x03, s.filter_attitude_quaternion), single(0x04, s.filter_attitude_dcm),
        single(0x05, s.filter_euler_angles), single(0x06, s.filter_gyro_bias),
        single(0x07, s.filter_accel_bias), single(0x08, s.filter_position_llh_uncertainty),
        single(0x09, s.filter_velocity_ned_uncertainty),
        single(0x0A, s.filter_euler_angles_uncertainty),
        single(0x0B, s.filter_gyro_bias_uncertainty), single(0x0C, s.filter_accel_bias_uncertainty),
        single(0x0D, s.filter_linear_accel), single(0x0E, s.filter_comp_angular_rate),
        single(0x0F, s.filter_wgs84_gravity_mag), single(0x10, s.filter_status),
        single(0x12, s.filter_quaternion_attitude_uncertainty),
        single(0x13, s.filter_gravity_vector), single(0x14, s.filter_heading_update_state),
        single(0x15, s.filter_magnetic_model), single(0x16, s.filter_gyro_scale_factor),
        single(0x17, s.filter_accel_scale_factor),
        single(0x18, s.filter_gyro_scale_factor_uncertainty),
        single(0x19, s.filter_accel_scale_factor_uncertainty), single(0x1A, s.filter_mag_bias),
        single(0x1B, s.filter_mag_bias_uncertainty), single(0x1C, s.filter_comp_accel),
        single(0x20, s.filter_standard_atmosphere), single(0x21, s.filter_pressure_altitude),
        single(0x22, s.filter_density_altitude), single(0x30, s.filter_antenna_offset_correction),
        single(0x31, s.filter_antenna_offset_correction_uncertainty),
        single(0x36, s.filter_ecef_pos_uncertainty), single(0x37, s.filter_ecef_vel_uncertainty),
        single(0x40, s.filter_ecef_pos), single(0x41, s.filter_ecef_vel),
        single(0x42, s.filter_rel_pos_ned), single(0x47, s.filter_odometer_scale_factor_error),
        single(0x48, s.filter_odometer_scale_factor_error_uncertainty),
        single(0x49, s.filter_gnss_dual_antenna_status),
        // Written by the simulations; read back so that their output files load whole.
        single(0x25, s.filter_magnetometer_offset), single(0x26, s.filter_magnetometer_matrix),
        single(0x28, s.filter_magnetometer_offset_uncertainty),
        single(0x29, s.filter_magnetometer_matrix_uncertainty),
        single(0x2A, s.filter_magnetometer_covariance_matrix),
        single(0x2C, s.filter_magnetometer_residual_vector),
        single(0x44, s.filter_gnss_att_aid_status), single(0x45, s.filter_head_aid_status),
        // Records of one kind form one list per packet.
        list(0x32, s.filter_clock_correction), list(0x33, s.filter_clock_correction_uncertainty),
        list(0x34, s.filter_multi_antenna_offset_correction),
        list(0x35, s.filter_multi_antenna_offset_correction_uncertainty),
        list(0x43, s.filter_gnss_pos_aid_status), list(0x46, s.filter_aiding_measurement_summary));

    for (zeb_field_view f = field_first(packet); field_is_valid(f); field_next(f)) {
        if (own_time.take(f)) {
            ++s.statistics.filter_timestamp_fields;
        } else if (shared_time.take(f)) {
            ++s.statistics.filter_shared_time_fields;
        } else {
            fields.take(f);
        }
    }

    // One impossible stamp rejects the packet even when the other is good. An absent stamp is not
    // tested.
    if ((own_time.seen && !possible_time(own_time.value)) ||
        (shared_time.seen && !possible_time(shared_time.value))) {
        return false;
    }
    double key = -1.0;
    // Each stamp is stored under its own time. If both are in week 2300, own at 100.0 s and shared
    // at 100.5 s, the own stamp goes to 1391040100.0 and all other fields to 1391040100.5.
    if (own_time.seen) {
        key = gps_seconds(own_time.value);
        own_time.store_at(key);
    }
    if (shared_time.seen) {
        key = gps_seconds(shared_time.value);
        shared_time.store_at(key);
    } else if (!own_time.seen) {
        // The rest of a step that did not fit the packet before: the latest filter time.
        if (auto t = last_time(s.filter_gps_timestamp)) {
            // The shared series is preferred whenever it holds anything, even if the other one has
            // a later time. With both empty the key stays -1, meaning no time.
            key = *t;
        } else if (auto u = last_time(s.filter_timestamp)) {
            key = *u;
        }
    }
    // With a carried-over key, list slots append to a sample already last at that time, which
    // rejoins a list split over two packets.
    fields.store_at(key);
    return true;
}
