/*
 * Checks that constructing a model block returns a reference to the caller's own array and that
 * neither construction nor destruction changes its values.
 */
#include "sim/sarnex/kernels/model_block.h"

#include <gtest/gtest.h>

#include <array>

namespace sarnex {
namespace {

TEST(ModelBlock, ConstructionHandsTheBlockBackUntouched) {
    std::array<double, 4> block{1.0, 2.0, 3.0, 4.0};
    std::array<double, 4>& same = construct_model_block(block);
    EXPECT_EQ(&same, &block);
    destroy_model_block(block);
    EXPECT_EQ(block, (std::array<double, 4>{1.0, 2.0, 3.0, 4.0}));
}

}  // namespace
}  // namespace sarnex
