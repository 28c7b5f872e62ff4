#pragma once

#include <span>

// Level-1 vector operations of the SVD and QR kernels, with the exact arithmetic of the reference
// BLAS routines they stand for, so that the decompositions are reproducible to the bit.

namespace sarnex {

// Euclidean norm by scale and sum of squares: 0 for an empty vector, |x| for one element; the
// scale starts at 2^-563. NaN propagates.
double scaled_norm(std::span<const double> x);

// y += a·x; nothing at all happens when a = 0, so non-finite values in x do not reach y then.
void axpy_update(double a, std::span<const double> x, std::span<double> y);

// Σ x(k)·y(k), added in index order from zero.
double dot_product(std::span<const double> x, std::span<const double> y);

void scale_column(double a, std::span<double> x);

// x <- cs·x + sn·y and y <- cs·y - sn·x, element by element.
void rotate_columns(std::span<double> x, std::span<double> y, double cs, double sn);

void swap_columns(std::span<double> x, std::span<double> y);

// Plane rotation of the reference drotg: a becomes r (its sign from the larger of a and b), b
// becomes the reconstruction value z.
void make_rotation(double& a, double& b, double& cs, double& sn);

}  // namespace sarnex
