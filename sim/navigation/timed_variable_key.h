#pragma once

#include <cstdint>

#include "sim/navigation/variable_key.h"

namespace Navigation {

// Key of the development build's estimator: a kind, a component and the internal time of the
// epoch the variable belongs to (nanoseconds, kept modulo 2^40 by the epoch processing; the
// clock fit uses 0 and 1 there). A kind of 0 marks an empty slot that every key operation
// passes over.
struct TimedVariableKey {
    std::int32_t type = 0;
    std::uint16_t index = 0;
    std::int64_t time = 0;

    TimedVariableKey() = default;
    TimedVariableKey(std::int32_t type_, std::uint16_t index_, std::int64_t time_)
        : type(type_), index(index_), time(time_) {}

    bool empty() const { return type == 0; }

    std::uint64_t packed() const {
        return pack_variable_key(type, index, static_cast<std::uint64_t>(time));
    }

    friend bool operator==(const TimedVariableKey& a, const TimedVariableKey& b) {
        return a.packed() == b.packed();
    }
};

}  // namespace Navigation
