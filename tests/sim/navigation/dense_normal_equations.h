#pragma once

// Independent truth for the estimator tests: the whitened equations of a problem stacked into
// a dense matrix and solved through the normal equations with a plain Cholesky factorisation,
// written here without any library so that it shares nothing with the estimators under test.

#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <vector>

namespace dense_oracle {

using Matrix = std::vector<std::vector<double>>;

struct NormalEquations {
    explicit NormalEquations(std::size_t variables)
        : information(variables, std::vector<double>(variables, 0.0)), vector(variables, 0.0) {}

    // One whitened equation: sum of coefficient * x[variable] = rhs.
    void add_row(const std::vector<std::pair<std::size_t, double>>& terms, double rhs) {
        for (const auto& [i, a] : terms) {
            vector[i] += a * rhs;
            for (const auto& [j, b] : terms) information[i][j] += a * b;
        }
    }

    Matrix information;
    std::vector<double> vector;
};

// Lower-triangular L with L L^T = a; throws when a is not positive definite.
inline Matrix cholesky(const Matrix& a) {
    const std::size_t n = a.size();
    Matrix l(n, std::vector<double>(n, 0.0));
    for (std::size_t j = 0; j < n; ++j) {
        double d = a[j][j];
        for (std::size_t k = 0; k < j; ++k) d -= l[j][k] * l[j][k];
        if (!(d > 0.0)) throw std::runtime_error("normal equations not positive definite");
        l[j][j] = std::sqrt(d);
        for (std::size_t i = j + 1; i < n; ++i) {
            double s = a[i][j];
            for (std::size_t k = 0; k < j; ++k) s -= l[i][k] * l[j][k];
            l[i][j] = s / l[j][j];
        }
    }
    return l;
}

// Solves L L^T x = b.
inline std::vector<double> cholesky_solve(const Matrix& l, std::vector<double> b) {
    const std::size_t n = l.size();
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t k = 0; k < i; ++k) b[i] -= l[i][k] * b[k];
        b[i] /= l[i][i];
    }
    for (std::size_t i = n; i-- > 0;) {
        for (std::size_t k = i + 1; k < n; ++k) b[i] -= l[k][i] * b[k];
        b[i] /= l[i][i];
    }
    return b;
}

inline Matrix inverse(const Matrix& a) {
    const Matrix l = cholesky(a);
    const std::size_t n = a.size();
    Matrix result(n, std::vector<double>(n, 0.0));
    for (std::size_t j = 0; j < n; ++j) {
        std::vector<double> e(n, 0.0);
        e[j] = 1.0;
        const std::vector<double> column = cholesky_solve(l, e);
        for (std::size_t i = 0; i < n; ++i) result[i][j] = column[i];
    }
    return result;
}

struct Solution {
    std::vector<double> x;
    std::vector<double> sigma;
};

inline Solution solve(const NormalEquations& equations) {
    Solution solution;
    solution.x = cholesky_solve(cholesky(equations.information), equations.vector);
    const Matrix covariance = inverse(equations.information);
    for (std::size_t i = 0; i < covariance.size(); ++i)
        solution.sigma.push_back(std::sqrt(covariance[i][i]));
    return solution;
}

// The information of the variables `kept` once the others are marginalised: the Schur
// complement Λ_kk - Λ_km Λ_mm^-1 Λ_mk, with the matching information vector.
inline NormalEquations schur_complement(const NormalEquations& all,
                                        const std::vector<std::size_t>& kept,
                                        const std::vector<std::size_t>& marginalised) {
    Matrix mm(marginalised.size(), std::vector<double>(marginalised.size()));
    for (std::size_t i = 0; i < marginalised.size(); ++i)
        for (std::size_t j = 0; j < marginalised.size(); ++j)
            mm[i][j] = all.information[marginalised[i]][marginalised[j]];
    const Matrix mm_inverse = inverse(mm);
    NormalEquations result(kept.size());
    for (std::size_t i = 0; i < kept.size(); ++i) {
        double eta = all.vector[kept[i]];
        for (std::size_t p = 0; p < marginalised.size(); ++p)
            for (std::size_t q = 0; q < marginalised.size(); ++q)
                eta -= all.information[kept[i]][marginalised[p]] * mm_inverse[p][q] *
                       all.vector[marginalised[q]];
        result.vector[i] = eta;
        for (std::size_t j = 0; j < kept.size(); ++j) {
            double value = all.information[kept[i]][kept[j]];
            for (std::size_t p = 0; p < marginalised.size(); ++p)
                for (std::size_t q = 0; q < marginalised.size(); ++q)
                    value -= all.information[kept[i]][marginalised[p]] * mm_inverse[p][q] *
                             all.information[marginalised[q]][kept[j]];
            result.information[i][j] = value;
        }
    }
    return result;
}

}  // namespace dense_oracle
