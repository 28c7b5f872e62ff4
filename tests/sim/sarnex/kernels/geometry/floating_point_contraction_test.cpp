// The SARNEX results are bit-reproducible only if no multiply-add is fused: on a target with FMA
// instructions the compiler contracts a*b - c*d into fma(a, b, -c*d) unless told not to. These
// cases have a different rounding when fused, so they fail whenever the kernels are contracted.
#include <gtest/gtest.h>

#include <array>

#include "sim/sarnex/kernels/geometry/vector_geometry.h"

namespace sarnex {
namespace {

TEST(FloatingPointContraction, CrossProductOfAVectorWithItselfIsExactlyZero) {
    // Unfused, x*y - x*y is the same rounded product subtracted from itself: exactly zero. Fused,
    // it is the rounding error of x*y, which is non-zero for these inexact products.
    const std::array<std::array<double, 3>, 4> vectors = {{
        {0.1, 0.7, 1.3},
        {1.0 / 3.0, 2.0 / 7.0, 5.0 / 11.0},
        {6378137.1, -0.3, 4.9e-3},
        {-2.2, 3.3e5, 7.77},
    }};
    for (const auto& v : vectors) {
        std::array<double, 3> out{};
        cross3(v, v, out);
        SCOPED_TRACE(testing::Message() << v[0] << ", " << v[1] << ", " << v[2]);
        EXPECT_EQ(out[0], 0.0);
        EXPECT_EQ(out[1], 0.0);
        EXPECT_EQ(out[2], 0.0);
    }
}

}  // namespace
}  // namespace sarnex
