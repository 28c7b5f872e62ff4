/*
 * Supplies the column operations from which the SVD template builds its reflectors and plane
 * rotations. They work in place on spans the caller owns and keep no state between calls. The
 * two-vector loops take their count from one span, so the other must be at least as long.
 */
#include "sim/sarnex/kernels/svd/level1.h"

#include <cmath>
#include <cstddef>
#include <utility>

namespace sarnex {

double scaled_norm(std::span<const double> x) {
    if (x.empty()) {
        return 0.0;
    }
    if (x.size() == 1) {
        return std::fabs(x[0]);
    }
    double scale = 3.312168642111238e-170;  // 2^-563
    double sum = 0.0;
    for (double element : x) {
        const double a = std::fabs(element);
        if (a > scale) {
            // Rescales the sum to the new largest magnitude, so no square overflows. For {3, 4}, 3
            // leaves scale 3 and sum 1, then 4 gives t = 0.75, sum 1.5625 and the result 4 · 1.25
            // = 5.
            const double t = scale / a;
            sum = sum * t * t + 1.0;
            scale = a;
        } else {
            // A NaN fails the comparison above, lands here and turns sum into NaN.
            const double t = a / scale;
            sum += t * t;
        }
    }
    return scale * std::sqrt(sum);
}

void axpy_update(double a, std::span<const double> x, std::span<double> y) {
    if (a == 0.0) {
        return;
    }
    for (std::size_t k = 0; k < y.size(); ++k) {
        y[k] += a * x[k];
    }
}

double dot_product(std::span<const double> x, std::span<const double> y) {
    double sum = 0.0;
    for (std::size_t k = 0; k < x.size(); ++k) {
        sum += x[k] * y[k];
    }
    return sum;
}

void scale_column(double a, std::span<double> x) {
    for (double& element : x) {
        element = a * element;
    }
}

void rotate_columns(std::span<double> x, std::span<double> y, double cs, double sn) {
    for (std::size_t k = 0; k < x.size(); ++k) {
        const double xk = x[k];
        const double yk = y[k];
        x[k] = cs * xk + sn * yk;
        y[k] = cs * yk - sn * xk;
    }
}

void swap_columns(std::span<double> x, std::span<double> y) {
    for (std::size_t k = 0; k < x.size(); ++k) {
        std::swap(x[k], y[k]);
    }
}

void make_rotation(double& a, double& b, double& cs, double& sn) {
    const double abs_a = std::fabs(a);
    const double abs_b = std::fabs(b);
    const double roe = abs_a > abs_b ? a : b;
    const double scale = abs_a + abs_b;
    if (scale == 0.0) {
        cs = 1.0;
        sn = 0.0;
        a = 0.0;
        b = 0.0;
        return;
    }
    // Ratios of at most 1 can be squared without overflow; a = 3, b = 4 gives r = 5, cs = 0.6, sn
    // = 0.8 and z = 1/0.6.
    const double ads = abs_a / scale;
    const double bds = abs_b / scale;
    double r = scale * std::sqrt(ads * ads + bds * bds);
    if (roe < 0.0) {
        r = -r;
    }
    cs = a / r;
    sn = b / r;
    double z = 1.0;
    if (abs_a > abs_b) {
        z = sn;
    } else if (cs != 0.0) {
        z = 1.0 / cs;
    }
    a = r;
    b = z;
}

}  // namespace sarnex
