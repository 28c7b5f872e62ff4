/*
 * Loads a recorded drive, estimates the rate of each set in it, and builds outgoing packets from
 * recorded ones. Loading keeps the streamed sets only and stamps each packet with its GPS time,
 * which the rate estimate then uses. The stream and poll builders both copy whole fields out of a
 * source packet and differ in how they choose them: by decimation and tick, or by a plain list of
 * descriptors.
 */
#include "harlow/simulated_device/drive_packets.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "zeb/field_view.h"
#include "zeb/fields.h"
#include "zeb/serializer.h"

namespace harlow {
namespace {

double gps_time_of(const zeb_packet_view& packet) {
    zeb_field_view field = field_first(packet);
    while (field_is_valid(field)) {
        if (field.field_descriptor == zeb::data_shared::GpsTimestamp::FIELD_DESCRIPTOR) {
            zeb::data_shared::GpsTimestamp stamp;
            velkor::Serializer serializer{field.payload, field.payload_length, 0};
            stamp.extract(serializer);
            // Weeks are turned into seconds so that times keep rising across a week change: week 2
            // with tow 10.5 gives 1209610.5. A packet without this field gets 0.0, which
            // drive_rates_hz takes as having no time.
            return stamp.week_number * 604800.0 + stamp.tow;
        }
        if (!field_next(field)) break;
    }
    return 0.0;
}

// Copies the first field with this descriptor. False means either that the source lacks it or that
// `out` could not take it; the builders treat both as a field left out.
bool copy_field(const zeb_packet_view& source, uint8_t descriptor, zeb_packet_view& out) {
    zeb_field_view field = field_first(source);
    while (field_is_valid(field)) {
        if (field.field_descriptor == descriptor) {
            uint8_t* payload = nullptr;
            if (packet_alloc_field(out, descriptor, field.payload_length, &payload) < 0) {
                return false;
            }
            std::memcpy(payload, field.payload, field.payload_length);
            return true;
        }
        if (!field_next(field)) break;
    }
    return false;
}

}  // namespace

bool load_drive_packets(const std::string& path, std::vector<DrivePacket>& packets,
                        std::string& error) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        error = path + ": cannot open the drive";
        return false;
    }
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    // fread returns 0 at the end of the file and on an error alike, so the error flag has to be
    // read before the file is closed.
    const bool read_error = std::ferror(file) != 0;
    std::fclose(file);
    if (read_error) {
        error = path + ": read error";
        return false;
    }
    // Cleared only now, so a drive that cannot be opened or read leaves the caller's packets
    // untouched. A readable file without usable packets leaves the list empty.
    packets.clear();
    size_t at = 0;
    while (at + ZEB_HEADER_LENGTH + ZEB_CHECKSUM_LENGTH <= bytes.size()) {
        if (bytes[at] != ZEB_SYNC_1 || bytes[at + 1] != ZEB_SYNC_2) {
            ++at;
            continue;
        }
        zeb_packet_view view;
        packet_from_buffer(view, bytes.data() + at, bytes.size() - at);
        if (!packet_is_valid(view)) {
            // Sync bytes can also turn up inside other data, so after a failed check the search
            // moves on by one byte only and cannot jump over a real packet that starts soon after.
            ++at;
            continue;
        }
        const size_t length = packet_total_length(view);
        if (stream_set_index(packet_descriptor_set(view))) {
            DrivePacket packet{zeb::PacketBuffer(view), 0.0};
            packet.gps_time_s = gps_time_of(packet.packet.view);
            packets.push_back(packet);
        }
        // A valid packet of another set is skipped whole, so its payload is not searched for sync
        // bytes.
        at += length;
    }
    if (packets.empty()) {
        error = path + ": no sensor, GNSS or filter packets";
        return false;
    }
    return true;
}

std::array<uint16_t, 4> drive_rates_hz(const std::vector<DrivePacket>& packets) {
    std::array<uint64_t, 4> count{};
    std::array<double, 4> first{};
    std::array<double, 4> last{};
    for (const DrivePacket& packet : packets) {
        if (packet.gps_time_s <= 0.0) continue;
        const auto index = stream_set_index(packet_descriptor_set(packet.packet.view));
        if (!index) continue;
        // Packets are taken in file order; if the last time is not later than the first, the span
        // test below leaves the rate at 0.
        if (count[*index]++ == 0) first[*index] = packet.gps_time_s;
        last[*index] = packet.gps_time_s;
    }
    std::array<uint16_t, 4> rates{};
    for (size_t i = 0; i < rates.size(); ++i) {
        const double span_s = last[i] - first[i];
        if (count[i] < 2 || span_s <= 0.0) continue;
        // n packets span n - 1 intervals: 41 packets over 10 s give 40 / 10 = 4 Hz. Dividing the
        // full count would read high on short drives.
        rates[i] = static_cast<uint16_t>(std::lround((count[i] - 1) / span_s));
    }
    return rates;
}

bool build_stream_packet(const zeb_packet_view& source, const std::vector<FormatEntry>& format,
                         uint64_t tick, zeb::PacketBuffer& out) {
    packet_reset(out.view, packet_descriptor_set(source));
    bool any = false;
    for (const FormatEntry& entry : format) {
        // The zero test must come first, as it guards the modulo. Decimation 10 sends on ticks 0,
        // 10, 20, so tick 0 includes every entry that is not 0.
        if (entry.decimation == 0 || tick % entry.decimation != 0) continue;
        // copy_field stands on the left of `||` so that it runs for each entry; the other way
        // round, the first success would stop all later copies.
        any = copy_field(source, entry.descriptor, out.view) || any;
    }
    if (any) packet_finalize(out.view);
    return any;
}

bool build_polled_packet(const zeb_packet_view& source, const std::vector<uint8_t>& descriptors,
                         zeb::PacketBuffer& out) {
    packet_reset(out.view, packet_descriptor_set(source));
    bool any = false;
    for (const uint8_t descriptor : descriptors) {
        any = copy_field(source, descriptor, out.view) || any;
    }
    // When nothing was copied, `out` has been reset but not finalized, so the caller may use it
    // only if the result is true.
    if (any) packet_finalize(out.view);
    return any;
}

}  // namespace harlow
