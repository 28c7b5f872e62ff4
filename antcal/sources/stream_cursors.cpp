/*
 * Reads a store's recorded series sample by sample and copies the samples that are due into
 * another store. An init binds a cursor to the store's series and fixes the usable stretch once,
 * ready tells whether the bound series hold data, and sync, advance and revert move the one shared
 * index. The get_data functions turn the sample under the cursor into a record once its time has
 * reached t, and the write functions use that as their gate before copying. Neither moves the
 * cursor, so the caller advances it after each sample. The write_custom functions need no cursor
 * and store a record the caller has filled in.
 */
#include "antcal/sources/stream_cursors.h"

#include "antcal/buffers/device_records.h"

namespace AntCal {
namespace {

// Turns an empty optional series into null at init, so that the later code has one test for "not
// recorded". The pointer leads into the store, which must outlive the cursor.
template <class T>
Timeseries<T>* unless_empty(Timeseries<T>& series) {
    return series.samples.empty() ? nullptr : &series;
}

// For the series a data set cannot do without: null, as a failed init leaves them, and empty both
// count as not ready.
template <class T>
bool attached_and_filled(const Timeseries<T>* series) {
    return series != nullptr && !series->samples.empty();
}

// For the optional series: null is fine. As the inits attach only filled ones, this fails only
// when a series was emptied after the cursor was bound to it.
template <class T>
bool filled_when_attached(const Timeseries<T>* series) {
    return series == nullptr || !series->samples.empty();
}

// V is anything indexable from 0 to 2, so the same helper reads float and double vectors, widening
// where needed.
template <class V>
void copy3(double (&to)[3], const V& from) {
    for (int i = 0; i < 3; ++i) to[i] = from[i];
}

}  // namespace

// A stamp without a week is one of a receiver that has no time yet. A time of week of 0 in a
// known week is the first instant of that week (every 10-ms IMU sample of a drive over the week's
// end has one): refusing it would end the drive there.
bool ekf_stream_common_timestamp_valid(const zeb::data_shared::GpsTimestamp& t) {
    // The flags must equal 3 exactly, so 1, 2 or 7 is refused as well.
    return t.valid_flags == 3 && t.week_number != 0;
}

// Finds the first valid stamp and extends the stretch from there. With stamps 0 to 2 invalid and
// GPS time stepping back at index 8, first is 3 and end is 8, and the samples from 8 on are left
// out even if they are valid again. Samples appended to the series later are not picked up, since
// end is fixed here.
bool ekf_stream_common_init(ekf_stream_common_t& cursor, GpsTimestampSeries* series, double& time) {
    cursor = ekf_stream_common_t{};
    time = 0.0;
    if (series == nullptr) return false;
    const auto& samples = series->samples;
    const uint64_t n = samples.size();
    uint64_t i = 0;
    while (i < n && !ekf_stream_common_timestamp_valid(samples[i].second)) ++i;
    // With no valid stamp the cursor keeps its null series, which makes ready and get_time_next
    // answer false.
    if (i == n) return false;
    // The stretch runs on across a week rollover (time of week back to 0 in the next week): a
    // drive over Saturday midnight GPS time is one drive, and ending it there would end the run
    // as complete on the part before. Only a step back in GPS time ends it.
    uint64_t j = i + 1;
    // Validity is tested before the GPS time is computed, and equal times are allowed. Order is
    // judged on the stamps themselves, not on the series' time keys.
    while (j < n && ekf_stream_common_timestamp_valid(samples[j].second) &&
           calc_gps_time(samples[j].second) >= calc_gps_time(samples[j - 1].second))
        ++j;
    cursor.first = cursor.sync_start = cursor.current = i;
    cursor.end = j;
    cursor.series = series;
    // The caller gets the series' time key, the same scale that sync and get_data compare with.
    time = samples[i].first;
    return true;
}

// Says nothing about the position: a cursor that has run to its end is still ready.
bool ekf_stream_common_ready(const ekf_stream_common_t& cursor) {
    return cursor.series != nullptr && !cursor.series->samples.empty();
}

// Gives the time of the sample under the cursor, the next one to be consumed, not of the one after
// it. False means the stretch is used up or the cursor never initialised.
bool ekf_stream_common_get_time_next(const ekf_stream_common_t& cursor, double& time) {
    if (cursor.series == nullptr || cursor.current >= cursor.end) return false;
    time = cursor.series->time_at_index(cursor.current);
    return true;
}

// Yields the current sample only if its time is at or before t, and leaves data untouched
// otherwise. After an advance that returned false the index equals end, which can still be a
// sample of the series outside the stretch, so ask get_time_next first.
bool ekf_stream_common_get_data(const ekf_stream_common_t& cursor, ekf_stream_data_common_t& data,
                                double t) {
    if (cursor.series == nullptr) return false;
    const double time = cursor.series->time_at_index(cursor.current);
    if (time > t) return false;
    ekf_stream_common_parse_gps_timestamp(data, *cursor.series->value_at_index(cursor.current),
                                          time, cursor.current);
    return true;
}

// With end 8, a cursor at 6 moves to 7 and returns true; at 7 it moves to 8 and returns false.
// Further calls stay at 8, and this used-up state is what get_time_next recognises.
bool ekf_stream_common_advance(ekf_stream_common_t& cursor) {
    if (cursor.current + 1 >= cursor.end) {
        cursor.current = cursor.end;
        return false;
    }
    cursor.current += 1;
    return true;
}

// Steps back no further than the last sync position. From the used-up state it returns to the last
// sample of the stretch, so the cursor can be read again.
bool ekf_stream_common_revert(ekf_stream_common_t& cursor) {
    if (cursor.current <= cursor.sync_start) {
        cursor.current = cursor.sync_start;
        return false;
    }
    cursor.current -= 1;
    return true;
}

// Moves to the first sample at or after t, searching from the previous sync position rather than
// from the current index. With times 10, 20 and 30, syncing to 15 lands on 20; syncing to 5
// afterwards stays on 20, because sync_start has moved up and earlier samples are out of reach.
bool ekf_stream_common_sync(ekf_stream_common_t& cursor, double t, double& time) {
    if (cursor.series != nullptr) {
        for (uint64_t i = cursor.sync_start; i < cursor.end; ++i) {
            const double ti = cursor.series->time_at_index(i);
            if (ti >= t) {
                cursor.sync_start = cursor.current = i;
                time = ti;
                return true;
            }
        }
    }
    // Nothing at or after t: the cursor stays where it was and the caller gets its own t back, so
    // only the return value tells this from a match.
    time = t;
    return false;
}

// The index is kept as a double, which is exact up to 2^53.
void ekf_stream_common_parse_gps_timestamp(ekf_stream_data_common_t& data,
                                           const zeb::data_shared::GpsTimestamp& timestamp,
                                           double time, uint64_t index) {
    data.index = static_cast<double>(index);
    data.time = time;
    data.timestamp = timestamp;
}

// Success depends on the time stamps alone; whether the increments were recorded is left to ready.
// After a failure the data pointers are null.
bool ekf_stream_sensor_init(ekf_stream_sensor_t& cursor, ZEB_Data& store, double& time) {
    cursor = ekf_stream_sensor_t{};
    if (!ekf_stream_common_init(cursor.common, &store.gps_timestamp, time)) return false;
    cursor.delta_velocity = &store.delta_velocity;
    cursor.delta_theta = &store.delta_theta;
    return true;
}

bool ekf_stream_sensor_ready(const ekf_stream_sensor_t& c) {
    return ekf_stream_common_ready(c.common) && attached_and_filled(c.delta_velocity) &&
           attached_and_filled(c.delta_theta);
}

// Sample i of the stamps, the velocity increments and the angle increments belong together, so
// both increment series need an entry at each index of the stretch.
bool ekf_stream_sensor_get_data(ekf_stream_sensor_t& c, ekf_stream_data_sensor_t& data, double t) {
    ekf_stream_data_common_t common;
    if (!ekf_stream_common_get_data(c.common, common, t)) return false;
    const uint64_t i = c.common.current;
    const auto& dv = c.delta_velocity->value_at_index(i)->delta_velocity;
    const auto& dtheta = c.delta_theta->value_at_index(i)->delta_theta;
    // Filled only after the time test and the lookups, so a false return leaves the caller's
    // record as it was.
    data.common = common;
    copy3(data.delta_velocity, dv);
    copy3(data.delta_theta, dtheta);
    return true;
}

// The receiver is checked before it indexes the store's arrays. After a failure the cursor is back
// at its defaults, including receiver 0.
bool ekf_stream_gnss_init(ekf_stream_gnss_t& cursor, ZEB_Data& store, double& time, int receiver) {
    cursor = ekf_stream_gnss_t{};
    if (receiver < 0 || receiver >= kGnssReceiverCount) {
        time = 0.0;
        return false;
    }
    if (!ekf_stream_common_init(cursor.common, &store.gnss_gps_timestamp[receiver], time))
        return false;
    cursor.pos_ecef = &store.gnss_pos_ecef[receiver];
    cursor.vel_ecef = &store.gnss_vel_ecef[receiver];
    cursor.pos_llh = &store.gnss_pos_llh[receiver];
    cursor.vel_ned = &store.gnss_vel_ned[receiver];
    // The only optional series here; the four position and velocity series are attached even when
    // empty, so that ready can refuse them.
    cursor.fix_info = unless_empty(store.gnss_fix_info[receiver]);
    cursor.receiver = receiver;
    return true;
}

bool ekf_stream_gnss_ready(const ekf_stream_gnss_t& c) {
    return ekf_stream_common_ready(c.common) && attached_and_filled(c.pos_ecef) &&
           attached_and_filled(c.vel_ecef) && attached_and_filled(c.pos_llh) &&
           attached_and_filled(c.vel_ned) && filled_when_attached(c.fix_info);
}

// Merges the four solution series at one index into one record. Fix information plays no part in
// it.
bool ekf_stream_gnss_get_data(ekf_stream_gnss_t& c, ekf_stream_data_gnss_t& data, double t) {
    ekf_stream_data_common_t common;
    if (!ekf_stream_common_get_data(c.common, common, t)) return false;
    const uint64_t i = c.common.current;
    const auto& pos = *c.pos_ecef->value_at_index(i);
    const auto& vel = *c.vel_ecef->value_at_index(i);
    const auto& llh = *c.pos_llh->value_at_index(i);
    const auto& ned = *c.vel_ned->value_at_index(i);
    data.common = common;
    copy3(data.pos_ecef, pos.x);
    data.pos_ecef_accuracy = pos.x_accuracy;
    copy3(data.vel_ecef, vel.v);
    data.vel_ecef_accuracy = vel.v_accuracy;
    data.latitude = llh.latitude;
    data.longitude = llh.longitude;
    data.ellipsoid_height = llh.ellipsoid_height;
    data.msl_height = llh.msl_height;
    data.horizontal_accuracy = llh.horizontal_accuracy;
    data.vertical_accuracy = llh.vertical_accuracy;
    copy3(data.vel_ned, ned.v);
    data.speed = ned.speed;
    data.ground_speed = ned.ground_speed;
    data.speed_accuracy = ned.speed_accuracy;
    data.heading = ned.heading;
    data.heading_accuracy = ned.heading_accuracy;
    return true;
}

// Position, velocity and attitude are attached as they are, and ready insists on them. The ECEF
// values and all uncertainties may be missing and are then null.
bool ekf_stream_filter_init(ekf_stream_filter_t& cursor, ZEB_Data& store, double& time) {
    cursor = ekf_stream_filter_t{};
    if (!ekf_stream_common_init(cursor.common, &store.filter_gps_timestamp, time)) return false;
    cursor.ecef_pos = unless_empty(store.filter_ecef_pos);
    cursor.ecef_pos_uncertainty = unless_empty(store.filter_ecef_pos_uncertainty);
    cursor.ecef_vel = unless_empty(store.filter_ecef_vel);
    cursor.ecef_vel_uncertainty = unless_empty(store.filter_ecef_vel_uncertainty);
    cursor.position_llh = &store.filter_position_llh;
    cursor.position_llh_uncertainty = unless_empty(store.filter_position_llh_uncertainty);
    cursor.velocity_ned = &store.filter_velocity_ned;
    cursor.velocity_ned_uncertainty = unless_empty(store.filter_velocity_ned_uncertainty);
    cursor.euler_angles = &store.filter_euler_angles;
    cursor.euler_angles_uncertainty = unless_empty(store.filter_euler_angles_uncertainty);
    return true;
}

bool ekf_stream_filter_ready(const ekf_stream_filter_t& c) {
    return ekf_stream_common_ready(c.common) && attached_and_filled(c.position_llh) &&
           attached_and_filled(c.velocity_ned) && attached_and_filled(c.euler_angles) &&
           filled_when_attached(c.ecef_pos) && filled_when_attached(c.ecef_pos_uncertainty) &&
           filled_when_attached(c.ecef_vel) && filled_when_attached(c.ecef_vel_uncertainty) &&
           filled_when_attached(c.position_llh_uncertainty) &&
           filled_when_attached(c.velocity_ned_uncertainty) &&
           filled_when_attached(c.euler_angles_uncertainty);
}

// Assembles the record in a local copy, so the caller's is replaced whole or not at all, and a
// missing optional value reads as zero instead of keeping the previous sample's.
bool ekf_stream_filter_get_data(ekf_stream_filter_t& c, ekf_stream_data_filter_t& data, double t) {
    ekf_stream_data_common_t common;
    if (!ekf_stream_common_get_data(c.common, common, t)) return false;
    const uint64_t i = c.common.current;
    ekf_stream_data_filter_t out;
    out.common = common;
    // The uncertainty lookups need a value time even when the ECEF series is missing; the stamp's
    // time then stands in.
    double pos_time = common.time, vel_time = common.time;
    if (c.ecef_pos != nullptr) {
        copy3(out.ecef_pos, c.ecef_pos->value_at_index(i)->position_ecef);
        pos_time = c.ecef_pos->time_at_index(i);
    }
    if (c.ecef_vel != nullptr) {
        copy3(out.ecef_vel, c.ecef_vel->value_at_index(i)->velocity_ecef);
        vel_time = c.ecef_vel->time_at_index(i);
    }
    const auto& llh = *c.position_llh->value_at_index(i);
    out.position_llh[0] = llh.latitude;
    out.position_llh[1] = llh.longitude;
    out.position_llh[2] = llh.ellipsoid_height;
    const auto& ned = *c.velocity_ned->value_at_index(i);
    out.velocity_ned[0] = ned.north;
    out.velocity_ned[1] = ned.east;
    out.velocity_ned[2] = ned.down;
    const auto& euler = *c.euler_angles->value_at_index(i);
    out.euler_angles[0] = euler.roll;
    out.euler_angles[1] = euler.pitch;
    out.euler_angles[2] = euler.yaw;
    // Each uncertainty is the last one strictly before its value's time.
    if (auto* u = sample_before(c.ecef_pos_uncertainty, pos_time))
        copy3(out.ecef_pos_uncertainty, u->pos_uncertainty);
    // For a velocity at 10.5 with uncertainties at 10.0 and 10.5, the one at 10.0 is used; with
    // none earlier, the field stays zero. The lookup also moves the uncertainty series' insert
    // hint, so reading changes the source store.
    if (auto* u = sample_before(c.ecef_vel_uncertainty, vel_time))
        copy3(out.ecef_vel_uncertainty, u->vel_uncertainty);
    if (auto* u = sample_before(c.position_llh_uncertainty, c.position_llh->time_at_index(i))) {
        out.position_llh_uncertainty[0] = u->north;
        out.position_llh_uncertainty[1] = u->east;
        out.position_llh_uncertainty[2] = u->down;
    }
    if (auto* u = sample_before(c.velocity_ned_uncertainty, c.velocity_ned->time_at_index(i))) {
        out.velocity_ned_uncertainty[0] = u->north;
        out.velocity_ned_uncertainty[1] = u->east;
        out.velocity_ned_uncertainty[2] = u->down;
    }
    if (auto* u = sample_before(c.euler_angles_uncertainty, c.euler_angles->time_at_index(i))) {
        out.euler_angles_uncertainty[0] = u->roll;
        out.euler_angles_uncertainty[1] = u->pitch;
        out.euler_angles_uncertainty[2] = u->yaw;
    }
    data = out;
    return true;
}

namespace {

// Explicit casts, because brace initialisation does not accept a double for a float field.
zeb::Vector3f narrow(const double (&v)[3]) {
    return {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])};
}

// Makes the copied stamp pass the flag test of the cursors. The week is left alone, so a record
// with week 0 is still refused when a cursor is later set up on the target.
zeb::data_shared::GpsTimestamp valid_stamp(const ekf_stream_data_common_t& common) {
    zeb::data_shared::GpsTimestamp stamp = common.timestamp;
    stamp.valid_flags = 3;
    return stamp;
}

// The value keeps its full form but gets the time passed in instead of its own series' key.
// Missing optional series are skipped.
template <class T>
void copy_at(Timeseries<T>* from, uint64_t index, Timeseries<T>& to, double time) {
    if (from != nullptr) to.add_entry(time, *from->value_at_index(index));
}

}  // namespace

// The record serves only as the time gate and for the stamp; the increments are copied straight
// from the source, without a round trip through double. Calling again without an advance adds the
// same sample twice.
bool ekf_stream_sensor_write(ekf_stream_sensor_t& c, ZEB_Data& target, double t) {
    ekf_stream_data_sensor_t data;
    if (!ekf_stream_sensor_get_data(c, data, t)) return false;
    const uint64_t i = c.common.current;
    const double time = data.common.time;
    target.gps_timestamp.add_entry(time, data.common.timestamp);
    copy_at(c.delta_velocity, i, target.delta_velocity, time);
    copy_at(c.delta_theta, i, target.delta_theta, time);
    return true;
}

bool ekf_stream_gnss_write(ekf_stream_gnss_t& c, ZEB_Data& target, double t) {
    ekf_stream_data_gnss_t data;
    if (!ekf_stream_gnss_get_data(c, data, t)) return false;
    const uint64_t i = c.common.current;
    const double time = data.common.time;
    // The sample lands at the same receiver index it was read from.
    const int r = c.receiver;
    target.gnss_gps_timestamp[r].add_entry(time, data.common.timestamp);
    copy_at(c.pos_ecef, i, target.gnss_pos_ecef[r], time);
    copy_at(c.vel_ecef, i, target.gnss_vel_ecef[r], time);
    copy_at(c.pos_llh, i, target.gnss_pos_llh[r], time);
    copy_at(c.vel_ned, i, target.gnss_vel_ned[r], time);
    return true;
}

// Entries are copied index by index under the stamp's time. The uncertainties therefore come from
// index i itself, not from the earlier sample that get_data chose, and a get_data on the target
// makes that choice anew.
bool ekf_stream_filter_write(ekf_stream_filter_t& c, ZEB_Data& target, double t) {
    ekf_stream_data_filter_t data;
    if (!ekf_stream_filter_get_data(c, data, t)) return false;
    const uint64_t i = c.common.current;
    const double time = data.common.time;
    target.filter_gps_timestamp.add_entry(time, data.common.timestamp);
    copy_at(c.ecef_pos, i, target.filter_ecef_pos, time);
    copy_at(c.ecef_pos_uncertainty, i, target.filter_ecef_pos_uncertainty, time);
    copy_at(c.ecef_vel, i, target.filter_ecef_vel, time);
    copy_at(c.ecef_vel_uncertainty, i, target.filter_ecef_vel_uncertainty, time);
    copy_at(c.position_llh, i, target.filter_position_llh, time);
    copy_at(c.position_llh_uncertainty, i, target.filter_position_llh_uncertainty, time);
    copy_at(c.velocity_ned, i, target.filter_velocity_ned, time);
    copy_at(c.velocity_ned_uncertainty, i, target.filter_velocity_ned_uncertainty, time);
    copy_at(c.euler_angles, i, target.filter_euler_angles, time);
    copy_at(c.euler_angles_uncertainty, i, target.filter_euler_angles_uncertainty, time);
    return true;
}

// The record's index is not used; its time becomes the key of all three entries. Nothing is
// checked, so the result is true whatever the values are.
bool ekf_stream_sensor_write_custom(ZEB_Data& target, const ekf_stream_data_sensor_t& data) {
    const double time = data.common.time;
    target.gps_timestamp.add_entry(time, valid_stamp(data.common));
    target.delta_velocity.add_entry(time, {narrow(data.delta_velocity)});
    target.delta_theta.add_entry(time, {narrow(data.delta_theta)});
    return true;
}

// The receiver is refused before the first entry is added, so a bad index leaves the target
// unchanged.
bool ekf_stream_gnss_write_custom(ZEB_Data& target, const ekf_stream_data_gnss_t& d, int receiver) {
    if (receiver < 0 || receiver >= kGnssReceiverCount) return false;
    const double time = d.common.time;
    target.gnss_gps_timestamp[receiver].add_entry(time, valid_stamp(d.common));
    zeb::data_gnss::PosEcef pos;
    // The position stays in double: near 6,400,000 a float moves in steps of 0.5, too coarse for a
    // position, while velocities and accuracies are small enough to narrow.
    pos.x = {d.pos_ecef[0], d.pos_ecef[1], d.pos_ecef[2]};
    pos.x_accuracy = static_cast<float>(d.pos_ecef_accuracy);
    pos.valid_flags = 1;
    target.gnss_pos_ecef[receiver].add_entry(time, pos);
    zeb::data_gnss::VelEcef vel;
    vel.v = narrow(d.vel_ecef);
    vel.v_accuracy = static_cast<float>(d.vel_ecef_accuracy);
    vel.valid_flags = 1;
    target.gnss_vel_ecef[receiver].add_entry(time, vel);
    zeb::data_gnss::PosLlh llh;
    llh.latitude = d.latitude;
    llh.longitude = d.longitude;
    llh.ellipsoid_height = d.ellipsoid_height;
    llh.msl_height = d.msl_height;
    llh.horizontal_accuracy = static_cast<float>(d.horizontal_accuracy);
    llh.vertical_accuracy = static_cast<float>(d.vertical_accuracy);
    llh.valid_flags = 1;
    target.gnss_pos_llh[receiver].add_entry(time, llh);
    zeb::data_gnss::VelNed ned;
    ned.v = narrow(d.vel_ned);
    ned.speed = static_cast<float>(d.speed);
    ned.ground_speed = static_cast<float>(d.ground_speed);
    ned.heading = static_cast<float>(d.heading);
    ned.speed_accuracy = static_cast<float>(d.speed_accuracy);
    ned.heading_accuracy = static_cast<float>(d.heading_accuracy);
    ned.valid_flags = 1;
    target.gnss_vel_ned[receiver].add_entry(time, ned);
    return true;
}

// Adds one entry to the stamp series and to each of the ten value series, which keeps them aligned
// by index. Values the record left at zero are written too, also with valid flags 1.
bool ekf_stream_filter_write_custom(ZEB_Data& target, const ekf_stream_data_filter_t& d) {
    namespace filter = zeb::data_filter;
    const double time = d.common.time;
    auto f = [](double v) { return static_cast<float>(v); };
    target.filter_gps_timestamp.add_entry(time, valid_stamp(d.common));
    filter::EcefPos pos;
    pos.position_ecef = {d.ecef_pos[0], d.ecef_pos[1], d.ecef_pos[2]};
    pos.valid_flags = 1;
    target.filter_ecef_pos.add_entry(time, pos);
    target.filter_ecef_pos_uncertainty.add_entry(time, {narrow(d.ecef_pos_uncertainty), 1});
    target.filter_ecef_vel.add_entry(time, {narrow(d.ecef_vel), 1});
    target.filter_ecef_vel_uncertainty.add_entry(time, {narrow(d.ecef_vel_uncertainty), 1});
    target.filter_position_llh.add_entry(
        time, {d.position_llh[0], d.position_llh[1], d.position_llh[2], 1});
    const auto& pu = d.position_llh_uncertainty;
    target.filter_position_llh_uncertainty.add_entry(time, {f(pu[0]), f(pu[1]), f(pu[2]), 1});
    const auto& v = d.velocity_ned;
    target.filter_velocity_ned.add_entry(time, {f(v[0]), f(v[1]), f(v[2]), 1});
    const auto& vu = d.velocity_ned_uncertainty;
    target.filter_velocity_ned_uncertainty.add_entry(time, {f(vu[0]), f(vu[1]), f(vu[2]), 1});
    const auto& e = d.euler_angles;
    target.filter_euler_angles.add_entry(time, {f(e[0]), f(e[1]), f(e[2]), 1});
    const auto& eu = d.euler_angles_uncertainty;
    target.filter_euler_angles_uncertainty.add_entry(time, {f(eu[0]), f(eu[1]), f(eu[2]), 1});
    return true;
}

}  // namespace AntCal
