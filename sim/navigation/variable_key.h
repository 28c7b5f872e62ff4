#pragma once

#include <cstdint>

#include "sim/navigation/variable_type.h"

namespace Navigation {

// The comparison word of every estimator key: the kind's low 8 bits, all 16 bits of the
// component index and the time (or epoch) modulo 2^40. Higher bits of kind and time never
// distinguish two variables, in either build of the filter.
inline std::uint64_t pack_variable_key(std::int32_t type, std::uint16_t index, std::uint64_t time) {
    const std::uint64_t kind = static_cast<std::uint8_t>(type);
    return (kind << 56) | (std::uint64_t{index} << 40) | (time & ((std::uint64_t{1} << 40) - 1));
}

// Name of one scalar variable of the estimator: its kind, the epoch it belongs to and its
// component within the kind. Users may give `epoch` another meaning (the clock fit numbers
// its polynomial coefficients there); equality is the same everywhere.
struct VariableKey {
    std::int32_t type = 0;
    std::uint64_t epoch = 0;
    std::int16_t index = 0;

    VariableKey() = default;
    VariableKey(std::int32_t type_, std::uint64_t epoch_, std::int16_t index_)
        : type(type_), epoch(epoch_), index(index_) {}
    VariableKey(VariableType type_, std::uint64_t epoch_, std::int16_t index_)
        : VariableKey(static_cast<std::int32_t>(type_), epoch_, index_) {}

    // Keys compare as one 64-bit word: the kind's low 8 bits, all 16 bits of the index and
    // the epoch modulo 2^40. Higher bits of kind and epoch never distinguish two variables.
    std::uint64_t packed() const {
        return pack_variable_key(type, static_cast<std::uint16_t>(index), epoch);
    }

    friend bool operator==(const VariableKey& a, const VariableKey& b) {
        return a.packed() == b.packed();
    }
};

}  // namespace Navigation
