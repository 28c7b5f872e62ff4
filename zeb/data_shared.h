#pragma once

// Time fields that may stand in a packet of any data set, where they time the other fields.

#include <array>
#include <cstdint>

#include "zeb/serializer.h"
#include "zeb/value_types.h"

namespace zeb::data_shared {

struct GpsTimestamp {
    static constexpr uint8_t FIELD_DESCRIPTOR = 0xD3;

    // Bits of `valid_flags`.
    struct ValidFlags {
        static constexpr uint16_t tow = 0x1;
        static constexpr uint16_t week_number = 0x2;
        static constexpr uint16_t time_valid = 0x3;
    };

    double tow = 0.0;          // s, GPS time of week
    uint16_t week_number = 0;  // weeks since 1980
    uint16_t valid_flags = 0;

    void insert(velkor::Serializer& serializer) const;
    void extract(velkor::Serializer& serializer);
    bool operator==(const GpsTimestamp&) const = default;
};

struct ReferenceTimestamp {
    static constexpr uint8_t FIELD_DESCRIPTOR = 0xD5;

    uint64_t nanoseconds = 0;  // since the device was initialised

    void insert(velkor::Serializer& serializer) const;
    void extract(velkor::Serializer& serializer);
    bool operator==(const ReferenceTimestamp&) const = default;
};

}  // namespace zeb::data_shared
