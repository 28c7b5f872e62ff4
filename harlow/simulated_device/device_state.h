#pragma once
// What the simulated device keeps about itself: which commands it lists as supported, the base
// rate, message format and stream flag of each data set it streams, and whether it is idle.
// Plain data, no locking: the device object guards it.

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace harlow {

// The four data sets the device streams, in this fixed order wherever a per-set array is kept.
inline constexpr std::array<uint8_t, 4> STREAM_SETS = {0x80, 0x91, 0x92, 0x82};
// Index of a data set in STREAM_SETS, none for any other set.
std::optional<size_t> stream_set_index(uint8_t descriptor_set);

struct FormatEntry {
    uint8_t descriptor = 0;
    uint16_t decimation = 0;  // every n-th base-rate tick; 0 never
    bool operator==(const FormatEntry&) const = default;
};

struct StreamConfiguration {
    uint16_t base_rate_hz = 0;
    bool enabled = true;
    std::vector<FormatEntry> format;
    bool operator==(const StreamConfiguration&) const = default;
};

// Formats, rates and stream flags of the four sets (order of STREAM_SETS): what a restore must
// bring back byte for byte.
using StreamConfigurations = std::array<StreamConfiguration, 4>;

// A list of `count` entries of distinct descriptors, decimation `decimation`: long saved formats.
std::vector<FormatEntry> long_format(size_t count, uint16_t decimation = 10);

struct DeviceModel {
    // The generic format commands that name a descriptor set (0x0C/0x0E, 0x0C/0x0F).
    bool generic_commands = true;
    // The older per-set commands (0x0C/0x06..0x0B, polls 0x0C/0x01..0x03).
    bool legacy_commands = true;
    bool datastream_control = true;  // 0x0C/0x11
    bool poll_data = true;           // 0x0C/0x0D
    // GNSS receivers: 0 none, 1 receiver 1 only (lists 0x0D/0x13), 2 both (lists 0x0D/0x13 and
    // 0x0D/0x54). A set the device does not have is refused by every command that names it.
    int receivers = 2;
    // Commands the device does not have although the flags above would give them.
    std::vector<std::pair<uint8_t, uint8_t>> missing_commands;
    // Start-up state of the four sets. Each drive packet of a set is one base-rate tick.
    StreamConfigurations streams = default_streams();
    // Most entries a format of one set may hold.
    size_t format_capacity = 128;

    static StreamConfigurations default_streams();
    bool has_set(uint8_t descriptor_set) const;
    bool has_command(uint8_t descriptor_set, uint8_t field_descriptor) const;
    // Every (set, field) pair the device lists, in ascending order: its commands and the data
    // fields of the sets it streams.
    std::vector<std::pair<uint8_t, uint8_t>> supported_descriptors() const;
};

}  // namespace harlow
