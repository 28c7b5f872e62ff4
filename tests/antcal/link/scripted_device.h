#pragma once
// A device object driven by the test itself: it records every packet sent to it and answers each
// command from a script, delivered on the next update callback, as a host delivers a reply that
// arrived while the plug-in waited.

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "harlow/device/device.h"
#include "zeb/field_view.h"
#include "zeb/packet.h"

namespace link_test {

struct SentCommand {
    uint8_t descriptor_set = 0;
    uint8_t field_descriptor = 0;
    std::vector<uint8_t> payload;
};

struct ScriptedReply {
    uint8_t code = 0;                 // 0 acknowledges
    uint8_t response_descriptor = 0;  // 0: no data field in the reply
    std::vector<uint8_t> response;
    bool answer = true;  // false: the device stays silent
};

inline std::vector<uint8_t> reply_packet(uint8_t set, uint8_t field, const ScriptedReply& r) {
    uint8_t buffer[ZEB_PACKET_MAX_LENGTH];
    zeb_packet_view packet;
    packet_create(packet, buffer, sizeof(buffer), set);
    uint8_t* payload = nullptr;
    if (packet_alloc_field(packet, 0xF1, 2, &payload) < 0) return {};
    payload[0] = field;
    payload[1] = r.code;
    if (r.response_descriptor != 0) {
        // A reply too long for one packet is not a reply a device can give.
        if (packet_alloc_field(packet, r.response_descriptor, r.response.size(), &payload) < 0)
            return {};
        if (!r.response.empty()) std::memcpy(payload, r.response.data(), r.response.size());
    }
    packet_finalize(packet);
    return {buffer, buffer + packet_total_length(packet)};
}

class ScriptedDevice {
  public:
    zeb::Device device;
    std::vector<SentCommand> sent;
    std::map<uint16_t, ScriptedReply> script;  // by set × 256 + field; absent: plain ACK
    // When set, answers every command in place of the script.
    std::function<ScriptedReply(const SentCommand&)> responder;
    bool send_ok = true;
    bool update_ok = true;
    int updates_before_giving_up = 50;  // a silent device: the update callback then fails
    int updates = 0;

    ScriptedDevice() {
        device.callback_context = this;
        device.send_callback = &ScriptedDevice::send;
        device.update_callback = &ScriptedDevice::update;
    }
    ScriptedDevice(const ScriptedDevice&) = delete;
    ScriptedDevice& operator=(const ScriptedDevice&) = delete;

    void support(std::initializer_list<std::pair<uint8_t, uint8_t>> pairs) {
        for (auto [set, field] : pairs) device.setSupported(set, field);
    }
    void reply(uint8_t set, uint8_t field, ScriptedReply r) {
        script[static_cast<uint16_t>(set * 256 + field)] = std::move(r);
    }
    // The payload bytes of the last command, as sent.
    std::vector<uint8_t> last_payload() const {
        return sent.empty() ? std::vector<uint8_t>{} : sent.back().payload;
    }

  private:
    std::optional<std::vector<uint8_t>> due_reply;
    int silent_updates = 0;

    static ScriptedDevice* self(zeb::Interface* device) {
        return static_cast<ScriptedDevice*>(device->callback_context);
    }
    static bool send(zeb::Interface* device, const uint8_t* bytes, size_t length) {
        ScriptedDevice* s = self(device);
        if (!s->send_ok) return false;
        std::vector<uint8_t> copy(bytes, bytes + length);
        zeb_packet_view packet;
        packet_from_buffer(packet, copy.data(), copy.size());
        if (!packet_is_valid(packet)) return false;
        SentCommand command;
        command.descriptor_set = packet_descriptor_set(packet);
        const zeb_field_view field = field_first(packet);
        if (field_is_valid(field)) {
            command.field_descriptor = field.field_descriptor;
            command.payload.assign(field.payload, field.payload + field.payload_length);
        }
        s->sent.push_back(command);
        const auto it = s->script.find(
            static_cast<uint16_t>(command.descriptor_set * 256 + command.field_descriptor));
        const ScriptedReply r = s->responder            ? s->responder(command)
                                : it == s->script.end() ? ScriptedReply{}
                                                        : it->second;
        if (r.answer)
            s->due_reply = reply_packet(command.descriptor_set, command.field_descriptor, r);
        s->silent_updates = 0;
        return true;
    }
    static bool update(zeb::Interface* device, uint64_t, bool) {
        ScriptedDevice* s = self(device);
        ++s->updates;
        if (!s->update_ok) return false;
        if (s->due_reply) {
            const std::vector<uint8_t> bytes = std::move(*s->due_reply);
            s->due_reply.reset();
            s->device.receive(bytes.data(), bytes.size());
            return true;
        }
        return ++s->silent_updates < s->updates_before_giving_up;
    }
};

}  // namespace link_test
