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
// order. The run of tries is bounded: past it the packet goes just behind the series' last
// sample, so a long burst of commands, or a time too large for 0.0001 to change it, cannot turn
// the search into a hang.
bool add_bumped(Timeseries<zeb::PacketBuffer>& series, double key, const zeb_packet_view& packet) {
    constexpr int kTries = 64;
    for (int i = 0; i < kTries; ++i) {
        if (series.add_entry(key, packet)) return true;
        key += 0.0001;
    }
    if (series.samples.empty()) return false;
    const double last = series.samples.back().first;
    double behind = last + 0.0001;
    if (!(behind > last)) behind = std::nextafter(last, INFINITY);
    return std::isfinite(behind) && series.add_entry(behind, packet);
}

}  // namespace

void store_whole_packet(ZEB_Data& store, const zeb_packet_view& packet) {
    // Data sets from 0x80 up without a decoder of their own are counted, not kept.
    if (packet_descriptor_set(packet) >= 0x80) return;
    const double key = latest_sensor_time(store).value_or(-1.0);
    const bool reply = has_reply_field(packet);
    auto& target = reply ? store.reply_packets : store.command_packets;
    if (!add_bumped(target, key, packet)) return;
    ++(reply ? store.statistics.reply_packets_stored : store.statistics.command_packets_stored);
}
