#include "sim/sarnex/kernels/factorisation/qr_2x2.h"

#include "sim/sarnex/kernels/factorisation/householder.h"

namespace sarnex {

void qr_2x2(std::span<const double, 4> a, std::span<double, 4> q, std::span<double, 4> r) {
    // The reflector of the first column, exactly as the general QR forms it.
    double beta = a[0];
    double v2 = a[1];
    double a12 = a[2];
    double a22 = a[3];
    const double tau = make_householder(beta, std::span<double>(&v2, 1));
    if (tau == 0.0) v2 = 0.0;  // no reflection: the essential part is a plain zero
    if (tau != 0.0) {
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
