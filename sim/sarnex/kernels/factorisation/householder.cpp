/*
 * Builds a reflector that folds a column into its first element, and applies such a reflector to
 * the columns beside it. The tau and the scaled x that make_householder leaves behind are what
 * apply_householder takes, once the caller has put 1 at the head of v.
 */
#include "sim/sarnex/kernels/factorisation/householder.h"

#include <cmath>

#include "sim/sarnex/kernels/svd/level1.h"
#include "sim/sarnex/kernels/scalar/nan_safe_scalars.h"

namespace sarnex {
namespace {

constexpr double kTiny = 1.0020841800044864e-292;      // 2^-970
constexpr double kInverseTiny = 9.9792015476736e+291;  // 2^970
// One pass always lifts a β of a non-zero x above kTiny; the bound only guards the loop.
constexpr int kMaxRescalePasses = 20;

double reflector_beta(double alpha, double xnorm) {
    const double beta = hypot_nan_safe(alpha, xnorm);
    // Taking the sign opposite to alpha makes alpha - beta an addition of magnitudes, so no digits
    // cancel. A NaN alpha fails the test and takes the second branch.
    return alpha >= 0.0 ? -beta : beta;
}

}  // namespace

double make_householder(double& alpha, std::span<double> x) {
    double xnorm = scaled_norm(x);
    if (xnorm == 0.0) {
        // A zero tau makes H the identity, and apply_householder returns at once on it.
        return 0.0;
    }
    double beta = reflector_beta(alpha, xnorm);
    int passes = 0;
    if (std::fabs(beta) < kTiny) {
        while (std::fabs(beta) < kTiny && passes < kMaxRescalePasses) {
            ++passes;
            scale_column(kInverseTiny, x);
            beta *= kInverseTiny;
            alpha *= kInverseTiny;
        }
        // The norm is taken again from the scaled-up x, because the first one was formed from tiny
        // values and may have lost digits.
        xnorm = scaled_norm(x);
        beta = reflector_beta(alpha, xnorm);
    }
    // For alpha = 3 and x = (4): beta = -5, tau = 1.6, and x is scaled by 1/8 to 0.5.
    const double tau = (beta - alpha) / beta;
    scale_column(1.0 / (alpha - beta), x);
    // Only beta carries the scaling; tau and the scaled x are ratios and need no undoing.
    for (int k = 0; k < passes; ++k) {
        beta *= kTiny;
    }
    alpha = beta;
    return tau;
}

std::size_t last_nonzero_column(MatrixView block) {
    for (std::size_t c = block.cols; c > 0; --c) {
        for (std::size_t r = 0; r < block.rows; ++r) {
            if (block(r, c - 1) != 0.0) {  // NaN != 0 holds, so a NaN counts as non-zero
                return c;
            }
        }
    }
    return 0;
}

void apply_householder(std::span<const double> v, double tau, MatrixView block,
                       std::span<double> work) {
    if (tau == 0.0) {
        return;
    }
    std::size_t lastv = v.size();
    while (lastv > 1 && v[lastv - 1] == 0.0) {
        --lastv;
    }
    const MatrixView touched = block.block(0, 0, lastv, block.cols);
    const std::size_t lastc = last_nonzero_column(touched);
    const auto v_used = v.first(lastv);
    // First every product of a column with v, then the updates that subtract tau times that
    // product times v. Columns past lastc are zero in the rows v reaches, so H leaves them alone.
    for (std::size_t j = 0; j < lastc; ++j) {
        work[j] = dot_product(touched.column(j), v_used);
    }
    for (std::size_t j = 0; j < lastc; ++j) {
        if (work[j] != 0.0) {
            axpy_update(-tau * work[j], v_used, touched.column(j));
        }
    }
}

}  // namespace sarnex
