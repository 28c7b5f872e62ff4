#pragma once

// Shared helpers of the EKF tests: seeded random factors and the dense view of the filter's
// arrays.

#include <Eigen/Dense>
#include <memory>
#include <random>

#include "sim/sarnex/ekf/nav_filter_state.h"

namespace sarnex::test {

// The cross-product matrix of `v`: skew(v) * w == v.cross(w).
inline Eigen::Matrix3d skew(const Eigen::Vector3d& v) {
    Eigen::Matrix3d m;
    m << 0, -v(2), v(1), v(2), 0, -v(0), -v(1), v(0), 0;
    return m;
}

using Dense = Eigen::MatrixXd;

inline Dense dense(const StateMatrix& s) {
    return Eigen::Map<const Dense>(s.data(), kStates, kStates);
}

inline Dense covariance(const StateMatrix& s) {
    const Dense f = dense(s);
    return f.transpose() * f;
}

inline Eigen::VectorXd vec(const PerState& x) {
    return Eigen::Map<const Eigen::VectorXd>(x.data(), kStates);
}

// Upper-triangular factor with a positive diagonal of the given size and small couplings.
inline StateMatrix random_factor(std::mt19937& rng, double diagonal, double coupling) {
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    StateMatrix s{};
    for (std::size_t c = 1; c <= kStates; ++c) {
        for (std::size_t r = 1; r <= c; ++r) {
            s[sm(r, c)] = r == c ? diagonal * (1.0 + 0.5 * unit(rng)) : coupling * unit(rng);
        }
    }
    return s;
}

inline std::unique_ptr<NavFilterState> zeroed_state() {
    return std::make_unique<NavFilterState>();  // value-initialised: every member zero
}

}  // namespace sarnex::test
