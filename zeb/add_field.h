#pragma once

// Appends one typed field to a packet under construction: reserves the field header, serialises
// the struct straight into the packet buffer behind it and fixes the field length. A struct that
// does not fit leaves the packet's header and fields exactly as they were, so the caller can
// finalize the packet and carry on in a fresh one.

#include <cstdint>

#include "zeb/packet.h"
#include "zeb/serializer.h"

namespace zeb {

// `field_descriptor` 0 selects T's own descriptor; the packet's descriptor set plays no part,
// so the GNSS structs go alike into the main set and the receiver sets.
template <class T>
bool add_field(zeb_packet_view& packet, const T& value, uint8_t field_descriptor = 0) {
    const uint8_t descriptor = field_descriptor != 0 ? field_descriptor : T::FIELD_DESCRIPTOR;
    uint8_t* payload = nullptr;
    const int space = packet_alloc_field(packet, descriptor, 0, &payload);
    velkor::Serializer serializer{payload, static_cast<uint64_t>(space > 0 ? space : 0), 0};
    value.insert(serializer);
    if (payload != nullptr && serializer.ok() &&
        packet_realloc_last_field(packet, payload, serializer.offset) >= 0) {
        return true;
    }
    if (payload != nullptr) packet_cancel_last_field(packet, payload);
    return false;
}

}  // namespace zeb
