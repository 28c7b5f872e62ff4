/*
 * Factors a 2×2 column-major matrix with a single Householder reflector, applies it to the second
 * column and writes Q out in full. Tiny first columns are scaled up while the reflector is formed,
 * and only beta has to be scaled back.
 */
#include "sim/sarnex/kernels/qr_2x2.h"

#include <cmath>

#include "sim/sarnex/kernels/nan_safe_scalars.h"

namespace sarnex {
namespace {

constexpr double kTiny = 1.0020841800044864e-292;      // 2^-970
constexpr double kInverseTiny = 9.9792015476736e+291;  // 2^970
constexpr int kMaxRescalePasses = 20;

double reflector_beta(double alpha, double xnorm) {
    const double beta = hypot_nan_safe(alpha, xnorm);
    // Taking the sign opposite to alpha makes alpha - beta a sum of magnitudes, free of
    // cancellation.
    return alpha >= 0.0 ? -beta : beta;
}

}  // namespace

void qr_2x2(std::span<const double, 4> a, std::span<double, 4> q, std::span<double, 4> r) {
    double alpha = a[0];
    double below = a[1];
    double a12 = a[2];
    double a22 = a[3];
    double tau = 0.0;
    double v2 = 0.0;
    double beta = alpha;
    const double xnorm = std::fabs(below);
    if (xnorm != 0.0) {  // a NaN takes this branch and propagates
        beta = reflector_beta(alpha, xnorm);
        int passes = 0;
        if (std::fabs(beta) < kTiny) {
            while (std::fabs(beta) < kTiny && passes < kMaxRescalePasses) {
                ++passes;
                alpha *= kInverseTiny;
                below *= kInverseTiny;
                beta *= kInverseTiny;
            }
            beta = reflector_beta(alpha, std::fabs(below));
        }
        // For a first column (3, 4), beta is -5, v2 is 4/8 = 0.5 and tau is 1.6. Both v2 and tau
        // are ratios, so the rescaling leaves them unchanged.
        v2 = below * (1.0 / (alpha - beta));
        tau = (beta - alpha) / beta;
        for (int k = 0; k < passes; ++k) {
            beta *= kTiny;
        }
    }
    if (tau != 0.0) {
        // Skipping the product when v2 is 0 keeps an infinite a22 from turning into NaN.
        const bool second_row = v2 != 0.0;
        if (a12 != 0.0 || (second_row && a22 != 0.0)) {
            const double w = second_row ? a12 + v2 * a22 : a12;
            if (w != 0.0) {
                a12 += -tau * w;
                if (second_row) {
                    a22 += (-tau * w) * v2;
                }
            }
        }
    }
    r[0] = beta;
    r[1] = 0.0;
    r[2] = a12;
    r[3] = a22;
    q[0] = 1.0 - tau;
    q[1] = v2 * -tau;
    // Column 2 is the reflector applied to the unit column (0, 1).
    q[2] = -tau * v2;
    q[3] = 1.0 + v2 * (-tau * v2);
}

}  // namespace sarnex
