#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "sim/navigation/variable_key.h"

// One variable of a square-root information system: its key and its coefficient in every
// equation in use. Storage is transposed (one record per variable rather than per equation)
// so that reordering variables only exchanges records. Entries at and beyond `used` are not
// part of the row; they are zeroed before `used` grows over them.
template <std::size_t S, class Key>
struct BasicInformationRow {
    static_assert(S <= UINT8_MAX, "the used count of a row is 8 bits");

    Key key{};
    std::uint8_t used = 0;
    std::array<double, S> values{};

    // Grows the row to `count` entries, zeroing what it takes in; never shrinks it.
    void extend_to(std::size_t count) {
        if (count > S) count = S;
        for (std::size_t j = used; j < count; ++j) values[j] = 0.0;
        if (count > used) used = static_cast<std::uint8_t>(count);
    }

    // Makes the row exactly `count` entries long, zeroing entries it takes in.
    void resize(std::size_t count) {
        extend_to(count);
        if (count < used) used = static_cast<std::uint8_t>(count);
    }

    // Coefficient in equation j, reading entries outside the row as zero.
    double entry(std::size_t j) const { return j < used ? values[j] : 0.0; }
};

template <std::size_t S>
using InformationRow = BasicInformationRow<S, VariableKey>;
