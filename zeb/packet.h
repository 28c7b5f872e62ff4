#pragma once

// ZEB packets built and checked in buffers that the caller owns:
//   0x75 0x65 | descriptor set | payload length N | N payload bytes | checksum a | checksum b
// A view never uses more than 261 bytes of any buffer, the largest packet there is.

#include <cstddef>
#include <cstdint>

inline constexpr uint8_t ZEB_SYNC_1 = 0x75;
inline constexpr uint8_t ZEB_SYNC_2 = 0x65;
inline constexpr size_t ZEB_HEADER_LENGTH = 4;
inline constexpr size_t ZEB_CHECKSUM_LENGTH = 2;
inline constexpr size_t ZEB_PACKET_MAX_LENGTH = 261;
inline constexpr size_t ZEB_PAYLOAD_MAX_LENGTH = 255;
// A field's length byte counts itself and the descriptor byte, so 253 payload bytes at most.
inline constexpr size_t ZEB_FIELD_HEADER_LENGTH = 2;
inline constexpr size_t ZEB_FIELD_PAYLOAD_MAX_LENGTH = 253;

struct zeb_packet_view {
    uint8_t* buffer = nullptr;   // first sync byte; not owned
    uint16_t buffer_length = 0;  // capacity, at most 261
};

void packet_create(zeb_packet_view& packet, uint8_t* buffer, uint64_t buffer_size,
                   uint8_t descriptor_set);
zeb_packet_view make_packet_view(uint8_t* buffer, uint64_t buffer_size, uint8_t descriptor_set);
void packet_from_buffer(zeb_packet_view& packet, uint8_t* buffer, uint64_t length);
void packet_reset(zeb_packet_view& packet, uint8_t descriptor_set);

// The allocation operations return the space still free for further fields (capacity − N − 6),
// negative when the request was refused; a refused request changes nothing. The last two accept
// only the payload pointer of the field allocated last.
int packet_alloc_field(zeb_packet_view& packet, uint8_t field_descriptor, size_t payload_length,
                       uint8_t** payload);
int packet_realloc_last_field(zeb_packet_view& packet, uint8_t* payload, size_t payload_length);
int packet_cancel_last_field(zeb_packet_view& packet, uint8_t* payload);

// Writes the checksum behind the payload; must follow the last field added.
void packet_finalize(zeb_packet_view& packet);
bool packet_is_valid(const zeb_packet_view& packet);

uint8_t packet_descriptor_set(const zeb_packet_view& packet);
uint8_t packet_payload_length(const zeb_packet_view& packet);
uint8_t* packet_payload(const zeb_packet_view& packet);
uint8_t* packet_buffer(const zeb_packet_view& packet);
// N + 6, the bytes to send or write; 0 for a view that holds no packet (null buffer or capacity
// below 6). Of a packet not yet checked it is what the header claims, which may exceed the
// capacity: `packet_is_valid` tells.
uint16_t packet_total_length(const zeb_packet_view& packet);

// The two 8-bit running sums over `length` bytes, as a × 256 + b. They wrap at 256 (not 255 as
// in textbook Fletcher-16): that is what the devices compute.
uint16_t zeb_checksum(const uint8_t* bytes, size_t length);

namespace zeb {

// A packet with its own storage. Copies re-aim the view at their own bytes, so a copy stays
// whole when its source changes or dies.
struct PacketBuffer {
    zeb_packet_view view;
    uint8_t data[ZEB_PACKET_MAX_LENGTH + 1];

    PacketBuffer();
    // Copies the packet that `source` views (its total length, limited to the source's capacity).
    explicit PacketBuffer(const zeb_packet_view& source);
    PacketBuffer(const PacketBuffer& other);
    PacketBuffer& operator=(const PacketBuffer& other);
};

}  // namespace zeb
