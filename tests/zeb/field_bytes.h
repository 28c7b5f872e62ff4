#pragma once
// A field struct to and from its wire bytes, through the protocol's own serializer.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "zeb/fields.h"

namespace zeb_test {

using Bytes = std::vector<uint8_t>;

// The struct's wire bytes.
template <class T>
Bytes to_bytes(const T& value) {
    std::array<uint8_t, 512> area{};
    velkor::Serializer s{area.data(), area.size(), 0};
    value.insert(s);
    return Bytes(area.begin(), area.begin() + static_cast<std::ptrdiff_t>(s.offset));
}

// `value` with what `bytes` holds read over it; a short string leaves the items it cannot fill.
template <class T>
T from_bytes(Bytes bytes, T value = T{}) {
    velkor::Serializer s{bytes.data(), bytes.size(), 0};
    value.extract(s);
    return value;
}

}  // namespace zeb_test
