#pragma once

// Device commands of the base set (0x01) and the configuration set (0x0C): their descriptors
// and the descriptors of their replies. A reply packet carries an acknowledgement field 0xF1
// (echoed command descriptor, reply code: 0 acknowledges) and, for a read, one data field.
// Multi-byte values on the wire are big-endian.

#include <cstdint>

namespace zeb {

inline constexpr uint8_t REPLY_FIELD_DESCRIPTOR = 0xF1;

namespace commands_base {

inline constexpr uint8_t DESCRIPTOR_SET = 0x01;

struct SetIdle {
    static constexpr uint8_t FIELD_DESCRIPTOR = 0x02;
};
struct Resume {
    static constexpr uint8_t FIELD_DESCRIPTOR = 0x06;
};

}  // namespace commands_base

namespace commands_orsk {

inline constexpr uint8_t DESCRIPTOR_SET = 0x0C;

// First payload byte of the configuration commands.
enum class FunctionSelector : uint8_t { WRITE = 1, READ = 2 };

// One message-format entry: the field is sent every `decimation`-th tick of its set's base rate.
// 3 bytes on the wire.
struct DescriptorRate {
    uint8_t descriptor = 0;
    uint16_t decimation = 0;
    bool operator==(const DescriptorRate&) const = default;
};
inline constexpr unsigned DESCRIPTOR_RATE_WIRE_LENGTH = 3;

struct PollImuMessage {
    static constexpr uint8_t FIELD_DESCRIPTOR = 0x01;
};
struct PollGnssMessage {
    static constexpr uint8_t FIELD_DESCRIPTOR = 0x02;
};
struct PollFilterMessage {
    static constexpr uint8_t FIELD_DESCRIPTOR = 0x03;
};
struct ImuGetBaseRate {
    static constexpr uint8_t FIELD_DESCRIPTOR = 0x06;
    static constexpr uint8_t RESPONSE_DESCRIPTOR = 0x83;
};
struct GnssGetBaseRate {
    static constexpr uint8_t FIELD_DESCRIPTOR = 0x07;
    static constexpr uint8_t RESPONSE_DESCRIPTOR = 0x84;
};
struct ImuMessageFormat {
    static constexpr uint8_t FIELD_DESCRIPTOR = 0x08;
    static constexpr uint8_t RESPONSE_DESCRIPTOR = 0x80;
};
struct GnssMessageFormat {
    static constexpr uint8_t FIELD_DESCRIPTOR = 0x09;
    static constexpr uint8_t RESPONSE_DESCRIPTOR = 0x81;
};
struct FilterMessageFormat {
    static constexpr uint8_t FIELD_DESCRIPTOR = 0x0A;
    static constexpr uint8_t RESPONSE_DESCRIPTOR = 0x82;
};
struct FilterGetBaseRate {
    static constexpr uint8_t FIELD_DESCRIPTOR = 0x0B;
    static constexpr uint8_t RESPONSE_DESCRIPTOR = 0x8A;
};
struct PollData {
    static constexpr uint8_t FIELD_DESCRIPTOR = 0x0D;
};
struct GetBaseRate {
    static constexpr uint8_t FIELD_DESCRIPTOR = 0x0E;
    static constexpr uint8_t RESPONSE_DESCRIPTOR = 0x8E;
};
struct MessageFormat {
    static constexpr uint8_t FIELD_DESCRIPTOR = 0x0F;
    static constexpr uint8_t RESPONSE_DESCRIPTOR = 0x8F;
};
struct DatastreamControl {
    static constexpr uint8_t FIELD_DESCRIPTOR = 0x11;
    static constexpr uint8_t RESPONSE_DESCRIPTOR = 0x85;
};

}  // namespace commands_orsk
}  // namespace zeb
