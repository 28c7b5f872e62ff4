#pragma once

// Big-endian cursor over a caller's byte area. Every item is copied whole or not at all, and the
// offset advances in either case, so once one item falls off the end no later item is copied:
// a short field payload leaves the trailing members of a struct exactly as they were.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

namespace velkor {

struct Serializer {
    uint8_t* buffer = nullptr;  // not owned; may be null, then nothing is ever copied
    uint64_t buffer_size = 0;
    uint64_t offset = 0;

    // True while every item read or written so far fitted.
    bool ok() const { return offset <= buffer_size; }
};

namespace detail {

template <class T>
concept WireScalar = std::is_arithmetic_v<T>;

template <size_t N>
struct UnsignedOfSize;
template <>
struct UnsignedOfSize<1> {
    using type = uint8_t;
};
template <>
struct UnsignedOfSize<2> {
    using type = uint16_t;
};
template <>
struct UnsignedOfSize<4> {
    using type = uint32_t;
};
template <>
struct UnsignedOfSize<8> {
    using type = uint64_t;
};

// Claims the next item of n bytes and returns where it lies, or null when it does not fit. The
// offset saturates instead of wrapping, so an absurd size can never make a later item "fit".
inline uint8_t* claim(Serializer& s, uint64_t n) {
    const uint64_t start = s.offset;
    const bool overflow = start > std::numeric_limits<uint64_t>::max() - n;
    s.offset = overflow ? std::numeric_limits<uint64_t>::max() : start + n;
    if (overflow || s.offset > s.buffer_size || s.buffer == nullptr) return nullptr;
    return s.buffer + start;
}

template <WireScalar T>
void put(uint8_t* out, T value) {
    using U = typename UnsignedOfSize<sizeof(T)>::type;
    U bits = std::bit_cast<U>(value);
    for (size_t i = sizeof(T); i-- > 0;) {
        out[i] = static_cast<uint8_t>(bits & 0xFFu);
        bits = static_cast<U>(bits >> 8);
    }
}

template <WireScalar T>
T get(const uint8_t* in) {
    using U = typename UnsignedOfSize<sizeof(T)>::type;
    U bits = 0;
    for (size_t i = 0; i < sizeof(T); ++i) bits = static_cast<U>((bits << 8) | in[i]);
    return std::bit_cast<T>(bits);
}

}  // namespace detail

// One scalar: 1, 2, 4 or 8 bytes. Booleans are not scalars here: the structs hold wire booleans
// in a uint8_t so that a byte other than 0 or 1 survives a round trip unchanged.
template <detail::WireScalar T>
requires(!std::is_same_v<T, bool>) bool insert(Serializer& s, T value) {
    if (uint8_t* out = detail::claim(s, sizeof(T))) detail::put(out, value);
    return s.ok();
}

template <detail::WireScalar T>
requires(!std::is_same_v<T, bool>) bool extract(Serializer& s, T& value) {
    if (const uint8_t* in = detail::claim(s, sizeof(T))) value = detail::get<T>(in);
    return s.ok();
}

// A run of values written as one item (all or nothing); the result is the run's size in bytes.
size_t insert(Serializer& s, const float* values, size_t count);
size_t insert(Serializer& s, const double* values, size_t count);
size_t extract(Serializer& s, float* values, size_t count);
size_t extract(Serializer& s, double* values, size_t count);

// A fixed array of scalars: each element is an item of its own.
template <detail::WireScalar T, size_t N>
bool insert(Serializer& s, const std::array<T, N>& values) {
    for (const T& v : values) insert(s, v);
    return s.ok();
}

template <detail::WireScalar T, size_t N>
bool extract(Serializer& s, std::array<T, N>& values) {
    for (T& v : values) extract(s, v);
    return s.ok();
}

// Members of a struct in wire order, each by its own rule.
template <class... Items>
void insert_items(Serializer& s, const Items&... items) {
    (insert(s, items), ...);
}

template <class... Items>
void extract_items(Serializer& s, Items&... items) {
    (extract(s, items), ...);
}

}  // namespace velkor
