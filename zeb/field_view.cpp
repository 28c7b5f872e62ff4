#include "zeb/field_view.h"

#include <algorithm>

namespace {

// Fills `field` from the field that starts at `start` with `remaining` payload bytes left from
// there on, or leaves it empty when no whole field header is there.
void read_field_at(zeb_field_view& field, uint8_t* start, unsigned remaining) {
    if (start == nullptr || remaining < ZEB_FIELD_HEADER_LENGTH) return;
    const unsigned length = std::min<unsigned>(start[0], remaining);
    if (length < ZEB_FIELD_HEADER_LENGTH) return;
    field.payload = start + ZEB_FIELD_HEADER_LENGTH;
    field.payload_length = static_cast<uint8_t>(length - ZEB_FIELD_HEADER_LENGTH);
    field.field_descriptor = start[1];
    field.remaining_length = static_cast<uint8_t>(remaining - length);
}

zeb_field_view empty_view(uint8_t descriptor_set) {
    zeb_field_view field;
    field.descriptor_set = descriptor_set;
    return field;
}

}  // namespace

zeb_field_view field_first(const zeb_packet_view& packet) {
    zeb_field_view field = empty_view(packet_descriptor_set(packet));
    if (packet.buffer == nullptr || packet.buffer_length < ZEB_HEADER_LENGTH) return field;
    // The payload length byte of a packet that was never checked may claim more than the
    // buffer holds; only bytes inside the buffer are walked.
    const unsigned in_buffer = packet.buffer_length - ZEB_HEADER_LENGTH;
    const unsigned remaining = std::min<unsigned>(packet_payload_length(packet), in_buffer);
    read_field_at(field, packet_payload(packet), remaining);
    return field;
}

bool field_next(zeb_field_view& field) {
    uint8_t* start = field.payload == nullptr ? nullptr : field.payload + field.payload_length;
    const unsigned remaining = field.remaining_length;
    field = empty_view(field.descriptor_set);
    read_field_at(field, start, remaining);
    return field.field_descriptor != 0;
}

bool field_is_valid(const zeb_field_view& field) { return field.field_descriptor != 0; }

uint8_t field_descriptor(const zeb_field_view& field) { return field.field_descriptor; }

uint8_t field_payload_length(const zeb_field_view& field) { return field.payload_length; }

uint8_t* field_payload(const zeb_field_view& field) { return field.payload; }
