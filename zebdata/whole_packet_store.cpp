#include <cmath>

#include "zeb/field_view.h"
#include "zebdata/decoders.h"

namespace {

bool has_reply_field(const zeb_packet_view& packet) {
    for (zeb_field_view f = field_first(packet); field_is_valid(f); field_next(f)) {
        if (f.field_descriptor == 0xF1) return true;
    }
    return false;
}

// Packets between two sensor times are stored at t, t + 0.0001, t + 0.0002, ... in arrival
// order. A packet of the same burst starts its search behind the one before instead of at t, so
// a long burst costs constant time per packet. The run of tries is bounded: past it the packet
// goes just behind the series' last sample, so a time too large for 0.0001 to change it cannot
// turn the search into a hang.
bool add_bumped(Timeseries<zeb::PacketBuffer>& series, double key, const zeb_packet_view& packet,
                WholePacketBursts::Burst& burst) {
    double next = key;
    const bool same_burst =
        burst.key == key && !series.empty() && series.latest().first == burst.last_stored;
    if (same_burst) next = burst.last_stored + 0.0001;
    constexpr int kTries = 64;
    for (int i = 0; i < kTries; ++i) {
        if (series.add_entry(next, packet)) {
            burst = {key, next};
            return true;
        }
        next += 0.0001;
    }
    if (series.empty()) return false;
    const double last = series.latest().first;
    double behind = last + 0.0001;
    if (!(behind > last)) behind = std::nextafter(last, INFINITY);
    if (!std::isfinite(behind) || !series.add_entry(behind, packet)) return false;
    burst = {key, behind};
    return true;
}

}  // namespace

bool store_whole_packet(ZEB_Data& store, const zeb_packet_view& packet, WholePacketBursts& bursts) {
    // Data sets from 0x80 up without a decoder of their own are counted, not kept.
    if (packet_descriptor_set(packet) >= 0x80) return true;
    const double key = latest_sensor_time(store).value_or(-1.0);
    const bool reply = has_reply_field(packet);
    auto& target = reply ? store.reply_packets : store.command_packets;
    if (!add_bumped(target, key, packet, reply ? bursts.reply : bursts.command)) return true;
    ++(reply ? store.statistics.reply_packets_stored : store.statistics.command_packets_stored);
    return true;
}
