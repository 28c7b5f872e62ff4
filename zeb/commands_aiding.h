#pragma once

// Aiding measurement commands (descriptor set 0x13). A device writes their echoes into its
// recordings under the command's field descriptor plus 0x80.

#include <array>
#include <cstdint>

#include "zeb/serializer.h"
#include "zeb/value_types.h"

namespace zeb::commands_aiding {

inline constexpr uint8_t DESCRIPTOR_SET = 0x13;
// Added to a command's field descriptor to form the descriptor of its echo.
inline constexpr uint8_t ECHO_DESCRIPTOR_OFFSET = 0x80;

// Echo of the position command 0x22.
struct PosLlh {
    static constexpr uint8_t FIELD_DESCRIPTOR = 0xA2;

    // An axis whose bit is clear is ignored.
    // Bits of `valid_flags`.
    struct ValidFlags {
        static constexpr uint16_t latitude = 0x1;
        static constexpr uint16_t longitude = 0x2;
        static constexpr uint16_t height = 0x4;
    };

    Time time;
    uint8_t frame_id = 0;    // 0: the device itself, above 0: an external source
    double latitude = 0.0;   // deg
    double longitude = 0.0;  // deg
    double height = 0.0;     // m above the ellipsoid
    Vector3f uncertainty;    // m, north east down
    uint16_t valid_flags = 0;

    void insert(velkor::Serializer& serializer) const;
    void extract(velkor::Serializer& serializer);
    bool operator==(const PosLlh&) const = default;
};

// Echo of the velocity command 0x29.
struct VelNed {
    static constexpr uint8_t FIELD_DESCRIPTOR = 0xA9;

    // An axis whose bit is clear is ignored.
    // Bits of `valid_flags`.
    struct ValidFlags {
        static constexpr uint16_t x = 0x1;
        static constexpr uint16_t y = 0x2;
        static constexpr uint16_t z = 0x4;
    };

    Time time;
    uint8_t frame_id = 0;
    Vector3f velocity;     // m/s, north east down
    Vector3f uncertainty;  // m/s
    uint16_t valid_flags = 0;

    void insert(velkor::Serializer& serializer) const;
    void extract(velkor::Serializer& serializer);
    bool operator==(const VelNed&) const = default;
};

// Echo of the heading command 0x31.
struct HeadingTrue {
    static constexpr uint8_t FIELD_DESCRIPTOR = 0xB1;

    Time time;
    uint8_t frame_id = 0;
    float heading = 0.0f;      // rad in ±π
    float uncertainty = 0.0f;  // rad
    uint16_t valid_flags = 0;

    void insert(velkor::Serializer& serializer) const;
    void extract(velkor::Serializer& serializer);
    bool operator==(const HeadingTrue&) const = default;
};

}  // namespace zeb::commands_aiding
