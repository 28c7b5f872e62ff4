#pragma once

// Recordings whose device filter output (descriptor set 0x82) is missing in stretches, made from
// a whole recording: the device output ended early, paused, began late or was never recorded,
// while every other packet stays byte for byte as it was.

#include <cstddef>
#include <filesystem>
#include <vector>

namespace zeb::test_support {

// GPS seconds (week × 604800 + time of week), from inclusive, to exclusive.
struct GpsWindow {
    double from_s = 0.0;
    double to_s = 0.0;
};

// Copies `from` to `to`, leaving out every device filter output packet whose GPS time stamp lies
// in one of `windows`; returns how many it left out. Throws std::runtime_error when `from` cannot
// be read, is not a sequence of whole packets, or `to` cannot be written: a fixture that cannot
// be made as asked is a mistake in the test.
std::size_t copy_without_device_output(const std::filesystem::path& from,
                                       const std::filesystem::path& to,
                                       const std::vector<GpsWindow>& windows);

}  // namespace zeb::test_support
