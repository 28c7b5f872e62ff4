#pragma once

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

#include "sim/navigation/key_ordering.h"

namespace Navigation {

// One whitened factor of the development build's estimator: R equations over at most K keyed
// variables. Column c holds the coefficients of the variable in slot c, one per row; the
// residual asks sum_c column_c[r] * x_c = residual[r] in the least-squares sense. Columns are
// reached through a slot table so that reordering them moves indices, never contents, and a
// copied batch stays self-contained.
//
// The down-weighting fields are read only by the robust add: a factor whose whitened residual
// norm exceeds a*sqrt(R) before and after the fit is scaled down, once more above b*sqrt(R),
// and the information on its flagged variables is scaled by the weight to the power p.
template <std::size_t R, std::size_t K, class Key>
struct KeyedFactorBatch {
    static constexpr std::size_t row_count = R;
    static constexpr std::size_t slot_count = K;
    using KeyType = Key;

    std::uint64_t column_count = 0;
    std::array<std::array<double, R>, K> column_storage{};
    std::array<std::size_t, K> column_slot{};
    std::array<Key, K> keys{};
    std::array<double, R> residual{};
    double outlier_threshold = 1000.0;
    double outlier_threshold_2 = 0.0;
    double deweight_power = 0.0;
    std::array<std::uint8_t, K> deweight_flags{};
    // Columns that found no free slot. A batch sized too small for its factor is a programming
    // error: debug builds stop at the append, and the estimator refuses (and counts) a batch
    // that lost a column rather than absorb a factor with a term missing.
    std::uint64_t lost_columns = 0;

    KeyedFactorBatch() {
        for (std::size_t c = 0; c < K; ++c) column_slot[c] = c;
    }

    std::array<double, R>& column(std::size_t c) { return column_storage[column_slot[c]]; }
    const std::array<double, R>& column(std::size_t c) const {
        return column_storage[column_slot[c]];
    }

    // Appends a variable with its coefficients; false (nothing written, the loss counted) when
    // every slot is taken.
    bool append(const Key& key, const std::array<double, R>& coefficients, bool flagged = false) {
        assert(column_count < K && "factor batch sized too small for its columns");
        if (column_count >= K) {
            ++lost_columns;
            return false;
        }
        keys[column_count] = key;
        column(column_count) = coefficients;
        deweight_flags[column_count] = flagged ? 1 : 0;
        ++column_count;
        return true;
    }

    // Reorders the columns to the order of `list` (the estimator's own reordering applied to
    // the batch); a key the batch lacks gets a zero column.
    std::int64_t order_columns(std::span<const Key> list) {
        Slots slots{*this};
        return move_keys_to_end(slots, list);
    }

  private:
    struct Slots {
        KeyedFactorBatch& batch;
        std::size_t size() const { return batch.column_count; }
        const Key& key_at(std::size_t i) const { return batch.keys[i]; }
        void swap(std::size_t i, std::size_t j) {
            if (i >= K || j >= K) return;
            std::swap(batch.keys[i], batch.keys[j]);
            std::swap(batch.column_slot[i], batch.column_slot[j]);
            std::swap(batch.deweight_flags[i], batch.deweight_flags[j]);
        }
        bool append(const Key& key) { return batch.append(key, std::array<double, R>{}); }
    };
};

}  // namespace Navigation
