#pragma once
// Figures of the store as every other build lays it out, from a source built without the
// calibration's layout, so that one test program can hold both layouts side by side.

#include <cstddef>
#include <cstdint>
#include <string>

namespace plain_store {

size_t statistics_size();
size_t bytes_skipped_offset();
size_t file_size_offset();

struct Loaded {
    bool ok = false;
    uint64_t sensor_timestamps = 0;
    uint64_t command_packets = 0;
    uint32_t bytes_skipped = 0;
};
Loaded load(const std::string& path);

}  // namespace plain_store
