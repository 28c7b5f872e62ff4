#pragma once
// The device's answer to one command field: what it changes in its own state and what it
// replies. A reply is one 0xF1 field (the command's field descriptor and a reply code, 0 for
// acknowledged) and, for a read, one data field; both go into a packet of the command's set.
// No threads and no faults here: the device object applies its fault script around this.

#include <cstdint>
#include <vector>

#include "harlow/simulated_device/device_state.h"

namespace harlow {

// Reply codes the device sends in the second byte of a 0xF1 field.
namespace reply_code {
inline constexpr uint8_t ack = 0x00;
inline constexpr uint8_t unknown_command = 0x01;
inline constexpr uint8_t invalid_parameter = 0x03;
inline constexpr uint8_t command_failed = 0x04;
}  // namespace reply_code

inline constexpr uint8_t REPLY_FIELD_DESCRIPTOR = 0xF1;

struct DeviceState {
    DeviceModel model;
    StreamConfigurations streams;
    bool idle = false;

    explicit DeviceState(DeviceModel device_model);
};

// A data packet the host asked for by a poll command: the set and the descriptors, in order.
struct PollRequest {
    uint8_t descriptor_set = 0;
    std::vector<uint8_t> descriptors;
};

struct FieldReply {
    uint8_t command_descriptor = 0;
    uint8_t code = reply_code::ack;
    bool send_reply = true;       // false: the host asked to suppress the acknowledgement
    uint8_t data_descriptor = 0;  // 0 without a data field
    std::vector<uint8_t> data;
    std::vector<PollRequest> polls;
};

FieldReply handle_command_field(DeviceState& state, uint8_t descriptor_set,
                                uint8_t field_descriptor, const uint8_t* payload,
                                size_t payload_length);

}  // namespace harlow
