#pragma once
// Classification of descriptor sets and field descriptors: data sets carry device output,
// the others commands and their replies; a field descriptor from 0x80 up is a reply.

#include <cstdint>

inline bool is_data_descriptor_set(uint8_t set) { return set >= 0x80 && set <= 0xEF; }
inline bool is_non_data_descriptor_set(uint8_t set) { return set < 0x80 || set >= 0xF0; }
inline bool is_command_field_descriptor(uint8_t field) { return field < 0x80; }
inline bool is_valid_field_descriptor(uint8_t field) { return field != 0; }
