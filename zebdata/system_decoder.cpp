/*
 * Collects a system packet's fields, then stores them under its shared time or, without one, under
 * the latest sensor time.
 */
#include "zeb/field_view.h"
#include "zebdata/decoders.h"
#include "zebdata/field_slots.h"

bool decode_system_packet(ZEB_Data& store, const zeb_packet_view& packet) {
    auto shared_time = single(0xD3, store.system_gps_timestamp);
    SlotGroup fields(single(0x01, store.system_built_in_test),
                     single(0x02, store.system_time_sync_status));

    for (zeb_field_view f = field_first(packet); field_is_valid(f); field_next(f)) {
        if (shared_time.take(f)) {
            ++store.statistics.position_echo_and_system_time_fields;
        } else {
            fields.take(f);
        }
    }

    if (shared_time.seen && !possible_time(shared_time.value)) return false;
    // Earlier system stamps are not consulted; -1.0 stays only when neither the packet nor the
    // sensor series give a time.
    double key = latest_sensor_time(store).value_or(-1.0);
    if (shared_time.seen) {
        key = gps_seconds(shared_time.value);
        shared_time.store_at(key);
    }
    fields.store_at(key);
    return true;
}
