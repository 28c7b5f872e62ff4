/*
 * Generates test matrices and computes reference results for them. Arrays are column-major
 * throughout; as_matrix() and from_matrix() copy between them and Eigen, and the structured
 * generators build their product in Eigen before converting back. The generators advance the
 * caller's engine, so the order of calls within a test decides which numbers each one receives.
 */
#pragma once

// Shared helpers of the kernel tests: seeded random matrices and the LAPACK and Eigen oracles.

#include <lapacke.h>

#include <Eigen/Dense>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <random>
#include <vector>

namespace sarnex::test {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Column-major M×N array seen as an Eigen matrix.
template <std::size_t M, std::size_t N>
Eigen::MatrixXd as_matrix(const std::array<double, M * N>& a) {
    // The return by value copies the data, so the matrix stays valid after the array is gone.
    return Eigen::Map<const Eigen::MatrixXd>(a.data(), M, N);
}

template <std::size_t M, std::size_t N>
std::array<double, M * N> from_matrix(const Eigen::MatrixXd& m) {
    std::array<double, M * N> a{};
    // m must already be M×N, because a Map cannot resize the array it covers.
    Eigen::Map<Eigen::MatrixXd>(a.data(), M, N) = m;
    return a;
}

template <std::size_t M, std::size_t N>
std::array<double, M * N> random_matrix(std::mt19937_64& rng, double scale = 1.0) {
    std::normal_distribution<double> normal(0.0, scale);
    std::array<double, M * N> a{};
    for (double& x : a) x = normal(rng);
    return a;
}

// Rank-deficient: a product of M×rank and rank×N random factors.
template <std::size_t M, std::size_t N>
std::array<double, M * N> random_rank_deficient(std::mt19937_64& rng, int rank) {
    std::normal_distribution<double> normal(0.0, 1.0);
    // The product cannot exceed the given rank, but rounding leaves the remaining singular values
    // tiny instead of exactly zero.
    Eigen::MatrixXd left(M, rank), right(rank, N);
    for (int i = 0; i < left.size(); ++i) left.data()[i] = normal(rng);
    for (int i = 0; i < right.size(); ++i) right.data()[i] = normal(rng);
    return from_matrix<M, N>(left * right);
}

// Graded: random orthogonal factors around singular values spread over many decades.
template <std::size_t M, std::size_t N>
std::array<double, M * N> random_graded(std::mt19937_64& rng, double decades) {
    std::normal_distribution<double> normal(0.0, 1.0);
    Eigen::MatrixXd g1(M, M), g2(N, N);
    for (int i = 0; i < g1.size(); ++i) g1.data()[i] = normal(rng);
    for (int i = 0; i < g2.size(); ++i) g2.data()[i] = normal(rng);
    // The Q factor of a random matrix serves as a random orthogonal matrix, so u and v leave the
    // singular values in sigma unchanged.
    const Eigen::MatrixXd u = Eigen::HouseholderQR<Eigen::MatrixXd>(g1).householderQ();
    const Eigen::MatrixXd v = Eigen::HouseholderQR<Eigen::MatrixXd>(g2).householderQ();
    Eigen::MatrixXd sigma = Eigen::MatrixXd::Zero(M, N);
    // Needs M ≥ N, as the loop writes N diagonal entries, and N ≥ 2 for the division. With N = 8
    // and 8 decades the values fall from 1 through about 0.072 to 1e-8.
    for (std::size_t i = 0; i < N; ++i) {
        sigma(i, i) =
            std::pow(10.0, -decades * static_cast<double>(i) / static_cast<double>(N - 1));
    }
    return from_matrix<M, N>(u * sigma * v.transpose());
}

// Singular values by LAPACK's dgesvd, descending.
template <std::size_t M, std::size_t N>
std::vector<double> lapack_singular_values(const std::array<double, M * N>& a) {
    // dgesvd destroys its input, so it works on a copy.
    std::array<double, M* N> copy = a;
    std::vector<double> s(N), superb(N);
    const lapack_int info = LAPACKE_dgesvd(LAPACK_COL_MAJOR, 'N', 'N', M, N, copy.data(), M,
                                           s.data(), nullptr, 1, nullptr, 1, superb.data());
    // NaN makes later tolerance checks fail, so a run that did not converge cannot pass as a
    // result.
    if (info != 0) s.assign(N, kNaN);
    return s;
}

inline double max_abs(const Eigen::MatrixXd& m) { return m.cwiseAbs().maxCoeff(); }

}  // namespace sarnex::test
