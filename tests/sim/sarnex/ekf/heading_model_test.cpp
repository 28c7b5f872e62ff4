/*
 * Checks the heading update on its own and inside the full measurement cycle. Most tests turn the
 * level frame so that the predicted heading is a known angle, feed in a measured heading, and read
 * back the stacked row, the residual and the record's status bits. The update writes to both the
 * row stack and the record it is given, so each call here gets a fresh record. The last two tests
 * run the cycle on a filter state whose history comes from the same scene.
 */
#include "sim/sarnex/ekf/heading_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "aiding_scene.h"
#include "ekf_oracle.h"
#include "sim/sarnex/ekf/measurement_cycle.h"
#include "sim/sarnex/navigator/history_ring.h"

namespace sarnex {
namespace heading_model_test {

using test::AidingScene;
using test::kSceneNow;
using test::Vec3;

constexpr double kPi = std::numbers::pi;

// The sigma is 0.02 rad, the record is marked valid and no status bit is set. A negative age puts
// the record after the scene's present time.
HeadingRecord heading(double value, double age_s = 0.0) {
    return {kSceneNow - age_s, value, 0.02, 1, 0};
}

// A local level (rows N, E, D, column-major) that keeps the scene's down direction and puts the
// body x axis at the time t at azimuth psi.
std::array<double, 9> level_for_heading(const AidingScene& s, double t, double psi) {
    const NavigationStateAtTime nav = state_at_time(s.history, t);
    const Eigen::Vector3d a(nav.attitude[0], nav.attitude[1], nav.attitude[2]);
    const Eigen::Vector3d d(s.level[2], s.level[5], s.level[8]);
    // ah is the horizontal part of the body x axis and w lies 90° to its right. The sums below
    // give ah·n = cos ψ and ah·e = sin ψ, which is azimuth ψ; for ψ = 0, n is ah itself. The body
    // x axis must not be vertical, because its horizontal part would then have no direction.
    const Eigen::Vector3d ah = (a - a.dot(d) * d).normalized();
    const Eigen::Vector3d w = d.cross(ah);
    const Eigen::Vector3d n = std::cos(psi) * ah - std::sin(psi) * w;
    const Eigen::Vector3d e = std::cos(psi) * w + std::sin(psi) * ah;
    std::array<double, 9> m{};
    for (int c = 0; c < 3; ++c) {
        m[static_cast<std::size_t>(3 * c + 0)] = n(c);
        m[static_cast<std::size_t>(3 * c + 1)] = e(c);
        m[static_cast<std::size_t>(3 * c + 2)] = d(c);
    }
    return m;
}

TEST(HeadingModel, RowIsTheDerivativeOfItsOwnPrediction) {
    // Measure the scene's own heading, so the residual stays far from the wrap.
    AidingScene probe;
    // With a measured value of 0 the residual is minus the prediction. The age must match the 0.3
    // s used in the lambda below, since the prediction belongs to the record's time.
    HeadingRecord zero = heading(0.0, 0.3);
    ModelContext pc = probe.context();
    heading_update(pc, zero, probe.level);
    const double psi = -probe.stack.z[0];
    ASSERT_LT(std::fabs(psi), kPi - 0.01);

    std::vector<int> all;
    for (int s = 1; s <= static_cast<int>(kStates); ++s) all.push_back(s);
    test::expect_rows_are_derivatives(
        "heading",
        [psi](AidingScene& s) {
            HeadingRecord r = heading(psi, 0.3);
            ModelContext c = s.context();
            heading_update(c, r, s.level);
            return test::predictions(s.stack, {psi});
        },
        all);
}

TEST(HeadingModel, ResidualIsWrappedOnceEachWay) {
    struct Case {
        double measured;
        double predicted;
        double expected;
    };
    // In the first case 3.1 − (−3.1) = 6.2 exceeds π, so 2π comes off and about −0.083 remains.
    const Case cases[] = {
        {3.1, -3.1, 6.2 - 2.0 * kPi},    {-3.1, 3.1, 2.0 * kPi - 6.2}, {0.5, 0.2, 0.3},
        {kPi - 0.5, -0.5, kPi},           // exactly π is not wrapped
        {10.0, 0.1, 9.9 - 2.0 * kPi},     // one subtraction only: still above π
        {-10.0, 0.1, -10.1 + 2.0 * kPi},  // one addition only: still below −π
    };
    for (const Case& k : cases) {
        AidingScene s;
        s.level = level_for_heading(s, kSceneNow, k.predicted);
        HeadingRecord r = heading(k.measured);
        ModelContext c = s.context();
        heading_update(c, r, s.level);
        ASSERT_EQ(s.stack.row_count, 1u);
        EXPECT_NEAR(s.stack.z[0], k.expected, 1e-12) << k.measured << " " << k.predicted;
        // The measured heading is replaced by the residual, so a used record no longer holds its
        // measurement.
        EXPECT_EQ(r.heading_rad, s.stack.z[0]);
        EXPECT_EQ(s.stack.r[0], 0.02);
    }
}

TEST(HeadingModel, StatusOfPresenceRoomWindowModeAndGate) {
    struct Case {
        const char* name;
        std::uint8_t valid;
        std::uint32_t rows_before;
        double age_s;
        std::uint8_t mode;
        double offset_sigmas;  // measured minus predicted, in sigmas
        std::uint8_t status;
        std::uint32_t rows_after;
    };
    // 0x01 is set even for an invalid record, 0x02 marks applied, 0x04 over the gate, 0x08 outside
    // the time window and 0x20 a full stack. The gate only flags: 3.5 sigmas is 0.07 rad, which
    // sets 0x04 and still leaves a row.
    const Case cases[] = {
        {"applied", 1, 0, 0.0, 3, 0.5, 0x03, 1},
        {"over the gate", 1, 0, 0.0, 3, 3.5, 0x07, 1},
        {"within the gate", 1, 0, 0.0, 3, 2.9, 0x03, 1},
        {"not valid", 0, 0, 0.0, 3, 0.0, 0x01, 0},
        {"no room", 1, 48, 0.0, 3, 0.0, 0x21, 48},
        {"row 48 still fits", 1, 47, 0.0, 3, 0.0, 0x03, 48},
        {"too old", 1, 0, 4.000001, 3, 0.0, 0x09, 0},
        {"from the future", 1, 0, -0.01, 3, 0.0, 0x09, 0},
        // Admitted, so applied, but no row while the navigator is in coarse alignment.
        {"coarse alignment", 1, 0, 0.0, 1, 0.0, 0x03, 0},
        {"aligned", 1, 0, 0.0, 2, 0.0, 0x03, 1},
    };
    for (const Case& k : cases) {
        AidingScene s(PerState{}, k.mode);
        s.stack.row_count = k.rows_before;
        // Built for the record's own time, so the prediction there is 0.4 and the residual is the
        // offset alone.
        s.level = level_for_heading(s, kSceneNow - k.age_s, 0.4);
        HeadingRecord r = heading(0.4 + k.offset_sigmas * 0.02, k.age_s);
        r.valid = k.valid;
        r.status = 0x40;  // a foreign bit stays: the bits are ORed on
        ModelContext c = s.context();
        heading_update(c, r, s.level);
        EXPECT_EQ(r.status, 0x40 | k.status) << k.name;
        EXPECT_EQ(s.stack.row_count, k.rows_after) << k.name;
    }
}

TEST(HeadingModel, TheCycleCallsItOnlyWhenEnabled) {
    for (const std::uint8_t enabled : {0, 1}) {
        AidingScene s;
        auto state = test::zeroed_state();
        std::mt19937 rng(7);
        state->S = test::random_factor(rng, 0.02, 0.002);
        state->S_before_time_update = state->S;
        state->history_after_time_update = s.history;
        state->local_frame.ecef_to_ned = level_for_heading(s, kSceneNow, 0.3);
        FilterConfiguration config = default_filter_configuration();
        config.heading_enabled = enabled;
        // The other two sources are off, so that the count in epoch_statistics[4] comes from the
        // heading alone.
        config.dual_antenna_enabled = 0;
        config.magnetometer_enabled = 0;
        EpochMeasurements m{};
        m.aiding.heading = heading(0.3);
        measurement_update_cycle(*state, m, config, kSceneNow);
        EXPECT_EQ(m.aiding.heading.status, enabled ? 0x03 : 0x00);
        EXPECT_EQ(state->epoch_statistics[4], enabled ? 1.0 : 0.0);
    }
}

// Adding or subtracting 2π cannot make NaN or infinity finite, so the bad value reaches the
// residual. The cycle counts one refused row and leaves S and x exactly as they were.
TEST(HeadingModel, ANonFiniteHeadingIsRefusedWithoutTouchingTheFilter) {
    for (const double bad : {std::nan(""), static_cast<double>(INFINITY)}) {
        AidingScene s;
        auto state = test::zeroed_state();
        std::mt19937 rng(8);
        state->S = test::random_factor(rng, 0.02, 0.002);
        state->S_before_time_update = state->S;
        state->history_after_time_update = s.history;
        state->local_frame.ecef_to_ned = s.level;
        const StateMatrix before = state->S;
        FilterConfiguration config = default_filter_configuration();
        config.heading_enabled = 1;
        config.dual_antenna_enabled = 0;
        config.magnetometer_enabled = 0;
        EpochMeasurements m{};
        m.aiding.heading = heading(bad);
        measurement_update_cycle(*state, m, config, kSceneNow);
        EXPECT_EQ(state->refused_rows, 1u);
        EXPECT_EQ(state->S, before);
        EXPECT_EQ(state->x, PerState{});
    }
}

}  // namespace heading_model_test
}  // namespace sarnex
