#pragma once

// The model state blocks are plain data that their models' initialisers fill at reset; the
// simulation's constructor and destructor pass them through these two hooks, which do nothing
// beyond handing the block back.

namespace sarnex {

template <typename Block>
Block& construct_model_block(Block& block) {
    return block;
}

template <typename Block>
void destroy_model_block(Block& /*block*/) {}

}  // namespace sarnex
