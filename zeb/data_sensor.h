#pragma once

// Fields of the sensor data set (descriptor set 0x80): raw and scaled IMU data.
// Members are the wire fields in wire order; big-endian, each item copied whole or not at all.

#include <array>
#include <cstdint>

#include "zeb/serializer.h"
#include "zeb/value_types.h"

namespace zeb::data_sensor {

inline constexpr uint8_t DESCRIPTOR_SET = 0x80;

struct ScaledAccel {
    static constexpr uint8_t FIELD_DESCRIPTOR = 0x04;

    Vector3f scaled_accel;  // g

    void insert(velkor::Serializer& serializer) const;
    void extract(velkor::Serializer& serializer);
    bool operator==(const ScaledAccel&) const = default;
};

struct ScaledGyro {
    static constexpr uint8_t FIELD_DESCRIPTOR = 0x05;

    Vector3f scaled_gyro;  // rad/s

    void insert(velkor::Serializer& serializer) const;
    void extract(velkor::Serializer& serializer);
    bool operator==(const ScaledGyro&) const = default;
};

struct ScaledMag {
    static constexpr uint8_t FIELD_DESCRIPTOR = 0x06;

    Vector3f scaled_mag;  // gauss

    void insert(velkor::Serializer& serializer) const;
    void extract(velkor::Serializer& serializer);
    bool operator==(const ScaledMag&) const = default;
};

struct DeltaTheta {
    static constexpr uint8_t FIELD_DESCRIPTOR = 0x07;

    Vector3f delta_theta;  // rad

    void insert(velkor::Serializer& serializer) const;
    void extract(velkor::Serializer& serializer);
    bool operator==(const DeltaTheta&) const = default;
};

struct DeltaVelocity {
    static constexpr uint8_t FIELD_DESCRIPTOR = 0x08;

    Vector3f delta_velocity;  // g·s

    void insert(velkor::Serializer& serializer) const;
    void extract(velkor::Serializer& serializer);
    bool operator==(const DeltaVelocity&) const = default;
};

struct CompEulerAngles {
    static constexpr uint8_t FIELD_DESCRIPTOR = 0x0C;

    float roll = 0.0f;   // rad
    float pitch = 0.0f;  // rad
    float yaw = 0.0f;    // rad

    void insert(velkor::Serializer& serializer) const;
    void extract(velkor::Serializer& serializer);
    bool operator==(const CompEulerAngles&) const = default;
};

// Same layout as the shared time stamp, other flag bits.
struct GpsTimestamp {
    static constexpr uint8_t FIELD_DESCRIPTOR = 0x12;

    // Bits of `valid_flags`.
    struct ValidFlags {
        static constexpr uint16_t pps_valid = 0x1;
        static constexpr uint16_t time_refresh = 0x2;
        static constexpr uint16_t time_initialized = 0x4;
        static constexpr uint16_t tow_valid = 0x8;
        static constexpr uint16_t week_number_valid = 0x10;
        static constexpr uint16_t all = 0x1F;
    };

    double tow = 0.0;          // s, GPS time of week
    uint16_t week_number = 0;  // weeks since 1980
    uint16_t valid_flags = 0;

    void insert(velkor::Serializer& serializer) const;
    void extract(velkor::Serializer& serializer);
    bool operator==(const GpsTimestamp&) const = default;
};

struct TemperatureAbs {
    static constexpr uint8_t FIELD_DESCRIPTOR = 0x14;

    float min_temp = 0.0f;   // degrees Celsius
    float max_temp = 0.0f;   // degrees Celsius
    float mean_temp = 0.0f;  // degrees Celsius

    void insert(velkor::Serializer& serializer) const;
    void extract(velkor::Serializer& serializer);
    bool operator==(const TemperatureAbs&) const = default;
};

struct ScaledPressure {
    static constexpr uint8_t FIELD_DESCRIPTOR = 0x17;

    float scaled_pressure = 0.0f;  // mbar

    void insert(velkor::Serializer& serializer) const;
    void extract(velkor::Serializer& serializer);
    bool operator==(const ScaledPressure&) const = default;
};

struct OdometerData {
    static constexpr uint8_t FIELD_DESCRIPTOR = 0x40;

    // Bits of `valid_flags`.
    struct ValidFlags {
        static constexpr uint16_t odometer_configured = 0x1;
    };

    float speed =
        0.0f;  // m/s, mean over the interval; negative when a quadrature encoder runs backwards
    float uncertainty = 0.0f;  // m/s
    uint16_t valid_flags = 0;  // bit 0: an odometer is configured

    void insert(velkor::Serializer& serializer) const;
    void extract(velkor::Serializer& serializer);
    bool operator==(const OdometerData&) const = default;
};

}  // namespace zeb::data_sensor
