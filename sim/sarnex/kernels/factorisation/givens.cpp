/*
 * Folds one extra row into an upper-triangular factor by rotating it against each diagonal element
 * in turn. Each rotation removes the leading remaining element of the row and changes the rest, so
 * the steps must run from the first diagonal down. The 3x3 form builds on givens_rotation and
 * writes a separate output, while the 48-row form takes its angles from atan2 and works in place.
 */
#include "sim/sarnex/kernels/factorisation/givens.h"

#include <cmath>

#include "sim/sarnex/kernels/scalar/nan_safe_scalars.h"

namespace sarnex {

void givens_rotation(double a, double b, double& c, double& s, double& r) {
    // This case also catches a = b = 0, which would otherwise divide by a zero sigma.
    if (b == 0.0) {
        c = 1.0;
        s = 0.0;
        r = a;
        return;
    }
    if (a == 0.0) {
        c = 0.0;
        s = 1.0;
        // With a zero there is no sign of a to keep, so r takes the sign of b.
        r = b;
        return;
    }
    // Dividing by the sum keeps both scaled magnitudes at or below 1, so their squares can't
    // overflow. For a = -3, b = 4: sigma = 7, h = 5/7, c = 0.6, s = -0.8 and r = -5.
    const double sigma = std::fabs(a) + std::fabs(b);
    const double a_scaled = a / sigma;
    const double b_scaled = b / sigma;
    const double alpha = std::fabs(a_scaled);
    const double beta = std::fabs(b_scaled);
    const double h = hypot_nan_safe(alpha, beta);
    const double sign_a = a_scaled / alpha;
    c = alpha / h;
    s = b_scaled * sign_a / h;
    r = h * sigma * sign_a;
}

void givens_add_row_3x3(std::span<const double, 9> r, std::span<const double, 3> v,
                        std::span<double, 9> r_out) {
    // Column-major 3x3: (row, col) 1-based at 3(col-1) + (row-1).
    const double r11 = r[0];
    const double r12 = r[3];
    const double r22 = r[4];
    const double r13 = r[6];
    const double r23 = r[7];
    const double r33 = r[8];
    double w2 = v[1];
    double w3 = v[2];

    double c1 = 0.0, s1 = 0.0, d1 = 0.0;
    givens_rotation(r11, v[0], c1, s1, d1);

    const double r12_new = c1 * r12 + s1 * w2;
    // Needs the old r12, which is why the rotated value above has its own name.
    w2 = c1 * w2 - s1 * r12;
    double c2 = 0.0, s2 = 0.0, d2 = 0.0;
    givens_rotation(r22, w2, c2, s2, d2);

    const double r13_new = c1 * r13 + s1 * w3;
    w3 = c1 * w3 - s1 * r13;
    const double r23_new = c2 * r23 + s2 * w3;
    w3 = c2 * w3 - s2 * r23;
    double c3 = 0.0, s3 = 0.0, d3 = 0.0;
    givens_rotation(r33, w3, c3, s3, d3);

    // All inputs have been read by now, so r_out may be the same storage as r.
    r_out[0] = d1;
    r_out[1] = 0.0;
    r_out[2] = 0.0;
    r_out[3] = r12_new;
    r_out[4] = d2;
    r_out[5] = 0.0;
    r_out[6] = r13_new;
    r_out[7] = r23_new;
    r_out[8] = d3;
}

bool givens_add_row_48(std::span<double, 48 * 48> a, std::span<double, 48> v, unsigned n) {
    if (n > kGivensFactorRows) {
        return false;
    }
    // The stride is 48 whatever n is: element(1, 2) sits at 1 + 96 = 97.
    auto element = [&](unsigned i, unsigned k) -> double& { return a[i + kGivensFactorRows * k]; };
    for (unsigned i = 0; i < n; ++i) {
        // The angle has v[i] as its sine side and the diagonal as its cosine side, so at k = i the
        // row element goes to about zero and the diagonal to their hypotenuse: -3 with 4 becomes
        // 5.
        const double theta = atan2_nan_safe(v[i], element(i, i));
        const double s = std::sin(theta);
        const double c = std::cos(theta);
        for (unsigned k = i; k < n; ++k) {
            // Both old values are copied first, since each of the two updates needs them.
            const double vk = v[k];
            const double aik = element(i, k);
            v[k] = c * vk - s * aik;
            element(i, k) = s * vk + c * aik;
        }
        for (unsigned row = i + 1; row < n; ++row) {
            element(row, i) = 0.0;
        }
    }
    return true;
}

}  // namespace sarnex
