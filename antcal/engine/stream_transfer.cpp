// The stream transfer: once per pass the data source hands its staging store to the engine,
// which takes at most one complete slot of each source, keeps it in the recording store, logs the
// order in which the samples arrived and pushes them into the sample buffer, with one minor
// cycle per IMU sample.

#include <cstring>

#include "antcal/engine/engine.h"

namespace AntCal {
namespace {

constexpr double kStandardGravity = 9.80665;  // m/s² per g

template <class Record>
bool complete(const Record& record) {
    // Equality rather than a bit test: a slot still waiting for one of its parts, or with a
    // different set of flags, is left for a later pass.
    return record.wait_flags == Record::complete;
}

double time_key(const zeb::data_shared::GpsTimestamp& timestamp) {
    return calc_gps_time(timestamp);
}

// One key is computed for the whole record and used for each series, so the entries made from one
// sample can be matched across the series by time.
void add_sensor(ZEB_Data& store, const AntCalDeviceSensor& r) {
    const double t = time_key(r.timestamp);
    store.gps_timestamp.add_entry(t, r.timestamp);
    store.delta_velocity.add_entry(t, r.delta_velocity);
    store.delta_theta.add_entry(t, r.delta_theta);
}

void add_gnss(ZEB_Data& store, int receiver, const AntCalDeviceGNSS& r) {
    const double t = time_key(r.timestamp);
    store.gnss_gps_timestamp[receiver].add_entry(t, r.timestamp);
    store.gnss_pos_ecef[receiver].add_entry(t, r.pos_ecef);
    store.gnss_vel_ecef[receiver].add_entry(t, r.vel_ecef);
    store.gnss_pos_llh[receiver].add_entry(t, r.pos_llh);
    store.gnss_vel_ned[receiver].add_entry(t, r.vel_ned);
    store.gnss_fix_info[receiver].add_entry(t, r.fix_info);
}

void add_filter(ZEB_Data& store, const AntCalDeviceFilter& r) {
    const double t = time_key(r.timestamp);
    store.filter_gps_timestamp.add_entry(t, r.timestamp);
    store.filter_ecef_pos.add_entry(t, r.ecef_pos);
    store.filter_ecef_pos_uncertainty.add_entry(t, r.ecef_pos_uncertainty);
    store.filter_ecef_vel.add_entry(t, r.ecef_vel);
    store.filter_ecef_vel_uncertainty.add_entry(t, r.ecef_vel_uncertainty);
    store.filter_position_llh.add_entry(t, r.position_llh);
    store.filter_position_llh_uncertainty.add_entry(t, r.position_llh_uncertainty);
    store.filter_velocity_ned.add_entry(t, r.velocity_ned);
    store.filter_velocity_ned_uncertainty.add_entry(t, r.velocity_ned_uncertainty);
    store.filter_euler_angles.add_entry(t, r.euler_angles);
    store.filter_euler_angles_uncertainty.add_entry(t, r.euler_angles_uncertainty);
}

// Takes the slot at the read counter into `staged` and clears it.
template <class Record>
void take(Record* ring, uint64_t slot, uint64_t& read, Record& staged) {
    // The copy comes first, because the next line resets the slot to a default record so that old
    // contents are not taken for a new sample. Moving `read` on makes the next pass look at the
    // following slot.
    staged = ring[slot];
    ring[slot] = Record{};
    read += 1;
}

// Least significant byte first whatever the host's byte order: 0x0102 in two bytes becomes 02 01.
void put_le(unsigned char* out, uint64_t value, int bytes) {
    for (int b = 0; b < bytes; ++b) out[b] = static_cast<unsigned char>(value >> (8 * b));
}

// The twelve IMU statistics of one sample: its six values and the six divided by its interval.
void imu_values(const AntCalSampleSensor& s, double interval, double (&values)[imu_stat_count]) {
    // Relies on the x, y and z indices of each group following one another. The interval must not
    // be zero: a delta of 0.02 over 0.01 s gives a rate of 2.
    for (int i = 0; i < 3; ++i) {
        values[imu_delta_velocity_x + i] = s.delta_velocity[i];
        values[imu_delta_theta_x + i] = s.delta_theta[i];
        values[imu_delta_velocity_rate_x + i] = s.delta_velocity[i] / interval;
        values[imu_delta_theta_rate_x + i] = s.delta_theta[i] / interval;
    }
}

// Context for `stat_window_trim`, which takes a plain function and a pointer. `remove` recomputes
// the twelve values from the stored sample and its interval, so it subtracts what
// `transfer_sensor` added, as long as the slot has not been overwritten.
struct ImuTrim {
    AntCalBuffer* buffer;
    static void remove(void* context, uint64_t slot, double interval) {
        AntCalBuffer& b = *static_cast<ImuTrim*>(context)->buffer;
        double values[imu_stat_count];
        imu_values(b.sensor.samples[slot], interval, values);
        for (int k = 0; k < imu_stat_count; ++k) stat_remove(b.imu_stats[k], values[k]);
    }
};

}  // namespace

// Takes at most one complete slot per source and returns how many it took. `taken` must come in
// all true, since entries are only cleared here; `sources` is filled from the front, and only the
// first `count` entries mean anything.
int AntLeverCal_Internal::stream_buffer_common(DataStore& staging, bool taken[4], int sources[4]) {
    double times[4] = {0.0, 0.0, 0.0, 0.0};
    int count = 0;
    uint16_t flags = 0;
    // Has to run before `take`, which clears the slot that holds the receive time.
    auto taken_source = [&](int source, double receive_time) {
        flags = static_cast<uint16_t>(flags | (1u << source));
        sources[count] = source;
        times[count] = receive_time;
        ++count;
        order_counts[1 + source] += 1;
    };

    const uint64_t sensor_slot = DataStore::sensor_slot(staging.sensor_read);
    if (complete(staging.sensor[sensor_slot])) {
        add_sensor(*store, staging.sensor[sensor_slot]);
        taken_source(source_sensor, staging.sensor[sensor_slot].host_receive_time);
        take(staging.sensor, sensor_slot, staging.sensor_read, staging.sensor_staged);
    } else {
        // The read counter stays where it is, so the same slot is looked at again on the next
        // pass.
        taken[source_sensor] = false;
    }
    for (int r = 0; r < 2; ++r) {
        const uint64_t slot = DataStore::gnss_slot(staging.gnss_read(r));
        AntCalDeviceGNSS* ring = staging.gnss(r);
        if (complete(ring[slot])) {
            add_gnss(*store, r, ring[slot]);
            taken_source(source_gnss1 + r, ring[slot].host_receive_time);
            take(ring, slot, staging.gnss_read(r), staging.gnss_staged(r));
        } else {
            taken[source_gnss1 + r] = false;
        }
    }
    const uint64_t filter_slot = DataStore::filter_slot(staging.filter_read);
    if (complete(staging.filter[filter_slot])) {
        add_filter(*store, staging.filter[filter_slot]);
        taken_source(source_filter, staging.filter[filter_slot].host_receive_time);
        take(staging.filter, filter_slot, staging.filter_read, staging.filter_staged);
    } else {
        taken[source_filter] = false;
    }
    if (count == 0) return 0;

    // `sources` is put in arrival order only while the log is open; otherwise it keeps the order
    // of the checks above: sensor, the two receivers, filter.
    if (order_log.is_open()) {
        // Ascending receive time; a source with an equal time stays behind the earlier one.
        for (int i = 1; i < count; ++i) {
            for (int j = i; j > 0 && times[j] < times[j - 1]; --j) {
                std::swap(times[j], times[j - 1]);
                std::swap(sources[j], sources[j - 1]);
            }
        }
        // The low bits say which sources are present, and from bit 8 on two bits each give the
        // order. Source 3 before source 1 gives 0x0A for presence and 0x0700 for the order,
        // together 0x070A. Unused positions read as source 0, so the number of presence bits tells
        // how many count.
        for (int i = 0; i < count; ++i)
            flags = static_cast<uint16_t>(flags | (sources[i] << (8 + 2 * i)));
        // Fixed size: 2 bytes of flags and four 8-byte times. With fewer than four sources the
        // remaining times stay zero, so a reader can step through the log in 34-byte records.
        unsigned char record[34] = {};
        put_le(record, flags, 2);
        for (int i = 0; i < count; ++i) {
            uint64_t bits = 0;
            std::memcpy(&bits, &times[i], sizeof bits);
            put_le(record + 2 + 8 * i, bits, 8);
        }
        order_log.write(reinterpret_cast<const char*>(record), sizeof record);
        // Entry 0 counts the log records; the entries after it count the samples taken from each
        // source, whether or not the log is open.
        order_counts[0] += 1;
    }
    return count;
}

bool AntLeverCal_Internal::stream_buffer_init(DataStore& staging) {
    return stream_buffer(staging, true);
}

bool AntLeverCal_Internal::stream_buffer_cal(DataStore& staging) {
    return stream_buffer(staging, false);
}

bool AntLeverCal_Internal::stream_buffer(DataStore& staging, bool initialisation) {
    bool taken[4] = {true, true, true, true};
    int sources[4] = {0, 0, 0, 0};
    const int count = stream_buffer_common(staging, taken, sources);
    // Reset even when nothing arrived, so the list of the previous pass is not mistaken for this
    // one's.
    transferred_count = 0;
    if (count == 0) return false;
    // Arrival order needs the sorted `sources`, hence the second condition. In the other branch
    // the sources go in the order of their numbers, whatever their receive times.
    if (settings->arrival_order != 0 && settings->record_run_files != 0) {
        for (int i = 0; i < count; ++i) transfer(staging, sources[i], initialisation);
    } else {
        for (int source = 0; source < 4; ++source)
            if (taken[source]) transfer(staging, source, initialisation);
    }
    if (order_counts[1 + source_sensor] - sensors_at_last_append_ >= kAppendEvery)
        append_run_files();
    // True only when an IMU sample came in. A pass that brought just GNSS or filter data returns
    // false, although `transferred_count` is then above zero.
    return taken[source_sensor];
}

void AntLeverCal_Internal::transfer(DataStore& staging, int source, bool initialisation) {
    transferred[transferred_count++] = source;
    switch (source) {
        case source_sensor:
            transfer_sensor(staging, initialisation);
            break;
        case source_gnss1:
        case source_gnss2:
            transfer_gnss(staging, source - source_gnss1, initialisation);
            break;
        default:
            transfer_filter(staging, initialisation);
            break;
    }
}

void AntLeverCal_Internal::transfer_gnss(DataStore& staging, int receiver, bool initialisation) {
    const AntCalDeviceGNSS& record = staging.gnss_staged(receiver);
    // Calibration pushes straight away; only initialisation places a first record, notes its time
    // and judges whether the receiver is there.
    if (!initialisation) {
        buffer.push_gnss(receiver, record);
        return;
    }
    bool& valid_seen = receiver == 0 ? gnss1_valid_seen : gnss2_valid_seen;
    if (buffer.gnss(receiver).times.count == 0) {
        buffer.place_first_gnss(receiver, record);
        (receiver == 0 ? first_gnss1_time : first_gnss2_time) = record.gps_time;
        if (record.timestamp.valid_flags != 0) valid_seen = true;
        return;
    }
    const uint64_t slot = buffer.push_gnss(receiver, record);
    if (record.timestamp.valid_flags != 0) valid_seen = true;
    // A receiver that has filled its whole ring without one valid time stamp is not there.
    if (slot == 0 && !valid_seen) (receiver == 0 ? gnss1_used : gnss2_used) = false;
}

void AntLeverCal_Internal::transfer_filter(DataStore& staging, bool initialisation) {
    const AntCalDeviceFilter& record = staging.filter_staged;
    // The first record is placed rather than pushed, and its time is kept as the start of the
    // filter data.
    if (initialisation && buffer.filter.times.count == 0) {
        buffer.place_first_filter(record);
        first_filter_time = record.gps_time;
        return;
    }
    buffer.push_filter(record);
}

void AntLeverCal_Internal::transfer_sensor(DataStore& staging, bool initialisation) {
    const AntCalDeviceSensor& record = staging.sensor_staged;
    if (initialisation && buffer.sensor.times.count == 0) {
        buffer.place_first_sensor(record);
        // The first minor cycle goes in together with the first sample, which keeps one cycle per
        // sample from the start. This branch adds nothing to the window or to the value
        // statistics.
        buffer.place_first_minor();
        first_sensor_time = record.gps_time;
        return;
    }
    ImuTrim trim{&buffer};
    // Trimming comes before the push: the callback reads the old samples from their slots, and the
    // push may reuse the oldest one. The newest interval can only join the window after the push.
    stat_window_trim(buffer.imu_window, buffer.sensor.times, &ImuTrim::remove, &trim);
    const uint64_t s = buffer.push_sensor(record);
    stat_window_add_newest(buffer.imu_window, buffer.sensor.times);
    // Only samples whose interval counts in the window enter the value statistics, so that
    // whatever enters them also leaves them (a zero interval would give infinite rates).
    const double interval = sample_time_interval(buffer.sensor.times.data[s]);
    if (interval_counts(interval)) {
        double values[imu_stat_count];
        imu_values(buffer.sensor.samples[s], interval, values);
        for (int k = 0; k < imu_stat_count; ++k) stat_add(buffer.imu_stats[k], values[k]);
    }
    // The sample's slot is handed over so that the new cycle belongs to the sample just pushed.
    const uint64_t m = buffer.push_minor(1.0, 0.0, true, s);
    if (!initialisation) return;

    AntCalSampleMinorCycle& cycle = buffer.minor.samples[m];
    auto& in = cycle.increments;
    const double dt = sample_time_interval(buffer.minor.times.data[m]);
    for (int i = 0; i < 3; ++i) {
        // Delta velocity arrives in g·s: 0.01 becomes 0.0980665 m/s, which over 0.01 s is a
        // specific force of 9.80665 m/s². The angle increments are carried over unscaled.
        in.si_delta_velocity[i] = in.delta_velocity[i] * kStandardGravity;
        in.si_delta_theta[i] = in.delta_theta[i];
        // With a zero or negative interval the rates are left as they are instead of becoming
        // infinite or changing sign.
        if (dt > 0.0) {
            in.specific_force[i] = in.si_delta_velocity[i] / dt;
            in.angular_rate[i] = in.si_delta_theta[i] / dt;
        }
    }
    // The accumulation is given the whole cycle, so its SI increments are filled in before this
    // call.
    body_integral_accumulate(cycle.integral.body, cycle);
}

}  // namespace AntCal
