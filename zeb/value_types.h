#pragma once

// Small value types that field structs embed. In-memory order equals wire order. A vector or
// matrix travels as one item (whole or not at all); `Time` travels as three items.

#include <array>
#include <cstddef>
#include <cstdint>

#include "zeb/serializer.h"

namespace zeb {

struct Vector3f {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    float& operator[](size_t i) { return i == 0 ? x : (i == 1 ? y : z); }
    float operator[](size_t i) const { return i == 0 ? x : (i == 1 ? y : z); }
    bool operator==(const Vector3f&) const = default;
};

// A quaternion keeps w in element 0.
struct Vector4f {
    std::array<float, 4> v{};

    float& operator[](size_t i) { return v[i]; }
    float operator[](size_t i) const { return v[i]; }
    bool operator==(const Vector4f&) const = default;
};

struct Vector3d {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;

    double& operator[](size_t i) { return i == 0 ? x : (i == 1 ? y : z); }
    double operator[](size_t i) const { return i == 0 ? x : (i == 1 ? y : z); }
    bool operator==(const Vector3d&) const = default;
};

// Nine float32 in row-major order; the elements are single precision despite the name.
struct Matrix3d {
    std::array<float, 9> m{};

    float& operator()(size_t row, size_t column) { return m[row * 3 + column]; }
    float operator()(size_t row, size_t column) const { return m[row * 3 + column]; }
    bool operator==(const Matrix3d&) const = default;
};

enum class Timebase : uint8_t {
    INTERNAL_REFERENCE = 1,  // the device's internal clock
    EXTERNAL_TIME = 2,       // an external clock disciplined by a PPS source
    TIME_OF_ARRIVAL = 3,     // a fixed latency after the message arrived
};

// Time stamp of aiding measurements.
struct Time {
    uint8_t timebase = 0;     // a `Timebase` value
    uint8_t reserved = 0x01;  // the protocol sends 0x01; read back as it comes
    uint64_t nanoseconds = 0;

    bool operator==(const Time&) const = default;
};

}  // namespace zeb

namespace velkor {

bool insert(Serializer& s, const zeb::Vector3f& value);
bool insert(Serializer& s, const zeb::Vector4f& value);
bool insert(Serializer& s, const zeb::Vector3d& value);
bool insert(Serializer& s, const zeb::Matrix3d& value);
bool insert(Serializer& s, const zeb::Time& value);

bool extract(Serializer& s, zeb::Vector3f& value);
bool extract(Serializer& s, zeb::Vector4f& value);
bool extract(Serializer& s, zeb::Vector3d& value);
bool extract(Serializer& s, zeb::Matrix3d& value);
bool extract(Serializer& s, zeb::Time& value);

}  // namespace velkor
