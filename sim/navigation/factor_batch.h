#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "sim/navigation/ring_buffer.h"
#include "sim/navigation/square_root_information_filter.h"
#include "sim/navigation/variable_estimate.h"
#include "sim/navigation/variable_key.h"

// Container in which one process or measurement factor is assembled before it is merged into
// the navigation estimator: up to 64 variables (its columns) and 16 whitened equations (its
// rows). The filter owns one and clears it for every factor.
using FactorBatch = SquareRootInformationFilter<64, 16>;

// Keys (type, epoch, first_index + i) of N consecutive components of one variable kind.
template <std::size_t N>
RingBuffer<VariableKey, N> make_keys(VariableType type, std::uint64_t epoch,
                                     std::int16_t first_index) {
    RingBuffer<VariableKey, N> keys;
    for (std::size_t i = 0; i < N; ++i) {
        keys.push_back(VariableKey(type, epoch, static_cast<std::int16_t>(first_index + i)));
    }
    return keys;
}

// Writer view of an R x K block of a factor's Jacobian: which factor rows and which variables
// the block's values go to.
template <std::size_t R, std::size_t K, class Batch = FactorBatch>
struct JacobianBlock {
    std::array<std::uint64_t, R> rows{};
    std::array<typename Batch::KeyType, K> keys{};
    Batch* batch = nullptr;
    // How many row numbers and keys the block was given; a short block writes only these.
    std::size_t row_count = 0;
    std::size_t key_count = 0;
};

template <std::size_t R, std::size_t K, class Batch, class KeyList>
JacobianBlock<R, K, Batch> make_block(Batch& batch, std::span<const std::uint64_t> rows,
                                      const KeyList& keys) {
    JacobianBlock<R, K, Batch> block;
    block.batch = &batch;
    block.row_count = rows.size() < R ? rows.size() : R;
    block.key_count = keys.size() < K ? keys.size() : K;
    for (std::size_t r = 0; r < block.row_count; ++r) block.rows[r] = rows[r];
    for (std::size_t k = 0; k < block.key_count; ++k) block.keys[k] = keys.at(k);
    return block;
}

// Values are column-major: value k*R + r goes to row rows[r] of the variable keys[k]. Writes
// to a variable the batch does not hold, or to a row beyond its rows, are ignored.
template <std::size_t R, std::size_t K, class Batch>
void set_block(const JacobianBlock<R, K, Batch>& block, const std::array<double, R * K>& values) {
    if (block.batch == nullptr) return;
    Batch& batch = *block.batch;
    for (std::size_t k = 0; k < block.key_count; ++k) {
        if (!batch.has_variable(block.keys[k])) continue;
        for (std::size_t r = 0; r < block.row_count; ++r) {
            batch.column_entry(block.keys[k], block.rows[r]) = values[k * R + r];
        }
    }
}

template <std::size_t N>
std::array<double, N> negated(const std::array<double, N>& values) {
    std::array<double, N> result{};
    for (std::size_t i = 0; i < N; ++i) result[i] = -values[i];
    return result;
}

// Whitened prior x_key ~ value with standard deviation sigma, one equation per estimate in list
// order. An estimate whose sigma is not positive contributes no column (its equation stays
// empty); the valid flag is not consulted.
template <std::size_t N, class Key>
BasicSquareRootInformationFilter<N, N, Key> make_prior_factor(
    const RingBuffer<BasicVariableEstimate<Key>, N>& estimates) {
    BasicSquareRootInformationFilter<N, N, Key> factor;
    factor.set_row_count(estimates.size());
    for (std::size_t i = 0; i < estimates.size(); ++i) {
        const BasicVariableEstimate<Key>& estimate = estimates.at(i);
        if (!(estimate.sigma > 0.0)) continue;
        factor.add_column(estimate.key);
        factor.column_entry(estimate.key, i) = 1.0 / estimate.sigma;
        factor.right_hand_side_entry(i) = estimate.value / estimate.sigma;
    }
    return factor;
}
