/*
 * Turns one command field into a change of DeviceState and a FieldReply. handle_command_field
 * first asks the model whether the command exists, then branches on the set; configuration
 * commands go on to the poll, base rate, format and stream helpers. Each helper takes the reply by
 * value, with the command descriptor already filled in, and returns it either completed or passed
 * through refuse. State is written only after the payload has passed its checks, so a refused
 * command leaves the device as it was.
 */
#include "harlow/simulated_device/command_handler.h"

#include <optional>

namespace harlow {
namespace {

// First payload byte of the format and stream commands; a value other than these two is refused.
constexpr uint8_t FUNCTION_WRITE = 1;
constexpr uint8_t FUNCTION_READ = 2;

// High byte first: 0x01 0x2C gives 300. It does not check the length, so the caller must have made
// sure that two bytes are there.
uint16_t read_u16(const uint8_t* bytes) {
    return static_cast<uint16_t>((bytes[0] << 8) | bytes[1]);
}

void put_u16(std::vector<uint8_t>& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value & 0xFF));
}

// Drops whatever a helper had already added, so a refusal carries no data field and no polls. The
// command descriptor and send_reply are kept.
FieldReply refuse(FieldReply reply, uint8_t code) {
    reply.code = code;
    reply.data_descriptor = 0;
    reply.data.clear();
    reply.polls.clear();
    return reply;
}

// A format as the reply carries it: count, then (descriptor, decimation) entries. A format
// longer than a field holds goes out with its true count and the entries that fit, as the
// device's fixed reply buffer cuts it.
void put_format(std::vector<uint8_t>& out, const std::vector<FormatEntry>& format, size_t room) {
    out.push_back(static_cast<uint8_t>(format.size()));
    for (const FormatEntry& entry : format) {
        // The room is measured against all of `out`, including the set byte a generic read puts
        // first. With 249 bytes, 82 entries fit either way (1 + 246 or 2 + 246), so a format of
        // 100 entries goes out as count 100 followed by 82 entries.
        if (out.size() + 3 > room) break;
        out.push_back(entry.descriptor);
        put_u16(out, entry.decimation);
    }
}

// Reads `count` entries behind a count byte; nullopt when the length does not match or an entry
// is not acceptable.
std::optional<std::vector<FormatEntry>> parse_format(const uint8_t* bytes, size_t length,
                                                     size_t capacity) {
    if (length < 1) return std::nullopt;
    const size_t count = bytes[0];
    // The length must match exactly, which also keeps the entry reads below inside the payload:
    // two entries need 7 bytes. A lone count byte of 0 is accepted and gives an empty format.
    if (length != 1 + 3 * count || count > capacity) return std::nullopt;
    std::vector<FormatEntry> format;
    for (size_t k = 0; k < count; ++k) {
        const uint8_t* entry = bytes + 1 + 3 * k;
        // Descriptor 0 is refused, while decimation 0 is let through and means the field is never
        // sent.
        if (entry[0] == 0) return std::nullopt;
        format.push_back({entry[0], read_u16(entry + 1)});
    }
    return format;
}

// Reply data shares its packet with the 0xF1 field: 255 payload bytes less that field (4) and
// the data field's own header (2).
constexpr size_t REPLY_DATA_ROOM = 249;

// The format command of one set (legacy commands name it implicitly, the generic one names it
// in its payload). The legacy receiver command acts on both receivers: older devices had one.
FieldReply format_command(DeviceState& state, FieldReply reply, uint8_t descriptor_set,
                          const uint8_t* payload, size_t length, bool generic,
                          uint8_t data_descriptor) {
    if (length < 1) return refuse(reply, reply_code::invalid_parameter);
    const uint8_t function = payload[0];
    const uint8_t* rest = payload + 1;
    size_t rest_length = length - 1;
    // The generic form has its set byte behind the function byte. Pointer and length move past it
    // together, so from here on both forms are handled alike, and the set passed in by the caller
    // is overwritten.
    if (generic) {
        if (rest_length < 1) return refuse(reply, reply_code::invalid_parameter);
        descriptor_set = rest[0];
        ++rest;
        --rest_length;
    }
    const auto index = stream_set_index(descriptor_set);
    // Both checks are needed: the index exists for all four streamed sets, even for a receiver
    // this model does not have.
    if (!index || !state.model.has_set(descriptor_set)) {
        return refuse(reply, reply_code::invalid_parameter);
    }
    if (function == FUNCTION_READ) {
        if (rest_length != 0) return refuse(reply, reply_code::invalid_parameter);
        reply.data_descriptor = data_descriptor;
        // The set byte goes in before the format because put_format counts it against the room.
        if (generic) reply.data.push_back(descriptor_set);
        put_format(reply.data, state.streams[*index].format, REPLY_DATA_ROOM);
        return reply;
    }
    if (function != FUNCTION_WRITE) return refuse(reply, reply_code::invalid_parameter);
    auto format = parse_format(rest, rest_length, state.model.format_capacity);
    if (!format) return refuse(reply, reply_code::invalid_parameter);
    state.streams[*index].format = *format;
    // Index 2 is the place of 0x92 in STREAM_SETS. A legacy read still returns only the format of
    // 0x91, so after a generic write to 0x92 it does not show what the second receiver holds.
    if (!generic && descriptor_set == 0x91 && state.model.has_set(0x92)) {
        state.streams[2].format = *format;
    }
    return reply;
}

// Reads only. The rate follows as two bytes, high byte first, behind the set byte if the command
// was generic: 100 Hz on 0x80 is answered with 0x80 0x00 0x64, or just 0x00 0x64 for the legacy
// command.
FieldReply base_rate(const DeviceState& state, FieldReply reply, uint8_t descriptor_set,
                     uint8_t data_descriptor, bool generic) {
    const auto index = stream_set_index(descriptor_set);
    if (!index || !state.model.has_set(descriptor_set)) {
        return refuse(reply, reply_code::invalid_parameter);
    }
    reply.data_descriptor = data_descriptor;
    if (generic) reply.data.push_back(descriptor_set);
    put_u16(reply.data, state.streams[*index].base_rate_hz);
    return reply;
}

FieldReply datastream_control(DeviceState& state, FieldReply reply, const uint8_t* payload,
                              size_t length) {
    if (length < 2) return refuse(reply, reply_code::invalid_parameter);
    const uint8_t function = payload[0];
    const uint8_t set = payload[1];
    const auto index = stream_set_index(set);
    if (!index || !state.model.has_set(set)) return refuse(reply, reply_code::invalid_parameter);
    // A read is exactly function and set, a write has one flag byte more, and that flag must be 0
    // or 1. The payload 1, 0x82, 1 switches on the filter stream; 2, 0x82 then answers 0x82, 1.
    if (function == FUNCTION_READ && length == 2) {
        reply.data_descriptor = 0x85;
        reply.data = {set, static_cast<uint8_t>(state.streams[*index].enabled ? 1 : 0)};
        return reply;
    }
    if (function == FUNCTION_WRITE && length == 3 && payload[2] <= 1) {
        state.streams[*index].enabled = payload[2] == 1;
        return reply;
    }
    return refuse(reply, reply_code::invalid_parameter);
}

// Poll commands: the legacy ones carry (descriptor, decimation) entries, PollData one byte
// per descriptor behind its set.
FieldReply poll(const DeviceState& state, FieldReply reply, uint8_t descriptor_set,
                const uint8_t* payload, size_t length, bool with_decimation) {
    // The length test covers the suppress byte and the count byte, which are read before the full
    // length can be worked out.
    if (!state.model.has_set(descriptor_set) || length < 2) {
        return refuse(reply, reply_code::invalid_parameter);
    }
    const uint8_t suppress_ack = payload[0];
    const size_t count = payload[1];
    const size_t entry_size = with_decimation ? 3 : 1;
    // Two entries make 8 bytes with decimations and 4 without. The exact match keeps the loop
    // below inside the payload.
    if (length != 2 + entry_size * count) return refuse(reply, reply_code::invalid_parameter);
    PollRequest request{descriptor_set, {}};
    // Only the descriptor of each entry is taken; the decimation bytes of a legacy poll are
    // stepped over.
    for (size_t k = 0; k < count; ++k) request.descriptors.push_back(payload[2 + entry_size * k]);
    reply.polls.push_back(std::move(request));
    // Suppression drops the acknowledgement, not the poll itself. It is set only on success, so a
    // refused poll is still answered.
    reply.send_reply = suppress_ack == 0;
    return reply;
}

FieldReply configuration_command(DeviceState& state, FieldReply reply, uint8_t field,
                                 const uint8_t* payload, size_t length) {
    switch (field) {
        case 0x01:
            return poll(state, reply, 0x80, payload, length, true);
        case 0x02:
            return poll(state, reply, 0x91, payload, length, true);
        case 0x03:
            return poll(state, reply, 0x82, payload, length, true);
        // The legacy base rate reads take no payload. The two selections below must stay in step:
        // 0x07 reads the rate of 0x91 and answers in data field 0x84.
        case 0x06:
        case 0x07:
        case 0x0B: {
            if (length != 0) return refuse(reply, reply_code::invalid_parameter);
            const uint8_t set = field == 0x06 ? 0x80 : field == 0x07 ? 0x91 : 0x82;
            const uint8_t data = field == 0x06 ? 0x83 : field == 0x07 ? 0x84 : 0x8A;
            return base_rate(state, reply, set, data, false);
        }
        case 0x0E:
            if (length != 1) return refuse(reply, reply_code::invalid_parameter);
            return base_rate(state, reply, payload[0], 0x8E, true);
        case 0x08:
            return format_command(state, reply, 0x80, payload, length, false, 0x80);
        case 0x09:
            return format_command(state, reply, 0x91, payload, length, false, 0x81);
        case 0x0A:
            return format_command(state, reply, 0x82, payload, length, false, 0x82);
        case 0x0F:
            return format_command(state, reply, 0, payload, length, true, 0x8F);
        // PollData has its set in front of the layout that poll expects, so that byte is taken off
        // first, and the length test keeps `length - 1` from wrapping.
        case 0x0D:
            if (length < 1) return refuse(reply, reply_code::invalid_parameter);
            return poll(state, reply, payload[0], payload + 1, length - 1, false);
        case 0x11:
            return datastream_control(state, reply, payload, length);
        // Each 0x0C field that has_command can accept has a case above; one added there but not
        // here would be answered as unknown.
        default:
            return refuse(reply, reply_code::unknown_command);
    }
}

}  // namespace

// The order of the members matters: `model` is declared first, so it is already filled when
// `streams` is copied from it. Commands change only the copy, and model.streams keeps the start-up
// values.
DeviceState::DeviceState(DeviceModel device_model)
    : model(std::move(device_model)), streams(model.streams) {}

FieldReply handle_command_field(DeviceState& state, uint8_t descriptor_set,
                                uint8_t field_descriptor, const uint8_t* payload,
                                size_t payload_length) {
    FieldReply reply;
    reply.command_descriptor = field_descriptor;
    // This comes before any look at the payload, so a command the model lacks is answered as
    // unknown even when its payload is malformed too.
    if (!state.model.has_command(descriptor_set, field_descriptor)) {
        return refuse(reply, reply_code::unknown_command);
    }
    if (descriptor_set == 0x01) {
        if (payload_length != 0) return refuse(reply, reply_code::invalid_parameter);
        // Idle is kept apart from the stream flags, so going idle and resuming leaves each set's
        // `enabled` as it was. Field 0x01 is only acknowledged.
        if (field_descriptor == 0x02) state.idle = true;
        if (field_descriptor == 0x06) state.idle = false;
        return reply;
    }
    if (descriptor_set == 0x0C) {
        return configuration_command(state, reply, field_descriptor, payload, payload_length);
    }
    // The antenna offset commands are listed so the host can tell the receivers; the simulated
    // device has no antenna offsets to keep and acknowledges them.
    return reply;
}

}  // namespace harlow
