/*
 * Walks a sensor packet once to sort its fields into slots and stores them only afterwards,
 * because the key for the samples depends on which times the packet holds. That key is the
 * packet's own GPS time or, when it has no time at all, the latest one already stored. System
 * packets borrow the same fallback through latest_sensor_time.
 */
#include "zeb/field_view.h"
#include "zebdata/decoders.h"
#include "zebdata/field_slots.h"

// The shared stamps win whenever they yield a time, even if the other series reaches further.
std::optional<double> latest_sensor_time(const ZEB_Data& store) {
    if (auto t = last_time(store.gps_timestamp)) return t;
    return last_time(store.sensor_gps_timestamp);
}

bool decode_sensor_packet(ZEB_Data& store, const zeb_packet_view& packet) {
    DataStatistics& stats = store.statistics;
    auto sensor_time = single(0x12, store.sensor_gps_timestamp);
    auto shared_time = single(0xD3, store.gps_timestamp);
    auto reference_time = single(0xD5, store.reference_timestamp);
    SlotGroup fields(single(0x04, store.scaled_accel), single(0x05, store.scaled_gyro),
                     single(0x06, store.scaled_mag), single(0x07, store.delta_theta),
                     single(0x08, store.delta_velocity), single(0x0C, store.comp_euler_angles),
                     single(0x14, store.temperature_abs), single(0x17, store.scaled_pressure),
                     single(0x40, store.odometer_data));

    for (zeb_field_view f = field_first(packet); field_is_valid(f); field_next(f)) {
        if (sensor_time.take(f)) {
            ++stats.sensor_gps_time_fields;
        } else if (shared_time.take(f)) {
            ++stats.sensor_shared_time_fields;
        } else if (reference_time.take(f)) {
            ++stats.sensor_reference_time_fields;
        } else {
            fields.take(f);
        }
    }

    // Checked before any store_at, so a rejected packet adds no samples, though its time fields
    // are already counted.
    if ((sensor_time.seen && !possible_time(sensor_time.value)) ||
        (shared_time.seen && !possible_time(shared_time.value))) {
        return false;
    }
    double key = -1.0;
    if (sensor_time.seen) {
        key = gps_seconds(sensor_time.value);
        sensor_time.store_at(key);
    }
    // Comes second so that it overrides: sensor time 100.0 with shared time 100.5 files each stamp
    // under its own value and the other fields under 100.5.
    if (shared_time.seen) {
        key = gps_seconds(shared_time.value);
        shared_time.store_at(key);
    }
    if (reference_time.seen) {
        // Keyed by its own value; the other fields keep the GPS key (or -1.0).
        reference_time.store_at(static_cast<double>(reference_time.value.nanoseconds) * 1e-9);
    } else if (!sensor_time.seen && !shared_time.seen) {
        // A packet with a time of its own keeps it, even when the recorded time steps back.
        if (auto latest = latest_sensor_time(store)) key = *latest;
    }
    fields.store_at(key);
    return true;
}
