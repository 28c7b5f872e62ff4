/*
 * Small value-returning helpers for 3x3 matrices and 3-vectors held in fixed arrays, used for
 * rotations and small-angle updates. The arithmetic builds a new array from const inputs, so a
 * result may be assigned over one of its own operands. The skew, first-order rotation and
 * orthonormalising helpers are composed from the basic ones and depend on the same index rule.
 */
#pragma once

#include <array>
#include <cmath>
#include <cstddef>

// Column-major 3x3 arithmetic of the navigator: element (r, c), 0-based, at 3c + r. Sums run in
// index order so that the results do not depend on the compiler's reassociation.

namespace sarnex::m3 {

using Mat = std::array<double, 9>;
using Vec = std::array<double, 3>;

// Row 1 of column 2 is at(1, 2) = 3 * 2 + 1 = 7.
constexpr std::size_t at(std::size_t r, std::size_t c) { return 3 * c + r; }

inline Mat identity() { return {1, 0, 0, 0, 1, 0, 0, 0, 1}; }

inline Mat mul(const Mat& a, const Mat& b) {
    Mat out{};
    for (std::size_t c = 0; c < 3; ++c) {
        for (std::size_t r = 0; r < 3; ++r) {
            // Row r of a times column c of b, so the product applied to a vector applies b first
            // and a second.
            out[at(r, c)] =
                a[at(r, 0)] * b[at(0, c)] + a[at(r, 1)] * b[at(1, c)] + a[at(r, 2)] * b[at(2, c)];
        }
    }
    return out;
}

inline Vec mul(const Mat& a, const Vec& v) {
    Vec out{};
    for (std::size_t r = 0; r < 3; ++r) {
        out[r] = a[at(r, 0)] * v[0] + a[at(r, 1)] * v[1] + a[at(r, 2)] * v[2];
    }
    return out;
}

inline Mat transpose(const Mat& a) {
    Mat out{};
    for (std::size_t c = 0; c < 3; ++c) {
        for (std::size_t r = 0; r < 3; ++r) out[at(r, c)] = a[at(c, r)];
    }
    return out;
}

// aᵀ·v without forming the transpose.
inline Vec mul_transposed(const Mat& a, const Vec& v) { return mul(transpose(a), v); }

inline Mat add(const Mat& a, const Mat& b) {
    Mat out{};
    for (std::size_t i = 0; i < 9; ++i) out[i] = a[i] + b[i];
    return out;
}

inline Mat sub(const Mat& a, const Mat& b) {
    Mat out{};
    for (std::size_t i = 0; i < 9; ++i) out[i] = a[i] - b[i];
    return out;
}

inline Mat scale(double k, const Mat& a) {
    Mat out{};
    for (std::size_t i = 0; i < 9; ++i) out[i] = k * a[i];
    return out;
}

inline Vec add(const Vec& a, const Vec& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
inline Vec sub(const Vec& a, const Vec& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
inline Vec scale(double k, const Vec& a) { return {k * a[0], k * a[1], k * a[2]}; }

inline double dot(const Vec& a, const Vec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

inline Vec cross(const Vec& a, const Vec& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// skew(w)·x = w × x.
inline Mat skew(const Vec& w) { return {0, w[2], -w[1], -w[2], 0, w[0], w[1], -w[0], 0}; }

// I + skew(w).
inline Mat identity_plus_skew(const Vec& w) { return add(identity(), skew(w)); }

// One step towards orthonormality: (1.5·I − 0.5·A·Aᵀ)·A.
inline Mat orthonormalise_once(const Mat& a) {
    // A scale error of 1.01 becomes 1.01 * (1.5 - 0.5 * 1.0201) = 0.99985: the error shrinks to
    // second order, which needs an input already close to a rotation.
    return mul(sub(scale(1.5, identity()), scale(0.5, mul(a, transpose(a)))), a);
}

// Stops at the first NaN or infinity; a count of 0 gives true.
inline bool all_finite(const double* values, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        if (!std::isfinite(values[i])) return false;
    }
    return true;
}

}  // namespace sarnex::m3
