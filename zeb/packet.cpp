#include "zeb/packet.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr size_t DESCRIPTOR_SET_OFFSET = 2;
constexpr size_t PAYLOAD_LENGTH_OFFSET = 3;

uint16_t clamp_capacity(uint64_t size) {
    return static_cast<uint16_t>(std::min<uint64_t>(size, ZEB_PACKET_MAX_LENGTH));
}

// A view holds a packet header only when its buffer can take a whole empty packet.
bool holds_header(const zeb_packet_view& packet) {
    return packet.buffer != nullptr &&
           packet.buffer_length >= ZEB_HEADER_LENGTH + ZEB_CHECKSUM_LENGTH;
}

void write_header(zeb_packet_view& packet, uint8_t descriptor_set) {
    packet.buffer[0] = ZEB_SYNC_1;
    packet.buffer[1] = ZEB_SYNC_2;
    packet.buffer[DESCRIPTOR_SET_OFFSET] = descriptor_set;
    packet.buffer[PAYLOAD_LENGTH_OFFSET] = 0;
}

int space_left(const zeb_packet_view& packet) {
    return static_cast<int>(packet.buffer_length) - packet_payload_length(packet) -
           static_cast<int>(ZEB_HEADER_LENGTH + ZEB_CHECKSUM_LENGTH);
}

// The field whose payload starts at `payload` is the last one when it ends where the packet
// payload ends. Checking this keeps a stray pointer from rewriting bytes outside the packet; a
// pointer into the middle of the last field may still pass, but then too every write stays
// inside the payload and the length byte can only shrink to the field's start.
bool is_last_field(const zeb_packet_view& packet, const uint8_t* payload) {
    if (!holds_header(packet) || payload == nullptr) return false;
    // Addresses compared as integers: the pointer may come from anywhere.
    const uintptr_t first = reinterpret_cast<uintptr_t>(packet.buffer + ZEB_HEADER_LENGTH);
    const uintptr_t at = reinterpret_cast<uintptr_t>(payload);
    const size_t n = packet_payload_length(packet);
    if (at < first + ZEB_FIELD_HEADER_LENGTH || at > first + n) return false;
    const size_t field_start = (at - first) - ZEB_FIELD_HEADER_LENGTH;
    const uint8_t field_length = packet.buffer[ZEB_HEADER_LENGTH + field_start];
    return field_length >= ZEB_FIELD_HEADER_LENGTH && field_start + field_length == n;
}

}  // namespace

uint16_t zeb_checksum(const uint8_t* bytes, size_t length) {
    uint8_t a = 0;
    uint8_t b = 0;
    for (size_t i = 0; i < length; ++i) {
        a = static_cast<uint8_t>(a + bytes[i]);
        b = static_cast<uint8_t>(b + a);
    }
    return static_cast<uint16_t>((a << 8) | b);
}

void packet_create(zeb_packet_view& packet, uint8_t* buffer, uint64_t buffer_size,
                   uint8_t descriptor_set) {
    packet.buffer = buffer;
    packet.buffer_length = clamp_capacity(buffer_size);
    if (holds_header(packet)) write_header(packet, descriptor_set);
}

zeb_packet_view make_packet_view(uint8_t* buffer, uint64_t buffer_size, uint8_t descriptor_set) {
    zeb_packet_view packet;
    packet_create(packet, buffer, buffer_size, descriptor_set);
    return packet;
}

void packet_from_buffer(zeb_packet_view& packet, uint8_t* buffer, uint64_t length) {
    packet.buffer = buffer;
    packet.buffer_length = clamp_capacity(length);
}

void packet_reset(zeb_packet_view& packet, uint8_t descriptor_set) {
    packet.buffer_length = clamp_capacity(packet.buffer_length);
    if (holds_header(packet)) write_header(packet, descriptor_set);
}

int packet_alloc_field(zeb_packet_view& packet, uint8_t field_descriptor, size_t payload_length,
                       uint8_t** payload) {
    if (payload != nullptr) *payload = nullptr;
    if (!holds_header(packet)) return -1;
    const int space = space_left(packet);
    // A longer payload cannot be told in the field's length byte.
    if (payload_length > ZEB_FIELD_PAYLOAD_MAX_LENGTH) return -1;
    const int field_length = static_cast<int>(payload_length + ZEB_FIELD_HEADER_LENGTH);
    if (field_length <= space) {
        const uint8_t n = packet_payload_length(packet);
        uint8_t* field = packet.buffer + ZEB_HEADER_LENGTH + n;
        field[0] = static_cast<uint8_t>(field_length);
        field[1] = field_descriptor;
        packet.buffer[PAYLOAD_LENGTH_OFFSET] = static_cast<uint8_t>(n + field_length);
        if (payload != nullptr) *payload = field + ZEB_FIELD_HEADER_LENGTH;
    }
    return space - field_length;
}

int packet_realloc_last_field(zeb_packet_view& packet, uint8_t* payload, size_t payload_length) {
    if (!is_last_field(packet, payload)) return -1;
    const int old_length = payload[-2];
    if (payload_length > ZEB_FIELD_PAYLOAD_MAX_LENGTH) return -1;
    const int new_length = static_cast<int>(payload_length + ZEB_FIELD_HEADER_LENGTH);
    const int delta = new_length - old_length;
    const int space = space_left(packet) - delta;
    if (space >= 0) {
        payload[-2] = static_cast<uint8_t>(new_length);
        packet.buffer[PAYLOAD_LENGTH_OFFSET] =
            static_cast<uint8_t>(packet_payload_length(packet) + delta);
    }
    return space;
}

int packet_cancel_last_field(zeb_packet_view& packet, uint8_t* payload) {
    if (!is_last_field(packet, payload)) return -1;
    packet.buffer[PAYLOAD_LENGTH_OFFSET] =
        static_cast<uint8_t>(packet_payload_length(packet) - payload[-2]);
    return space_left(packet);
}

void packet_finalize(zeb_packet_view& packet) {
    // A view whose header claims more payload than its buffer holds has no room for the
    // checksum; writing it would land outside the caller's buffer.
    if (!holds_header(packet) || space_left(packet) < 0) return;
    const size_t covered = ZEB_HEADER_LENGTH + packet_payload_length(packet);
    const uint16_t checksum = zeb_checksum(packet.buffer, covered);
    packet.buffer[covered] = static_cast<uint8_t>(checksum >> 8);
    packet.buffer[covered + 1] = static_cast<uint8_t>(checksum & 0xFF);
}

bool packet_is_valid(const zeb_packet_view& packet) {
    if (packet.buffer == nullptr) return false;
    if (packet.buffer_length < ZEB_HEADER_LENGTH + ZEB_CHECKSUM_LENGTH) return false;
    if (space_left(packet) < 0) return false;
    if (packet_descriptor_set(packet) == 0) return false;
    const size_t covered = ZEB_HEADER_LENGTH + packet_payload_length(packet);
    const uint16_t stored =
        static_cast<uint16_t>((packet.buffer[covered] << 8) | packet.buffer[covered + 1]);
    return stored == zeb_checksum(packet.buffer, covered);
}

uint8_t packet_descriptor_set(const zeb_packet_view& packet) {
    if (packet.buffer == nullptr || packet.buffer_length <= DESCRIPTOR_SET_OFFSET) return 0;
    return packet.buffer[DESCRIPTOR_SET_OFFSET];
}

uint8_t packet_payload_length(const zeb_packet_view& packet) {
    if (packet.buffer == nullptr || packet.buffer_length <= PAYLOAD_LENGTH_OFFSET) return 0;
    return packet.buffer[PAYLOAD_LENGTH_OFFSET];
}

uint8_t* packet_payload(const zeb_packet_view& packet) {
    if (packet.buffer == nullptr || packet.buffer_length < ZEB_HEADER_LENGTH) return nullptr;
    return packet.buffer + ZEB_HEADER_LENGTH;
}

uint8_t* packet_buffer(const zeb_packet_view& packet) { return packet.buffer; }

uint16_t packet_total_length(const zeb_packet_view& packet) {
    // A view that cannot hold a packet has nothing to send; writing 6 bytes from it would read
    // past its buffer.
    if (!holds_header(packet)) return 0;
    return static_cast<uint16_t>(packet_payload_length(packet) + ZEB_HEADER_LENGTH +
                                 ZEB_CHECKSUM_LENGTH);
}

namespace zeb {

PacketBuffer::PacketBuffer() : data{} { packet_from_buffer(view, data, ZEB_PACKET_MAX_LENGTH); }

PacketBuffer::PacketBuffer(const zeb_packet_view& source) : PacketBuffer() {
    if (source.buffer == nullptr) return;
    const size_t length = std::min<size_t>(packet_total_length(source), source.buffer_length);
    std::memcpy(data, source.buffer, length);
}

PacketBuffer::PacketBuffer(const PacketBuffer& other) : PacketBuffer(other.view) {}

PacketBuffer& PacketBuffer::operator=(const PacketBuffer& other) {
    if (this != &other) {
        PacketBuffer copy(other);
        std::memcpy(data, copy.data, sizeof(data));
        packet_from_buffer(view, data, ZEB_PACKET_MAX_LENGTH);
    }
    return *this;
}

}  // namespace zeb
