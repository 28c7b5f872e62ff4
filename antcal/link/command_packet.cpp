/*
 * Reserves a field in the packet and copies the payload in; a missing payload is refused before
 * the reservation, so the packet is not touched.
 */
#include "antcal/link/command_packet.h"

#include <cstring>

bool packet_add_field(zeb_packet_view& packet, uint8_t field_descriptor, const void* payload,
                      uint8_t length) {
    if (length != 0 && payload == nullptr) return false;
    uint8_t* field_payload = nullptr;
    if (packet_alloc_field(packet, field_descriptor, length, &field_payload) < 0) return false;
    if (length != 0) std::memcpy(field_payload, payload, length);
    return true;
}

uint8_t field_descriptor_set(const zeb_field_view& field) { return field.descriptor_set; }
