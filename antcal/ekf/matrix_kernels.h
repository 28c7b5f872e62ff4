#pragma once
// Dense row-major matrices of the calibration EKF's work space and the few operations its
// epoch cycle needs. Each matrix is a view into the work space's one block; nothing here
// allocates, and sums run in index order so that results are reproducible.

#include <cstdint>

namespace AntCal {

struct ekf_err_mat_t {
    double* data = nullptr;
    std::uint32_t rows = 0;
    std::uint32_t cols = 0;

    double& at(std::uint32_t i, std::uint32_t j) { return data[std::size_t{i} * cols + j]; }
    double at(std::uint32_t i, std::uint32_t j) const { return data[std::size_t{i} * cols + j]; }
};

// Y = A + B over Y's rows and columns; Y may be A.
void ekf_mat_add(ekf_err_mat_t& y, const ekf_err_mat_t& a, const ekf_err_mat_t& b);
// Y = A - B; Y may be A or B.
void ekf_mat_sub(ekf_err_mat_t& y, const ekf_err_mat_t& a, const ekf_err_mat_t& b);
// Y = A B; Y must not be an operand.
void ekf_mat_mul(ekf_err_mat_t& y, const ekf_err_mat_t& a, const ekf_err_mat_t& b);
// Y = A B^T; Y must not be an operand.
void ekf_mat_mul_abt(ekf_err_mat_t& y, const ekf_err_mat_t& a, const ekf_err_mat_t& b);
// All zero; ones on the diagonal only when the matrix is square.
void ekf_mat_set_identity(ekf_err_mat_t& m);
// M = (M + M^T) / 2 for a square M: rounding in the products leaves a covariance slightly
// asymmetric, and the filter's update amplifies that part from epoch to epoch.
void ekf_mat_symmetrize(ekf_err_mat_t& m);
// Whether a symmetric A (its lower triangle is read) is positive definite: every pivot of its
// unpivoted L D L^T factorisation is positive and finite. W (n x n) is overwritten.
bool ekf_mat_is_positive_definite(const ekf_err_mat_t& a, ekf_err_mat_t& w);

// M = A^-1 for a symmetric n x n A by an unpivoted square-root-free Cholesky factorisation
// A = L D L^T; W (n x n) is overwritten and ends holding D^-1 in its diagonal and D^-1 L^-1 below
// it. Returns false, leaving M and W undefined, when a pivot is zero or not finite or the inverse
// holds a non-finite value: the factorisation cannot go on past such a pivot. Negative pivots
// (an indefinite A) are accepted here; a caller that needs A positive definite checks W's
// diagonal, which holds the reciprocal pivots.
bool ekf_mat_inverse_sym(ekf_err_mat_t& m, const ekf_err_mat_t& a, ekf_err_mat_t& w);

}  // namespace AntCal
