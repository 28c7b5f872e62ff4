#include "sim/sarnex/ekf/output_uncertainties.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "ekf_oracle.h"
#include "sim/sarnex/kernels/geometry/rotations.h"

namespace sarnex {
namespace {

using Eigen::Matrix3d;
using Eigen::Vector3d;
using Eigen::Vector4d;

using test::skew;

Matrix3d rotation(double yaw, double pitch, double roll) {
    return (Eigen::AngleAxisd(yaw, Vector3d::UnitZ()) *
            Eigen::AngleAxisd(pitch, Vector3d::UnitY()) *
            Eigen::AngleAxisd(roll, Vector3d::UnitX()))
        .toRotationMatrix();
}

Vector4d quaternion_of(const Matrix3d& b) {
    std::array<double, 9> m{};
    Eigen::Map<Matrix3d>(m.data()) = b;
    std::array<double, 4> q{};
    dcm_to_quaternion(m, q);
    return Vector4d(q[0], q[1], q[2], q[3]);
}

// A random covariance factor, a frame and an attitude; P, L and B = L·A as dense matrices.
struct Case {
    StateMatrix s{};
    HistoryRecord latest{};
    LocalFrameRecord frame{};
    Eigen::MatrixXd p;
    Matrix3d l;
    Matrix3d b;

    Case(unsigned seed, const Matrix3d& body_to_ned) {
        std::mt19937 rng(seed);
        s = test::random_factor(rng, 0.3, 0.05);
        p = test::covariance(s);
        l = rotation(0.4, -1.1, 2.0);  // any orthonormal ECEF-to-NED
        b = body_to_ned;
        Eigen::Map<Matrix3d>(frame.ecef_to_ned.data()) = l;
        Eigen::Map<Matrix3d>(latest.attitude.data()) = l.transpose() * b;
    }

    // σ of the NED-axes weight w on the three states from first on.
    double ned_sigma(const Vector3d& w, int first) const {
        const Matrix3d block = p.block<3, 3>(first - 1, first - 1);
        return std::sqrt(w.dot(l * block * l.transpose() * w));
    }
    double state_sigma(int state) const { return std::sqrt(p(state - 1, state - 1)); }
};

TEST(OutputUncertainties, EveryEntryAgainstTheDenseCovariance) {
    for (unsigned seed : {1u, 2u, 3u}) {
        const Case c(seed, rotation(0.3 * seed, 0.2, -0.1));
        OutputValues out{};
        out.fill(-1.0);
        compute_output_uncertainties(c.s, c.latest, c.frame, out);

        for (int k = 0; k < 3; ++k) {
            const Vector3d u = Vector3d::Unit(k);
            EXPECT_NEAR(out[1 + k], c.ned_sigma(u, 1), 1e-12) << k;
            EXPECT_NEAR(out[17 + k], 3.0 * c.state_sigma(4 + k), 1e-12) << k;
            EXPECT_NEAR(out[20 + k], c.state_sigma(7 + k), 1e-12) << k;
            EXPECT_NEAR(out[23 + k], 3.0 * c.ned_sigma(u, 4), 1e-12) << k;
            EXPECT_EQ(out[29 + k], out[23 + k]);
            EXPECT_NEAR(out[26 + k], c.ned_sigma(u, 7), 1e-12) << k;
        }
        // the body-to-NED matrix: element (r, c) moves by (ψ × b_c)(r) under a small rotation ψ
        for (int col = 0; col < 3; ++col) {
            for (int row = 0; row < 3; ++row) {
                const Vector3d gradient = c.b.col(col).cross(Vector3d::Unit(row));
                EXPECT_NEAR(out[8 + 3 * col + row], c.ned_sigma(gradient, 1), 1e-12) << row << col;
            }
        }
        // the quaternion: the gradient of each component under the same small rotation, by
        // finite differences of the quaternion of (I + [ψ×])·B
        const double step = 1e-6;
        for (int k = 0; k < 4; ++k) {
            Vector3d gradient;
            for (int axis = 0; axis < 3; ++axis) {
                const Matrix3d turn = skew(step * Vector3d::Unit(axis));
                const Vector4d up = quaternion_of((Matrix3d::Identity() + turn) * c.b);
                const Vector4d down = quaternion_of((Matrix3d::Identity() - turn) * c.b);
                gradient(axis) = (up(k) - down(k)) / (2.0 * step);
            }
            EXPECT_NEAR(out[4 + k], 2.0 * c.ned_sigma(gradient, 1), 1e-6) << k;
        }
        for (int state = 10; state <= 15; ++state) {
            EXPECT_NEAR(out[static_cast<std::size_t>(22 + state)], c.state_sigma(state), 1e-12);
        }
        for (int state = 16; state <= 37; ++state) {
            EXPECT_NEAR(out[static_cast<std::size_t>(30 + state)], c.state_sigma(state), 1e-12);
        }
        for (std::size_t k : {0, 38, 39, 40, 41, 42, 43, 44, 45, 68, 72, 79}) {
            EXPECT_EQ(out[k], 0.0) << k;
        }
    }
}

TEST(OutputUncertainties, LevelBodyFacingNorthGivesTheAxesAsQuaternionRows) {
    // Given B = I (q = (1, 0, 0, 0)): entry 4 is 0 and entries 5..7 are the NED attitude sigmas
    const Case c(7, Matrix3d::Identity());
    OutputValues out{};
    compute_output_uncertainties(c.s, c.latest, c.frame, out);
    EXPECT_NEAR(out[4], 0.0, 1e-12);
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(out[5 + k], out[1 + k], 1e-12) << k;
    }
}

TEST(OutputUncertainties, ANonFiniteFactorGivesNaNNotACrash) {
    // A single state's sigma is its column's norm; a combination multiplies the whole factor,
    // so a NaN anywhere in it reaches every combination.
    Case c(4, Matrix3d::Identity());
    c.s[sm(5, 5)] = std::numeric_limits<double>::quiet_NaN();
    OutputValues out{};
    compute_output_uncertainties(c.s, c.latest, c.frame, out);
    EXPECT_TRUE(std::isnan(out[18]));
    EXPECT_TRUE(std::isfinite(out[17]));
    EXPECT_TRUE(std::isnan(out[1]));
    EXPECT_TRUE(std::isfinite(out[20]));
}

}  // namespace
}  // namespace sarnex
