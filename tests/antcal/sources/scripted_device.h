/*
 * Stands in for a device on the other end of a link, entirely within the caller's thread. A packet
 * sent through the device's send callback goes to answer, which records the command, applies the
 * scripted faults, lets execute read or change the model, and has reply feed the response straight
 * back into the same device object. The reply has therefore been handed over before the send
 * returns. The public maps are the model and the script at once: a test sets them beforehand and
 * inspects them afterwards.
 */
#pragma once
// A device that answers configuration commands at once, inside the send callback, from a plain
// model of its message formats, stream flags and base rates; with scripted faults: refusals of a
// command, replies one byte too long, commands it does not list, a disconnect after so many
// commands. Enough to drive the live source's configuration and restore without a device thread.

#include <array>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "harlow/device/device.h"
#include "zeb/field_view.h"
#include "zeb/packet.h"

namespace antcal_test {

// One entry of a format list, three bytes on the wire: descriptor, then decimation with the high
// byte first. The defaulted comparison lets a test compare whole lists.
struct FormatEntry {
    uint8_t descriptor = 0;
    uint16_t decimation = 0;
    bool operator==(const FormatEntry&) const = default;
};

// Must stay at the address where it was constructed, because the device keeps a pointer to it as
// callback context.
struct ScriptedDevice {
    zeb::Device device;
    // Per data set: base rate (Hz), stream flag, format list.
    std::map<uint8_t, uint16_t> base_rate_hz = {{0x80, 500}, {0x91, 4}, {0x92, 4}, {0x82, 500}};
    std::map<uint8_t, uint8_t> stream_enabled = {{0x80, 1}, {0x91, 1}, {0x92, 0}, {0x82, 1}};
    std::map<uint8_t, std::vector<FormatEntry>> formats = {
        {0x80, {{0x04, 1}, {0x05, 1}}},
        {0x91, {{0x03, 2}}},
        {0x92, {{0x03, 2}, {0x0B, 2}}},
        {0x82, {{0x01, 5}, {0x02, 5}, {0x05, 5}}},
    };
    // Follows the set 0x01 commands: 0x02 sets it, 0x06 clears it.
    bool idle = false;
    // Faults: refusals left per (set, field) with their reply code; fields whose replies carry
    // one byte too many; commands after which the device is gone.
    std::map<std::pair<uint8_t, uint8_t>, std::pair<int, uint8_t>> refusals;
    // The presence of the key is what counts, not the value stored under it.
    std::map<std::pair<uint8_t, uint8_t>, bool> long_replies;
    // Negative means never. With 2, the first two commands are answered; the third is still
    // recorded, then marks the device disconnected and gets no reply.
    int disconnect_after = -1;
    // Every command received, (set, field).
    std::vector<std::pair<uint8_t, uint8_t>> commands;

    // Generic and legacy commands by default, two receivers.
    ScriptedDevice() {
        // This fills the device's own list of supported commands. The model does not consult it
        // when answering, so a command left out here would still be acknowledged if sent.
        for (uint8_t field : {0x02, 0x06}) device.setSupported(0x01, field);
        for (uint8_t field : {0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0E, 0x0F, 0x11})
            device.setSupported(0x0C, field);
        device.setSupported(0x0D, 0x54);
        device.setSupported(0x0D, 0x13);
        device.callback_context = this;
        device.send_callback = &ScriptedDevice::send;
        device.update_callback = &zeb::Device::wait_update;
    }
    ~ScriptedDevice() {
        // The device is declared first and so destroyed last, after the maps; without callbacks it
        // cannot reach them by then.
        device.send_callback = nullptr;
        device.update_callback = nullptr;
    }

    static bool send(zeb::Interface* device, const uint8_t* bytes, size_t length) {
        auto* self = static_cast<ScriptedDevice*>(device->callback_context);
        return self->answer(bytes, length);
    }

    bool answer(const uint8_t* bytes, size_t length) {
        if (device.is_disconnected()) return false;
        // The packet and field views point into this copy, so it has to outlive them.
        std::vector<uint8_t> copy(bytes, bytes + length);
        zeb_packet_view packet;
        packet_from_buffer(packet, copy.data(), copy.size());
        const zeb_field_view field = field_first(packet);
        // A packet without a valid field counts as sent but is neither recorded nor answered. Of
        // several fields, the first is the one handled.
        if (!field_is_valid(field)) return true;
        const uint8_t set = packet_descriptor_set(packet);
        const uint8_t command = field.field_descriptor;
        commands.emplace_back(set, command);
        if (disconnect_after >= 0 && static_cast<int>(commands.size()) > disconnect_after) {
            device.set_disconnected(true);
            return true;  // sent, never answered
        }
        const std::vector<uint8_t> p(field.payload, field.payload + field.payload_length);
        uint8_t code = 0;
        auto refusal = refusals.find({set, command});
        if (refusal != refusals.end() && refusal->second.first > 0) {
            // Each refusal is used up by one command, so a count of 2 refuses twice and the third
            // attempt is executed.
            refusal->second.first -= 1;
            code = refusal->second.second;
        }
        uint8_t response_descriptor = 0;
        std::vector<uint8_t> response;
        // A refused command leaves the model unchanged and is answered by the acknowledgement
        // alone.
        if (code == 0) execute(set, command, p, response_descriptor, response);
        // Commands that return no data have an empty response and are not lengthened.
        if (long_replies.count({set, command}) != 0 && !response.empty()) response.push_back(0);
        reply(set, command, code, response_descriptor, response);
        return true;
    }

    void execute(uint8_t set, uint8_t command, const std::vector<uint8_t>& p, uint8_t& rd,
                 std::vector<uint8_t>& r) {
        auto put16 = [&](uint16_t v) {
            // High byte first: 500 goes out as 0x01, 0xF4.
            r.push_back(static_cast<uint8_t>(v >> 8));
            r.push_back(static_cast<uint8_t>(v));
        };
        auto put_list = [&](uint8_t data_set) {
            const auto& list = formats[data_set];
            r.push_back(static_cast<uint8_t>(list.size()));
            for (const FormatEntry& e : list) {
                r.push_back(e.descriptor);
                put16(e.decimation);
            }
        };
        auto take_list = [&](uint8_t data_set, size_t at) {
            std::vector<FormatEntry> list;
            const size_t count = at < p.size() ? p[at] : 0;
            // Entry k ends at byte at + 3 + 3k, so an entry cut short is dropped. With at = 1 and
            // two entries, the last byte needed is index 7, a payload of 8 bytes.
            for (size_t k = 0; k < count && at + 3 + 3 * k < p.size(); ++k) {
                const size_t e = at + 1 + 3 * k;
                list.push_back({p[e], static_cast<uint16_t>(p[e + 1] << 8 | p[e + 2])});
            }
            // Replaces the whole list; a count of zero or a missing count byte empties it.
            formats[data_set] = list;
        };
        if (set == 0x01) {
            if (command == 0x02) idle = true;
            if (command == 0x06) idle = false;
            return;
        }
        // Other sets are acknowledged with code 0 and change nothing.
        if (set != 0x0C) return;
        switch (command) {
            case 0x06: rd = 0x83, put16(base_rate_hz[0x80]); break;
            case 0x07: rd = 0x84, put16(base_rate_hz[0x91]); break;
            case 0x0B: rd = 0x8A, put16(base_rate_hz[0x82]); break;
            case 0x0E:
                rd = 0x8E;
                r.push_back(p.at(0));
                // A data set not in the map is added with rate 0 and reported so. An empty payload
                // makes at() throw.
                put16(base_rate_hz[p.at(0)]);
                break;
            case 0x08:
            case 0x09:
            case 0x0A: {
                const uint8_t data_set = command == 0x08 ? 0x80 : command == 0x09 ? 0x91 : 0x82;
                // A first byte of 1 writes the list and returns no data; other values read it
                // back.
                if (p.at(0) == 1) {
                    take_list(data_set, 1);
                } else {
                    rd = static_cast<uint8_t>(0x80 + (command - 0x08));
                    put_list(data_set);
                }
                break;
            }
            case 0x0F:
                if (p.at(0) == 1) {
                    take_list(p.at(1), 2);
                } else {
                    rd = 0x8F;
                    r.push_back(p.at(1));
                    put_list(p.at(1));
                }
                break;
            case 0x11:
                if (p.at(0) == 1) {
                    stream_enabled[p.at(1)] = p.at(2);
                } else {
                    rd = 0x85;
                    r.push_back(p.at(1));
                    r.push_back(stream_enabled[p.at(1)]);
                }
                break;
            default: break;
        }
    }

    // Puts the acknowledgement field 0xF1, holding the command and its code, ahead of the data
    // field. An rd of 0 means there is no data field.
    void reply(uint8_t set, uint8_t command, uint8_t code, uint8_t rd,
               const std::vector<uint8_t>& response) {
        uint8_t buffer[ZEB_PACKET_MAX_LENGTH];
        zeb_packet_view packet;
        packet_create(packet, buffer, sizeof buffer, set);
        uint8_t* payload = nullptr;
        if (packet_alloc_field(packet, 0xF1, 2, &payload) >= 0) {
            payload[0] = command;
            payload[1] = code;
        }
        if (rd != 0 && packet_alloc_field(packet, rd, response.size(), &payload) >= 0)
            std::copy(response.begin(), response.end(), payload);
        packet_finalize(packet);
        device.receive_packet(packet);
    }

    // Counts the linked dispatch handlers, holding the link lock during the walk, so a test can
    // tell whether any were left behind.
    int handlers_linked() {
        auto lock = device.lock_link();
        int n = 0;
        for (zeb_dispatch_handler* h = device.dispatch_handlers; h != nullptr; h = h->next) ++n;
        return n;
    }
};

}  // namespace antcal_test
