#pragma once

// Cursor over the fields of a packet: [length L][descriptor][L − 2 payload bytes], back to back.
// The walk never leaves the packet payload: a length is cut to what remains, and a length byte
// below 2 or fewer than 2 remaining bytes end it.

#include <cstdint>

#include "zeb/packet.h"

struct zeb_field_view {
    uint8_t* payload = nullptr;  // first payload byte of the field; null in an empty view
    uint8_t payload_length = 0;
    uint8_t field_descriptor = 0;  // 0 in an empty view: descriptor 0 never names a field
    uint8_t descriptor_set = 0;    // of the packet; kept in an empty view too
    uint8_t remaining_length = 0;  // packet payload bytes behind this field
};

zeb_field_view field_first(const zeb_packet_view& packet);
bool field_next(zeb_field_view& field);
bool field_is_valid(const zeb_field_view& field);
uint8_t field_descriptor(const zeb_field_view& field);
uint8_t field_payload_length(const zeb_field_view& field);
uint8_t* field_payload(const zeb_field_view& field);
