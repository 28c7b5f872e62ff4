#pragma once

// Fields of the system status set (descriptor set 0xA0).

#include <array>
#include <cstdint>

#include "zeb/serializer.h"
#include "zeb/value_types.h"

namespace zeb::data_system {

inline constexpr uint8_t DESCRIPTOR_SET = 0xA0;

struct BuiltInTest {
    static constexpr uint8_t FIELD_DESCRIPTOR = 0x01;

    // Test results particular to the device, least significant byte first.
    std::array<uint8_t, 16> result{};

    void insert(velkor::Serializer& serializer) const;
    void extract(velkor::Serializer& serializer);
    bool operator==(const BuiltInTest&) const = default;
};

struct TimeSyncStatus {
    static constexpr uint8_t FIELD_DESCRIPTOR = 0x02;

    uint8_t time_sync = 0;      // wire boolean, kept as its byte; synchronised with the PPS signal
    uint8_t last_pps_rcvd = 0;  // s since the last PPS pulse, at most 255

    void insert(velkor::Serializer& serializer) const;
    void extract(velkor::Serializer& serializer);
    bool operator==(const TimeSyncStatus&) const = default;
};

}  // namespace zeb::data_system
