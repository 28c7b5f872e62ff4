#pragma once
// The run files of the calibration (the order log) store their numbers little-endian.

#include <cstdint>

namespace AntCal {

// The unsigned number in the `count` bytes at `bytes`, least significant first.
inline uint64_t get_le(const unsigned char* bytes, int count) {
    uint64_t value = 0;
    for (int b = count - 1; b >= 0; --b) value = (value << 8) | bytes[b];
    return value;
}

}  // namespace AntCal
