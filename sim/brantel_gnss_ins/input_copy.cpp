/*
 * Copies selected groups of time series from one data store into another, leaving unselected
 * groups alone. Each group has its own helper, and all of them end in one template that empties
 * the target series and re-adds the source entries. Three groups name their series explicitly,
 * while the filter group is picked out as a contiguous stretch of the store's own series walk.
 */
#include "sim/brantel_gnss_ins/input_copy.h"

namespace brantel_gnss_ins {

namespace {

template <class T>
void copy_series(const Timeseries<T>& in, Timeseries<T>& out) {
    // Clearing first replaces old entries instead of adding to them, and an empty source leaves an
    // empty target. Source and target must be different series, or the data would be gone before
    // the loop reads it.
    out.clear();
    for (const auto& [time, value] : in.samples) out.add_entry(time, value);
}

void copy_sensor(const ZEB_Data& in, ZEB_Data& out) {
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
    // Every receiver slot is copied, so a receiver without data in the input also ends up empty in
    // the output.
    for (int r = 0; r < kGnssReceiverCount; ++r) {
        const auto i = static_cast<std::size_t>(r);
        copy_series(in.gnss_gps_timestamp[i], out.gnss_gps_timestamp[i]);
        copy_series(in.gnss_gps_time[i], out.gnss_gps_time[i]);
        copy_series(in.gnss_pos_llh[i], out.gnss_pos_llh[i]);
        copy_series(in.gnss_vel_ned[i], out.gnss_vel_ned[i]);
        copy_series(in.gnss_pos_ecef[i], out.gnss_pos_ecef[i]);
        copy_series(in.gnss_vel_ecef[i], out.gnss_vel_ecef[i]);
        copy_series(in.gnss_dop[i], out.gnss_dop[i]);
        copy_series(in.gnss_utc_time[i], out.gnss_utc_time[i]);
        copy_series(in.gnss_clock_info[i], out.gnss_clock_info[i]);
        copy_series(in.gnss_fix_info[i], out.gnss_fix_info[i]);
        copy_series(in.gnss_hw_status[i], out.gnss_hw_status[i]);
        copy_series(in.gnss_clock_info_2[i], out.gnss_clock_info_2[i]);
        copy_series(in.gnss_gps_leap_seconds[i], out.gnss_gps_leap_seconds[i]);
        copy_series(in.gnss_satellite_status[i], out.gnss_satellite_status[i]);
        copy_series(in.gnss_raw[i], out.gnss_raw[i]);
        copy_series(in.gnss_gps_ephemeris[i], out.gnss_gps_ephemeris[i]);
        copy_series(in.gnss_galileo_ephemeris[i], out.gnss_galileo_ephemeris[i]);
        copy_series(in.gnss_glo_ephemeris[i], out.gnss_glo_ephemeris[i]);
        copy_series(in.gnss_gps_iono_corr[i], out.gnss_gps_iono_corr[i]);
        copy_series(in.gnss_galileo_iono_corr[i], out.gnss_galileo_iono_corr[i]);
        copy_series(in.gnss_sbas_info[i], out.gnss_sbas_info[i]);
        copy_series(in.gnss_sbas_correction[i], out.gnss_sbas_correction[i]);
    }
    // These two series are not kept per receiver, so they are copied once, outside the loop.
    copy_series(in.rtk_corrections_status, out.rtk_corrections_status);
    copy_series(in.base_station_info, out.base_station_info);
}

// The filter set runs from filter_gps_timestamp to filter_gnss_dual_antenna_status in the
// store's walk order.
void copy_filter(const ZEB_Data& in, ZEB_Data& out) {
    // Tells whether the walk is between the two end series; it carries over from one visit to the
    // next.
    bool inside = false;
    auto visit = [&](const auto& from, auto& to) {
        // The series hold different value types, so the ends are recognised by address through an
        // untyped pointer. This works because the walk hands over references to the members of the
        // input store itself.
        const void* address = &from;
        // Opening before the copy and closing after it includes both end series. A walk of A,
        // first, B, last, C copies first, B and last. A series placed between the ends in the walk
        // order joins the group without a change here, and reordering the walk changes what is
        // copied.
        if (address == &in.filter_gps_timestamp) inside = true;
        if (inside) copy_series(from, to);
        if (address == &in.filter_gnss_dual_antenna_status) inside = false;
    };
    ZEB_Data::for_each_series_of(visit, in, out);
}

void copy_aiding(const ZEB_Data& in, ZEB_Data& out) {
    copy_series(in.aiding_pos_llh, out.aiding_pos_llh);
    copy_series(in.aiding_vel_ned, out.aiding_vel_ned);
    copy_series(in.aiding_vel_body_frame, out.aiding_vel_body_frame);
    copy_series(in.aiding_heading_true, out.aiding_heading_true);
}

}  // namespace

// The flags are independent, and a false one leaves that group's output series untouched, not
// emptied.
void copy_input_groups(const ZEB_Data& in, ZEB_Data& out, bool sensor, bool gnss, bool filter,
                       bool aiding) {
    if (sensor) copy_sensor(in, out);
    if (gnss) copy_gnss(in, out);
    if (filter) copy_filter(in, out);
    if (aiding) copy_aiding(in, out);
}

}  // namespace brantel_gnss_ins
