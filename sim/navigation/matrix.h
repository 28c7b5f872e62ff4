/*
 * Provides the fixed-size matrix and vector arithmetic used by the navigation code, with
 * dimensions checked at compile time. Elements live inside the object, and the operators build a
 * new result instead of changing their operands, so an expression may assign back to one of its
 * inputs. Vectors are single-column matrices, which lets the elementwise operators and the matrix
 * product serve both. Indices are not checked at run time.
 */
#pragma once

#include <cmath>
#include <concepts>
#include <cstddef>

namespace Navigation {

// Small fixed-size matrix stored column-major: element (row i, column j) sits at i + R*j, the
// layout the filter's Jacobian blocks and the protocol's matrix fields are written in.
template <typename T, int R, int C>
struct Matrix {
    static_assert(R > 0 && C > 0, "a matrix has at least one row and one column");
    static constexpr int rows = R;
    static constexpr int cols = C;
    static constexpr int size = R * C;

    // Has no initializer of its own; the constructors set it, and default construction gives
    // zeros.
    T elements[R * C];

    constexpr Matrix() : Matrix(T(0)) {}

    // Fill constructors: every element takes the value (0 gives the zero matrix).
    constexpr explicit Matrix(int fill) : Matrix(static_cast<T>(fill)) {}
    // Fill constructors are explicit, so a scalar does not silently turn into a matrix.
    constexpr explicit Matrix(double fill) : elements{} {
        for (int k = 0; k < size; ++k) elements[k] = static_cast<T>(fill);
    }
    // Left out for double matrices, where a float argument promotes to the double constructor.
    constexpr explicit Matrix(float fill) requires(!std::same_as<T, double>)
        : Matrix(static_cast<double>(fill)) {}

    // All elements in storage order, i.e. column by column; for a vector simply x, y, z, ...
    template <typename... Values>
    requires(sizeof...(Values) == R * C && R * C > 1 &&
             (std::convertible_to<Values, T> && ...)) constexpr Matrix(Values... values)
        : elements{static_cast<T>(values)...} {}

    // Takes the storage index, not a row: in a 3 x 3 matrix, [3] is the top of the second column.
    constexpr T& operator[](int k) { return elements[k]; }
    constexpr const T& operator[](int k) const { return elements[k]; }
    // In a 3 x 3 matrix, (1, 2) is element 1 + 3·2 = 7.
    constexpr T& operator()(int i, int j) { return elements[i + R * j]; }
    constexpr const T& operator()(int i, int j) const { return elements[i + R * j]; }

    static constexpr Matrix identity() requires(R == C) {
        Matrix m(0);
        for (int k = 0; k < R; ++k) m(k, k) = T(1);
        return m;
    }

    // Exact elementwise comparison without tolerance; a matrix holding a NaN is not equal even to
    // itself.
    friend constexpr bool operator==(const Matrix&, const Matrix&) = default;
};

using Vector3 = Matrix<double, 3, 1>;
using Matrix3 = Matrix<double, 3, 3>;

template <typename T, int R, int C>
constexpr Matrix<T, R, C> operator+(const Matrix<T, R, C>& a, const Matrix<T, R, C>& b) {
    Matrix<T, R, C> r;
    for (int k = 0; k < R * C; ++k) r[k] = a[k] + b[k];
    return r;
}

template <typename T, int R, int C>
constexpr Matrix<T, R, C> operator-(const Matrix<T, R, C>& a, const Matrix<T, R, C>& b) {
    Matrix<T, R, C> r;
    for (int k = 0; k < R * C; ++k) r[k] = a[k] - b[k];
    return r;
}

template <typename T, int R, int C>
constexpr Matrix<T, R, C> operator-(const Matrix<T, R, C>& a) {
    Matrix<T, R, C> r;
    for (int k = 0; k < R * C; ++k) r[k] = -a[k];
    return r;
}

// T is deduced from both arguments, so the scalar must have exactly the element type: a Vector3
// times 2.0 compiles, times 2 does not.
template <typename T, int R, int C>
constexpr Matrix<T, R, C> operator*(const Matrix<T, R, C>& a, T s) {
    Matrix<T, R, C> r;
    for (int k = 0; k < R * C; ++k) r[k] = a[k] * s;
    return r;
}

template <typename T, int R, int C>
constexpr Matrix<T, R, C> operator*(T s, const Matrix<T, R, C>& a) {
    return a * s;
}

// A zero divisor is not caught; with floating-point elements it yields infinities or NaN.
template <typename T, int R, int C>
constexpr Matrix<T, R, C> operator/(const Matrix<T, R, C>& a, T s) {
    Matrix<T, R, C> r;
    for (int k = 0; k < R * C; ++k) r[k] = a[k] / s;
    return r;
}

template <typename T, int R, int K, int C>
constexpr Matrix<T, R, C> operator*(const Matrix<T, R, K>& a, const Matrix<T, K, C>& b) {
    // The product accumulates into r, so it must start from zero. With the row index innermost,
    // both r and a are walked in storage order.
    Matrix<T, R, C> r(0);
    for (int j = 0; j < C; ++j)
        for (int k = 0; k < K; ++k)
            for (int i = 0; i < R; ++i) r(i, j) += a(i, k) * b(k, j);
    return r;
}

template <typename T, int R, int C>
constexpr Matrix<T, C, R> transpose(const Matrix<T, R, C>& a) {
    Matrix<T, C, R> r;
    for (int j = 0; j < C; ++j)
        for (int i = 0; i < R; ++i) r(j, i) = a(i, j);
    return r;
}

template <typename T>
constexpr T dot(const Matrix<T, 3, 1>& a, const Matrix<T, 3, 1>& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Right-handed: x cross y gives z, and swapping the arguments flips the sign.
template <typename T>
constexpr Matrix<T, 3, 1> cross(const Matrix<T, 3, 1>& a, const Matrix<T, 3, 1>& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// The squares are summed unscaled, so double components beyond about 1e154 overflow to infinity.
template <typename T>
T norm(const Matrix<T, 3, 1>& a) {
    return std::sqrt(dot(a, a));
}

// Stops at the first NaN or infinity; the geodesy code uses it to reject input and to decide a
// result's valid flag.
template <typename T, int R, int C>
bool all_finite(const Matrix<T, R, C>& a) {
    for (int k = 0; k < R * C; ++k)
        if (!std::isfinite(a[k])) return false;
    return true;
}

}  // namespace Navigation
