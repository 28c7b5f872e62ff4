#include "antcal/ekf/matrix_kernels.h"

#include <cmath>

namespace AntCal {

void ekf_mat_add(ekf_err_mat_t& y, const ekf_err_mat_t& a, const ekf_err_mat_t& b) {
    for (std::uint32_t i = 0; i < y.rows; ++i)
        for (std::uint32_t j = 0; j < y.cols; ++j) y.at(i, j) = a.at(i, j) + b.at(i, j);
}

void ekf_mat_sub(ekf_err_mat_t& y, const ekf_err_mat_t& a, const ekf_err_mat_t& b) {
    for (std::uint32_t i = 0; i < y.rows; ++i)
        for (std::uint32_t j = 0; j < y.cols; ++j) y.at(i, j) = a.at(i, j) - b.at(i, j);
}

void ekf_mat_mul(ekf_err_mat_t& y, const ekf_err_mat_t& a, const ekf_err_mat_t& b) {
    for (std::uint32_t j = 0; j < y.rows; ++j)
        for (std::uint32_t i = 0; i < y.cols; ++i) {
            double sum = 0.0;
            for (std::uint32_t k = 0; k < a.cols; ++k) sum += a.at(j, k) * b.at(k, i);
            y.at(j, i) = sum;
        }
}

void ekf_mat_mul_abt(ekf_err_mat_t& y, const ekf_err_mat_t& a, const ekf_err_mat_t& b) {
    for (std::uint32_t j = 0; j < y.rows; ++j)
        for (std::uint32_t i = 0; i < y.cols; ++i) {
            double sum = 0.0;
            for (std::uint32_t k = 0; k < a.cols; ++k) sum += a.at(j, k) * b.at(i, k);
            y.at(j, i) = sum;
        }
}

void ekf_mat_set_identity(ekf_err_mat_t& m) {
    for (std::uint32_t i = 0; i < m.rows; ++i)
        for (std::uint32_t j = 0; j < m.cols; ++j) m.at(i, j) = 0.0;
    if (m.rows != m.cols) return;
    for (std::uint32_t i = 0; i < m.rows; ++i) m.at(i, i) = 1.0;
}

void ekf_mat_symmetrize(ekf_err_mat_t& m) {
    for (std::uint32_t i = 0; i < m.rows; ++i)
        for (std::uint32_t j = 0; j < i; ++j) {
            const double mean = 0.5 * (m.at(i, j) + m.at(j, i));
            m.at(i, j) = mean;
            m.at(j, i) = mean;
        }
}

bool ekf_mat_is_positive_definite(const ekf_err_mat_t& a, ekf_err_mat_t& w) {
    const std::uint32_t n = a.rows;
    // L D L^T with D_i on W's diagonal and L below it; the factorisation stops at the first
    // pivot that is not positive (a NaN fails the test as well).
    for (std::uint32_t i = 0; i < n; ++i) {
        double d = a.at(i, i);
        for (std::uint32_t k = 0; k < i; ++k) d -= w.at(i, k) * w.at(i, k) * w.at(k, k);
        if (!(d > 0.0) || !std::isfinite(d)) return false;
        w.at(i, i) = d;
        for (std::uint32_t j = i + 1; j < n; ++j) {
            double s = a.at(j, i);
            for (std::uint32_t k = 0; k < i; ++k) s -= w.at(j, k) * w.at(i, k) * w.at(k, k);
            w.at(j, i) = s / d;
        }
    }
    return true;
}

bool ekf_mat_inverse_sym(ekf_err_mat_t& m, const ekf_err_mat_t& a, ekf_err_mat_t& w) {
    const std::uint32_t n = a.rows;
    // L D L^T: D_i on M's diagonal, L mirrored into both triangles of M.
    for (std::uint32_t i = 0; i < n; ++i) {
        double d = a.at(i, i);
        for (std::uint32_t k = 0; k < i; ++k) d -= m.at(i, k) * m.at(i, k) * m.at(k, k);
        if (!(d != 0.0) || !std::isfinite(d)) return false;
        m.at(i, i) = d;
        w.at(i, i) = 1.0 / d;
        for (std::uint32_t j = i + 1; j < n; ++j) {
            double s = a.at(j, i);
            for (std::uint32_t k = 0; k < i; ++k) s -= m.at(j, k) * m.at(i, k) * m.at(k, k);
            const double l = s / d;
            m.at(j, i) = l;
            m.at(i, j) = l;
        }
    }
    // U = L^-1 (unit lower) goes to M's upper triangle as U^T; W takes D^-1 U below its diagonal.
    for (std::uint32_t j = 0; j + 1 < n; ++j)
        for (std::uint32_t k = j + 1; k < n; ++k) {
            double u = -m.at(k, j);
            for (std::uint32_t q = j + 1; q < k; ++q) u -= m.at(k, q) * m.at(j, q);
            m.at(j, k) = u;
            w.at(k, j) = u * w.at(k, k);
            w.at(j, k) = 0.0;
        }
    for (std::uint32_t i = 0; i < n; ++i) {
        m.at(i, i) = 1.0;
        for (std::uint32_t j = 0; j < i; ++j) m.at(i, j) = 0.0;
    }
    // Lower triangle of U^T D^-1 U; column by column so that each diagonal 1 is read before
    // it is overwritten.
    for (std::uint32_t k = 0; k < n; ++k)
        for (std::uint32_t l = k; l < n; ++l) {
            double sum = 0.0;
            for (std::uint32_t q = l; q < n; ++q) sum += w.at(q, k) * m.at(l, q);
            m.at(l, k) = sum;
        }
    bool finite = true;
    for (std::uint32_t j = 0; j < n; ++j)
        for (std::uint32_t k = j; k < n; ++k) {
            m.at(j, k) = m.at(k, j);
            finite = finite && std::isfinite(m.at(k, j));
        }
    return finite;
}

}  // namespace AntCal
