/*
 * Reduces fixed-size arrays to sums, finds the element of largest magnitude in a run, and takes
 * square roots in place. The scalar sums and the column sums share ordered_sum, so they add in the
 * same order and round alike. Nothing is kept between calls.
 */
#include "sim/sarnex/kernels/arrays/reductions.h"

#include <cmath>

namespace sarnex {
namespace {

template <typename T, std::size_t N>
double ordered_sum(std::span<const T, N> values) {
    // Starting from the first element, not from 0.0, keeps the sign when every element is -0.0. It
    // also means N must be at least 1.
    double sum = static_cast<double>(values[0]);
    for (std::size_t i = 1; i < N; ++i) {
        sum += static_cast<double>(values[i]);
    }
    return sum;
}

}  // namespace

double sum_37(std::span<const double, 37> values) { return ordered_sum(values); }
double sum_48(std::span<const double, 48> values) { return ordered_sum(values); }
double sum_720(std::span<const double, 720> values) { return ordered_sum(values); }
double sum_u8_8(std::span<const std::uint8_t, 8> values) { return ordered_sum(values); }
// Each byte is widened to double before it is added, so the sum can't wrap: 80 bytes of 255 give
// 20400.
double sum_u8_80(std::span<const std::uint8_t, 80> values) { return ordered_sum(values); }

template <std::size_t N>
requires(N == 2 || N == 3 || N == 4 || N == 9 ||
         N == 37) void column_sums_37xN(std::span<const double, 37 * N> matrix,
                                        std::span<double, N> sums) {
    for (std::size_t c = 0; c < N; ++c) {
        // Columns lie 37 apart. For N = 3 and c = 2 the run covers elements 74 to 110, the last of
        // the 111.
        sums[c] = ordered_sum(std::span<const double, 37>(matrix.data() + 37 * c, 37));
    }
}

// The template body is visible only in this source file, so each N the constraint admits needs an
// instantiation here for other sources to link.
template void column_sums_37xN<2>(std::span<const double, 74>, std::span<double, 2>);
template void column_sums_37xN<3>(std::span<const double, 111>, std::span<double, 3>);
template void column_sums_37xN<4>(std::span<const double, 148>, std::span<double, 4>);
template void column_sums_37xN<9>(std::span<const double, 333>, std::span<double, 9>);
template void column_sums_37xN<37>(std::span<const double, 1369>, std::span<double, 37>);

int index_of_max_abs(int n, std::span<const double> x, int start) {
    // The sign tests come first because a negative int cast to size_t would become huge. With 10
    // elements and start = 8, n = 3 passes (7 + 3 = 10) and n = 4 gives 0.
    if (n <= 0 || start < 1 ||
        static_cast<std::size_t>(start - 1) + static_cast<std::size_t>(n) > x.size()) {
        return 0;
    }
    const auto run = x.subspan(static_cast<std::size_t>(start - 1), static_cast<std::size_t>(n));
    int best = 1;
    double best_abs = std::fabs(run[0]);
    for (int k = 2; k <= n; ++k) {
        const double candidate = std::fabs(run[static_cast<std::size_t>(k - 1)]);
        // A NaN maximum compares false against everything and so is never replaced either.
        if (candidate > best_abs) {
            best = k;
            best_abs = candidate;
        }
    }
    // Counted from the start of the run, not of x: with start = 5, a result of 2 means the sixth
    // element of x.
    return best;
}

void sqrt_8(std::span<double, 8> values) {
    for (double& x : values) {
        x = std::sqrt(x);
    }
}

}  // namespace sarnex
