/*
 * Computes vector lengths through a running scale and a sum of squared ratios, so that no element
 * is squared at its full size. The two short norms share a template that takes its scale from the
 * first element, while norm37 begins at the fixed start scale. The cross product stands apart from
 * these.
 */
#include "sim/sarnex/kernels/geometry/vector_geometry.h"

#include <cmath>

namespace sarnex {
namespace {

constexpr double kStartScale = 3.3121686421112381e-170;         // 2^-563
constexpr double kInverseStartScale = 3.0191699398572330e+169;  // 2^563

struct ScaledSum {
    double scale;
    double sum;

    // Keeps scale²·sum equal to the sum of squares so far. After 3, adding 4 gives a ratio of
    // 0.75, sum 1.5625 and scale 4, so the norm is 4·1.25 = 5.
    void add(double x) {
        const double c = std::fabs(x);
        if (scale < c) {
            const double ratio = scale / c;
            sum = 1.0 + sum * (ratio * ratio);
            scale = c;
        } else {
            const double ratio = c / scale;
            sum += ratio * ratio;
        }
    }
    double norm() const { return scale * std::sqrt(sum); }
};

// The short norms seed the scale with their first element, so a single non-zero element comes
// back exactly.
template <std::size_t N>
double seeded_norm(std::span<const double, N> v) {
    const double first = std::fabs(v[0]);
    ScaledSum acc{kStartScale, 0.0};
    if (first > kStartScale) {
        acc = {first, 1.0};
    } else {
        const double scaled = first * kInverseStartScale;
        acc.sum = scaled * scaled;
    }
    for (std::size_t k = 1; k < N; ++k) {
        acc.add(v[k]);
    }
    return acc.norm();
}

}  // namespace

double norm2(std::span<const double, 2> v) { return seeded_norm(v); }

double norm3(std::span<const double, 3> v) { return seeded_norm(v); }

double norm37(std::span<const double, 37> v) {
    ScaledSum acc{kStartScale, 0.0};
    for (double x : v) {
        acc.add(x);
    }
    return acc.norm();
}

void cross3(std::span<const double, 3> a, std::span<const double, 3> b, std::span<double, 3> out) {
    // All three components are computed before any is stored, so out may overlap a or b.
    const double x = a[1] * b[2] - a[2] * b[1];
    const double y = a[2] * b[0] - a[0] * b[2];
    const double z = a[0] * b[1] - a[1] * b[0];
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

}  // namespace sarnex
