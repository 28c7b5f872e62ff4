#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace Navigation {

// Brings the keys of `list` to the last positions of a keyed sequence, in list order. The
// development build's estimator reorders its variables this way, and each of its factor
// batches reorders its columns the same way so that column c meets the variable it belongs to.
//
// The list is walked from its last key to its first. Keys still to be placed lie at positions
// 0..boundary; a key found there is swapped into the boundary position, which then moves down.
// A key the sequence lacks is appended and rotated to just above the boundary. Empty keys are
// passed over. Returns the number of keys placed. A variable not in the list may change its
// position through the swaps; callers re-triangularise afterwards.
//
// Slots offers size(), key_at(i), swap(i, j) and append(key) -> bool; append refuses when the
// sequence is full, and the key is then left out (its caller's room check was bypassed).
template <class Slots, class Key>
std::int64_t move_keys_to_end(Slots& slots, std::span<const Key> list) {
    std::ptrdiff_t boundary = static_cast<std::ptrdiff_t>(slots.size()) - 1;
    std::int64_t placed = 0;
    for (std::size_t l = list.size(); l-- > 0;) {
        const Key& key = list[l];
        if (key.empty()) continue;
        std::ptrdiff_t found = -1;
        for (std::ptrdiff_t j = boundary; j >= 0; --j) {
            if (slots.key_at(static_cast<std::size_t>(j)) == key) {
                found = j;
                break;
            }
        }
        if (found >= 0) {
            if (found != boundary) {
                slots.swap(static_cast<std::size_t>(found), static_cast<std::size_t>(boundary));
            }
            --boundary;
        } else {
            if (!slots.append(key)) continue;
            const auto target = static_cast<std::size_t>(boundary + 1);
            for (std::size_t p = slots.size() - 1; p > target; --p) slots.swap(p, p - 1);
        }
        ++placed;
    }
    return placed;
}

}  // namespace Navigation
