/*
 * Works out from a DeviceModel's flags which sets and commands a device has, and supplies its
 * start-up formats. has_command is the one gate for commands: supported_descriptors probes it to
 * build the list, and the command handler asks it before acting, so what is listed and what is
 * accepted cannot drift apart. missing_commands overrides the flags in both uses.
 */
#include "harlow/simulated_device/device_state.h"

#include <algorithm>

namespace harlow {
namespace {

constexpr uint8_t SET_BASE = 0x01;
constexpr uint8_t SET_CONFIGURATION = 0x0C;
constexpr uint8_t SET_FILTER_COMMANDS = 0x0D;

// Data fields each streamed set carries (what a drive provides); listed as supported.
const std::vector<uint8_t>& data_fields(uint8_t descriptor_set) {
    // These are static because the function returns a reference, the empty list for unknown sets
    // included.
    static const std::vector<uint8_t> sensor = {0x07, 0x08, 0xD3};
    static const std::vector<uint8_t> gnss = {0x03, 0x04, 0x05, 0x06, 0x0B, 0xD3};
    static const std::vector<uint8_t> filter = {0x01, 0x02, 0x05, 0x08, 0x09, 0x0A,
                                                0x36, 0x37, 0x40, 0x41, 0xD3};
    static const std::vector<uint8_t> none;
    switch (descriptor_set) {
        case 0x80:
            return sensor;
        case 0x91:
        case 0x92:
            return gnss;
        case 0x82:
            return filter;
        default:
            return none;
    }
}

}  // namespace

// The index follows STREAM_SETS, not numeric order: 0x82 gives 3. A result does not mean that the
// model has the set; has_set answers that.
std::optional<size_t> stream_set_index(uint8_t descriptor_set) {
    for (size_t i = 0; i < STREAM_SETS.size(); ++i) {
        if (STREAM_SETS[i] == descriptor_set) return i;
    }
    return std::nullopt;
}

std::vector<FormatEntry> long_format(size_t count, uint16_t decimation) {
    std::vector<FormatEntry> format;
    for (size_t i = 0; i < count; ++i) {
        // Descriptors run from 1 to 255 and then start again at 1, so they are distinct up to 255
        // entries. Zero never occurs, which matters because the format command refuses it.
        format.push_back({static_cast<uint8_t>(1 + i % 255), decimation});
    }
    return format;
}

StreamConfigurations DeviceModel::default_streams() {
    // A device fresh from the factory: sensor and filter at 1/10 of their base rates, receivers
    // at their base rate with position and velocity only.
    StreamConfigurations streams;
    // The values are base rate, stream flag and format. At 100 Hz a decimation of 10 sends a field
    // 10 times a second.
    streams[0] = {100, true, {{0xD3, 10}, {0x08, 10}, {0x07, 10}}};
    streams[1] = {4, true, {{0xD3, 1}, {0x03, 1}, {0x05, 1}}};
    streams[2] = {4, true, {{0xD3, 1}, {0x03, 1}, {0x05, 1}}};
    // The filter stream has a format from the start but is switched off until a command enables
    // it.
    streams[3] = {100, false, {{0xD3, 10}, {0x01, 10}, {0x02, 10}, {0x05, 10}}};
    return streams;
}

bool DeviceModel::has_set(uint8_t descriptor_set) const {
    switch (descriptor_set) {
        case 0x80:
        case 0x82:
            return true;
        case 0x91:
            // Receivers are counted, so the second set implies the first: one receiver gives 0x91
            // only, two give both.
            return receivers >= 1;
        case 0x92:
            return receivers >= 2;
        default:
            return false;
    }
}

bool DeviceModel::has_command(uint8_t descriptor_set, uint8_t field_descriptor) const {
    const auto pair = std::make_pair(descriptor_set, field_descriptor);
    if (std::find(missing_commands.begin(), missing_commands.end(), pair) !=
        missing_commands.end()) {
        return false;
    }
    if (descriptor_set == SET_BASE) {
        return field_descriptor == 0x01 || field_descriptor == 0x02 || field_descriptor == 0x06;
    }
    if (descriptor_set == SET_FILTER_COMMANDS) {
        // These follow the receiver count in the same way as has_set does for 0x91 and 0x92.
        if (field_descriptor == 0x13) return receivers >= 1;
        if (field_descriptor == 0x54) return receivers >= 2;
        return false;
    }
    if (descriptor_set != SET_CONFIGURATION) return false;
    switch (field_descriptor) {
        case 0x01:
        case 0x03:
        case 0x06:
        case 0x08:
        case 0x0A:
        case 0x0B:
            return legacy_commands;
        // The receivers' legacy commands exist only on a device with a receiver.
        case 0x02:
        case 0x07:
        case 0x09:
            return legacy_commands && receivers >= 1;
        case 0x0D:
            return poll_data;
        case 0x0E:
        case 0x0F:
            return generic_commands;
        case 0x11:
            return datastream_control;
        default:
            return false;
    }
}

std::vector<std::pair<uint8_t, uint8_t>> DeviceModel::supported_descriptors() const {
    std::vector<std::pair<uint8_t, uint8_t>> pairs;
    for (const uint8_t set : {SET_BASE, SET_CONFIGURATION, SET_FILTER_COMMANDS}) {
        // Probing stops below 0x80 because the configuration set uses descriptors from there on
        // for the data fields of its replies, such as 0x80 or 0x8E, not for commands.
        for (int field = 1; field < 0x80; ++field) {
            if (has_command(set, static_cast<uint8_t>(field))) {
                pairs.emplace_back(set, static_cast<uint8_t>(field));
            }
        }
    }
    for (const uint8_t set : STREAM_SETS) {
        if (!has_set(set)) continue;
        for (const uint8_t field : data_fields(set)) pairs.emplace_back(set, field);
    }
    // STREAM_SETS has 0x82 last, so without the sort its fields would follow those of 0x91 and
    // 0x92 and break the promised ascending order.
    std::sort(pairs.begin(), pairs.end());
    return pairs;
}

}  // namespace harlow
