/*
 * Builds command packets, hands them to a simulated device and takes its answers apart into plain
 * fields, all in memory and on the caller's thread. `exchange` joins the steps: it encodes one
 * command, passes it to the device, drains the output and parses it. It returns whatever was
 * waiting, so replies held back earlier or streamed packets come along with the command's own.
 */
#pragma once
// Test side of the simulated device's link: sends one command field and gathers the packets the
// device answers with.

#include <chrono>
#include <cstdint>
#include <vector>

#include "harlow/simulated_device/simulated_device.h"
#include "zeb/field_view.h"
#include "zeb/packet.h"

namespace harlow::test {

struct ReceivedField {
    uint8_t descriptor_set = 0;
    uint8_t descriptor = 0;
    std::vector<uint8_t> payload;
};

inline std::vector<uint8_t> command_bytes(uint8_t set, uint8_t field,
                                          const std::vector<uint8_t>& payload) {
    zeb::PacketBuffer packet;
    packet_reset(packet.view, set);
    uint8_t* out = nullptr;
    // Reserves room for the payload and points `out` at it; the bytes must be written before the
    // packet is finalized.
    packet_alloc_field(packet.view, field, payload.size(), &out);
    for (size_t i = 0; i < payload.size(); ++i) out[i] = payload[i];
    packet_finalize(packet.view);
    return {packet.data, packet.data + packet_total_length(packet.view)};
}

// Every field of every valid packet in `bytes`, in order.
inline std::vector<ReceivedField> parse_fields(const std::vector<uint8_t>& bytes) {
    std::vector<ReceivedField> fields;
    std::vector<uint8_t> copy = bytes;
    size_t at = 0;
    while (at + 6 <= copy.size()) {
        zeb_packet_view view;
        packet_from_buffer(view, copy.data() + at, copy.size() - at);
        // Noise or a damaged packet moves the search on by one byte only, so a good packet that
        // begins inside the rejected bytes is still found.
        if (copy[at] != ZEB_SYNC_1 || !packet_is_valid(view)) {
            ++at;
            continue;
        }
        zeb_field_view field = field_first(view);
        while (field_is_valid(field)) {
            // The payload is copied out, since the view points into `copy`, which is gone after
            // the return.
            fields.push_back({field.descriptor_set,
                              field.field_descriptor,
                              {field.payload, field.payload + field.payload_length}});
            if (!field_next(field)) break;
        }
        at += packet_total_length(view);
    }
    return fields;
}

inline std::vector<uint8_t> drain(SimulatedDevice& device,
                                  std::chrono::milliseconds wait = std::chrono::milliseconds(0)) {
    std::vector<uint8_t> bytes;
    uint8_t chunk[512];
    size_t n = 0;
    // `wait` applies to each read, and the first empty read ends the loop. With the default of 0
    // only bytes already waiting are taken.
    while ((n = device.read(chunk, sizeof chunk, wait)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + n);
    return bytes;
}

// Sends one command and returns the fields of everything the device answered.
inline std::vector<ReceivedField> exchange(SimulatedDevice& device, uint8_t set, uint8_t field,
                                           const std::vector<uint8_t>& payload) {
    const std::vector<uint8_t> bytes = command_bytes(set, field, payload);
    // The result is not checked: a disconnected device simply yields no fields. As the drain does
    // not wait, the reply has to be ready when `receive` returns.
    device.receive(bytes.data(), bytes.size());
    return parse_fields(drain(device));
}

}  // namespace harlow::test
