#pragma once
// Building a command packet, and the set a received field belongs to.

#include <cstdint>

#include "zeb/field_view.h"
#include "zeb/packet.h"

// Appends one field of `length` payload bytes. False, and the packet unchanged, when the field
// (length + 2 bytes) does not fit behind the packet's current contents.
bool packet_add_field(zeb_packet_view& packet, uint8_t field_descriptor, const void* payload,
                      uint8_t length);

uint8_t field_descriptor_set(const zeb_field_view& field);
