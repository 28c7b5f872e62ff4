#include "zeb/field_view.h"
#include "zebdata/decoders.h"
#include "zebdata/field_slots.h"

namespace {

// The second payload byte of a reply field is its error code; only these codes are counted.
void count_reply(DataStatistics& stats, const zeb_field_view& reply) {
    if (reply.payload_length < 2) return;
    switch (reply.payload[1]) {
        case 0:
            ++stats.reply_code_0;
            break;
        case 1:
            ++stats.reply_code_1;
            break;
        case 3:
            ++stats.reply_code_3;
            break;
        case 4:
            ++stats.reply_code_4;
            break;
        case 5:
            ++stats.reply_code_5;
            break;
        default:
            break;
    }
}

}  // namespace

bool decode_aiding_packet(ZEB_Data& store, const zeb_packet_view& packet) {
    auto position = single(0xA2, store.aiding_pos_llh);
    // The body-frame velocity echo (0x81) shares the layout of the NED velocity echo.
    SlotGroup fields(single(0x81, store.aiding_vel_body_frame), single(0xA9, store.aiding_vel_ned),
                     single(0xB1, store.aiding_heading_true));

    for (zeb_field_view f = field_first(packet); field_is_valid(f); field_next(f)) {
        if (position.take(f)) {
            ++store.statistics.position_echo_and_system_time_fields;
        } else if (f.field_descriptor == 0xF1) {
            count_reply(store.statistics, f);
        } else {
            fields.take(f);
        }
    }

    // The time inside an aiding echo is the sender's; the echo is filed under the sensor time.
    const double key = latest_sensor_time(store).value_or(-1.0);
    position.store_at(key);
    fields.store_at(key);
    return true;
}
