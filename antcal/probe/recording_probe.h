#pragma once
// Finds where the data of a ZEB recording starts. A recording may open with a configuration
// section: a BinaryConfigHeader packet (set 0x01, field 0x7A, first payload byte 0), the
// configuration packets, and a second BinaryConfigHeader that opens the data section.

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "zeb/packet.h"

// True when the file opens, its first packet is sane and is a BinaryConfigHeader. `file_size`
// (may be null) receives the file's length, 0 when it does not open; `data_offset` (may be null)
// the offset of the data section: the byte behind the second header, 0 unless the result is true
// and a second header was found.
bool probe_binary_file(const char* path, uint64_t* file_size, uint64_t* data_offset);

// The first packet of `buffer` is whole and checked, and is a command (non-data set, command
// field) or a data packet with a field.
bool first_packet_is_sane(const uint8_t* buffer, size_t size);

// Reads one packet at the file's position; true when it is a BinaryConfigHeader. `length`
// receives the packet's total length when the packet is well-formed, else 0.
bool is_config_header_packet(std::FILE* file, uint16_t* length);

struct FirstPacketSummary {
    uint8_t descriptor_set = 0;
    uint8_t field_descriptor = 0;
};

// The descriptor set and first field of the buffer's first packet; false when it has no valid
// packet with a field.
bool summarize_first_packet(const zeb_packet_view& packet, FirstPacketSummary& summary);
