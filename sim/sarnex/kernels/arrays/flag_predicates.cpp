/*
 * Gives the span templates of the header plain functions at fixed lengths, each of which hands its
 * whole argument on and keeps no state. Matrices are treated as flat arrays, so storage order has
 * no effect on the answer.
 */
#include "sim/sarnex/kernels/arrays/flag_predicates.h"

namespace sarnex {

bool all_true_2(std::span<const std::uint8_t, 2> flags) { return all_true(flags); }
bool all_true_3(std::span<const std::uint8_t, 3> flags) { return all_true(flags); }
bool all_true_4(std::span<const std::uint8_t, 4> flags) { return all_true(flags); }
bool all_true_37(std::span<const std::uint8_t, 37> flags) { return all_true(flags); }
bool any_true_2(std::span<const std::uint8_t, 2> flags) { return any_true(flags); }
bool any_true_3(std::span<const std::uint8_t, 3> flags) { return any_true(flags); }
bool any_true_8(std::span<const std::uint8_t, 8> flags) { return any_true(flags); }
bool any_true_9(std::span<const std::uint8_t, 9> flags) { return any_true(flags); }
bool any_true_37(std::span<const std::uint8_t, 37> flags) { return any_true(flags); }
// 37 * 37 = 1369 flags, one per element of a 37x37 matrix, the same extent that isfinite_37x37
// fills.
bool any_true_1369(std::span<const std::uint8_t, 37 * 37> flags) { return any_true(flags); }

// The flag for values[i] lands at flags[i], so the result can go straight into all_true_37 or
// any_true_37.
void isfinite_37(std::span<const double, 37> values, std::span<std::uint8_t, 37> flags) {
    isfinite_flags(values, flags);
}

void isfinite_37x37(std::span<const double, 37 * 37> values,
                    std::span<std::uint8_t, 37 * 37> flags) {
    isfinite_flags(values, flags);
}

bool any_nonfinite_8x8(std::span<const double, 64> matrix) { return any_nonfinite(matrix); }

bool any_nonfinite_48x48(std::span<const double, 48 * 48> matrix) { return any_nonfinite(matrix); }

}  // namespace sarnex
