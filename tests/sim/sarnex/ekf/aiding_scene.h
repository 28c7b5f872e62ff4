#pragma once

// A navigation history for the aiding-model tests: a vehicle turning at a constant body rate
// while it moves, at 50° N 10° E, with an error-state correction δx applied to every record the
// way the navigator applies the filter's correction. The ring is laid out as the pushes leave it
// part way round, the newest record in slot 9: in slot 29 it would be both the nearest and the
// second record of a request at its time, which then gets no mean rates.

#include <Eigen/Dense>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "sim/sarnex/ekf/measurement_model.h"

namespace sarnex::test {

using Vec3 = std::array<double, 3>;

inline constexpr double kSceneNow = 100.0;

inline Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// Rows north, east, down as ECEF vectors, stored column-major like the local-frame record.
inline std::array<double, 9> ecef_to_ned(double latitude_deg, double longitude_deg) {
    const double pi = 3.14159265358979323846;
    const double f = latitude_deg * pi / 180.0;
    const double l = longitude_deg * pi / 180.0;
    const Vec3 n{-std::sin(f) * std::cos(l), -std::sin(f) * std::sin(l), std::cos(f)};
    const Vec3 e{-std::sin(l), std::cos(l), 0.0};
    const Vec3 d{-std::cos(f) * std::cos(l), -std::cos(f) * std::sin(l), -std::sin(f)};
    std::array<double, 9> m{};
    for (std::size_t c = 0; c < 3; ++c) {
        m[3 * c + 0] = n[c];
        m[3 * c + 1] = e[c];
        m[3 * c + 2] = d[c];
    }
    return m;
}

struct AidingScene {
    HistoryRing history{};
    std::array<double, 9> level = ecef_to_ned(50.0, 10.0);
    Vec3 lever_arm_error_1{};
    Vec3 lever_arm_error_2{};
    StateMatrix f{};
    MeasurementStack stack{};

    explicit AidingScene(const PerState& dx = {}, std::uint8_t mode = 3) {
        const Eigen::Vector3d axis = Eigen::Vector3d(0.3, -0.5, 0.8).normalized();
        for (std::size_t k = 0; k < history_length; ++k) {
            const double t = kSceneNow - 0.05 * static_cast<double>(history_length - 1 - k);
            const Eigen::Matrix3d a =
                Eigen::AngleAxisd(0.4 * (t - kSceneNow) + 0.3, axis).toRotationMatrix();
            HistoryRecord& r = history[(k + 10) % history_length];
            r.time = t;
            r.mode = mode;
            r.valid = 1;
            for (int c = 0; c < 3; ++c) {
                const Vec3 column{a(0, c), a(1, c), a(2, c)};
                const Vec3 turn = cross({dx[0], dx[1], dx[2]}, column);
                for (int i = 0; i < 3; ++i) {
                    const auto u = static_cast<std::size_t>(i);
                    r.attitude[static_cast<std::size_t>(c * 3 + i)] = column[u] + turn[u];
                }
            }
            const Vec3 v{3.0, -2.0, 0.5};
            for (std::size_t i = 0; i < 3; ++i) {
                r.velocity[i] = v[i] + dx[6 + i];
                r.position[i] = 4.0e6 + v[i] * (t - kSceneNow) + dx[3 + i];
            }
        }
        for (std::size_t i = 0; i < 3; ++i) {
            lever_arm_error_1[i] = 0.01 * static_cast<double>(i) + dx[ES_LEVER_ARM_1 - 1 + i];
            lever_arm_error_2[i] = -0.02 * static_cast<double>(i) + dx[ES_LEVER_ARM_2 - 1 + i];
        }
    }

    ModelContext context() { return {stack, f, kSceneNow, history}; }
};

// Measured minus residual of each appended row: the model's own prediction.
inline std::vector<double> predictions(const MeasurementStack& stack,
                                       const std::vector<double>& measured) {
    std::vector<double> out;
    for (std::size_t i = 0; i < stack.row_count; ++i) {
        out.push_back(measured[i] - stack.z[i]);
    }
    return out;
}

// Central differences of a model's predictions against the rows it wrote, for the listed error
// states. run builds the scene for a correction δx and returns the predictions.
template <typename Run>
void expect_rows_are_derivatives(const char* name, Run run, const std::vector<int>& states,
                                 double step = 1e-4) {
    AidingScene base;
    const std::vector<double> p0 = run(base);
    ASSERT_FALSE(p0.empty()) << name;
    for (int state : states) {
        const std::size_t j = static_cast<std::size_t>(state - 1);
        PerState plus{};
        PerState minus{};
        plus[j] = step;
        minus[j] = -step;
        AidingScene up(plus);
        AidingScene down(minus);
        const std::vector<double> pu = run(up);
        const std::vector<double> pd = run(down);
        ASSERT_EQ(pu.size(), p0.size()) << name;
        ASSERT_EQ(pd.size(), p0.size()) << name;
        for (std::size_t row = 0; row < p0.size(); ++row) {
            const double derivative = (pu[row] - pd[row]) / (2.0 * step);
            const double h = base.stack.h[row * kStates + j];
            EXPECT_NEAR(h, derivative, 1e-6 * (1.0 + std::fabs(h)))
                << name << " row " << row + 1 << " state " << state;
        }
    }
}

}  // namespace sarnex::test
