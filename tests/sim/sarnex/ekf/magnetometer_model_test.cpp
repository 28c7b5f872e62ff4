/*
 * Checks the magnetometer update, which uses a three-axis body field as a single measurement: its
 * component along magnetic east, which should be zero. The tests build a field with chosen
 * magnetic north, east and down parts, turn it into body axes with the scene's attitude, and
 * expect minus the east part as the residual. Direct calls pass the level frame and declination as
 * arguments, while the cycle tests put both into the filter's local frame record. Status bits and
 * residual are written back into the record.
 */
#include "sim/sarnex/ekf/magnetometer_model.h"

#include <gtest/gtest.h>

#include <cmath>

#include "aiding_scene.h"
#include "ekf_oracle.h"
#include "sim/sarnex/ekf/measurement_cycle.h"
#include "sim/sarnex/navigator/history_ring.h"

namespace sarnex {
namespace {

using test::AidingScene;
using test::kSceneNow;

constexpr double kDeclination_deg = 10.0;

// A field with the given north, east and down components in the magnetic frame of the scene
// (declination 10°), measured in body axes at the time t.
std::array<double, 3> body_field(const AidingScene& s, double t, double north, double east,
                                 double down) {
    // Magnetic north is true north turned by the declination towards east, so mn has a positive
    // east part of sin 10°. The rows of the level frame are the north, east and down axes in ECEF,
    // hence the index steps of 3. The transposed attitude then takes the ECEF vector into body
    // axes.
    const double d = kDeclination_deg * 3.14159265358979323846 / 180.0;
    const Eigen::Vector3d n(s.level[0], s.level[3], s.level[6]);
    const Eigen::Vector3d e(s.level[1], s.level[4], s.level[7]);
    const Eigen::Vector3d v(s.level[2], s.level[5], s.level[8]);
    const Eigen::Vector3d mn = std::cos(d) * n + std::sin(d) * e;
    const Eigen::Vector3d me = -std::sin(d) * n + std::cos(d) * e;
    const NavigationStateAtTime nav = state_at_time(s.history, t);
    const Eigen::Matrix3d a = Eigen::Map<const Eigen::Matrix3d>(nav.attitude.data());
    const Eigen::Vector3d f = a.transpose() * (north * mn + east * me + down * v);
    return {f(0), f(1), f(2)};
}

// The second and third sigmas are far from the first, so that using either of them would show up
// in the row's sigma.
MagnetometerRecord record(const std::array<double, 3>& field, double age_s = 0.0) {
    return {kSceneNow - age_s, field, {0.01, 7.0, 7.0}, 1, 0};
}

TEST(MagnetometerModel, RowIsTheDerivativeOfItsOwnPrediction) {
    AidingScene base;
    // The field is computed once from the undisturbed scene and captured by value. It stays fixed
    // while the states are varied, so a change in the prediction comes from the scene alone.
    const std::array<double, 3> field = body_field(base, kSceneNow - 0.2, 0.2, 0.05, 0.4);
    std::vector<int> all;
    for (int s = 1; s <= static_cast<int>(kStates); ++s) all.push_back(s);
    test::expect_rows_are_derivatives(
        "magnetometer",
        [field](AidingScene& s) {
            MagnetometerRecord r = record(field, 0.2);
            ModelContext c = s.context();
            magnetometer_update(c, r, s.level, kDeclination_deg);
            // The measured value is 0, because the model expects no field along magnetic east.
            return test::predictions(s.stack, {0.0});
        },
        all);
}

TEST(MagnetometerModel, ResidualIsTheFieldAlongMagneticEast) {
    // Given a field of 0.2 north, 0.03 east and 0.45 down in the magnetic frame
    AidingScene probe;
    const std::array<double, 3> field = body_field(probe, kSceneNow, 0.2, 0.03, 0.45);
    AidingScene s;
    MagnetometerRecord r = record(field);
    ModelContext c = s.context();
    magnetometer_update(c, r, s.level, kDeclination_deg);
    ASSERT_EQ(s.stack.row_count, 1u);
    EXPECT_NEAR(s.stack.z[0], -0.03, 1e-14);
    // The record's field is overwritten: the residual goes into the first element and the other
    // two are cleared. The second half of this test therefore builds a new record from the saved
    // field.
    EXPECT_EQ(r.field[0], s.stack.z[0]);
    EXPECT_EQ(r.field[1], 0.0);
    EXPECT_EQ(r.field[2], 0.0);
    EXPECT_EQ(s.stack.r[0], 0.01);  // the first sigma; the two after it are not read
    EXPECT_EQ(r.status, MEAS_CONSIDERED | MEAS_APPLIED);

    // With no declination, magnetic east is true east: the 10° turn of the field shows.
    AidingScene t;
    MagnetometerRecord u = record(field);
    ModelContext tc = t.context();
    magnetometer_update(tc, u, t.level, 0.0);
    const double d = 10.0 * 3.14159265358979323846 / 180.0;
    // In numbers, 0.2·sin 10° + 0.03·cos 10° ≈ 0.0347 + 0.0295, so the residual is about −0.0643.
    EXPECT_NEAR(t.stack.z[0], -(0.2 * std::sin(d) + 0.03 * std::cos(d)), 1e-14);
}

TEST(MagnetometerModel, StatusOfPresenceRoomWindowModeAndGate) {
    struct Case {
        const char* name;
        std::uint8_t valid;
        std::uint32_t rows_before;
        double age_s;
        std::uint8_t mode;
        double east;  // residual is −east; sigma 0.01
        std::uint8_t status;
        std::uint32_t rows_after;
    };
    // An east part of 0.031 is 3.1 sigmas and sets the gate bit 0x04, yet its row is still
    // stacked. A full stack of 48 rows or a record older than the window adds none.
    const Case cases[] = {
        {"applied", 1, 0, 0.0, 3, 0.01, 0x03, 1},
        {"over the gate", 1, 0, 0.0, 3, 0.031, 0x07, 1},
        {"not valid", 0, 0, 0.0, 3, 0.0, 0x01, 0},
        {"no room", 1, 48, 0.0, 3, 0.0, 0x21, 48},
        {"too old", 1, 0, 4.000001, 3, 0.0, 0x09, 0},
        // Admitted, so applied, but no row while the navigator is in coarse alignment.
        {"coarse alignment", 1, 0, 0.0, 1, 0.0, 0x03, 0},
    };
    for (const Case& k : cases) {
        AidingScene s(PerState{}, k.mode);
        s.stack.row_count = k.rows_before;
        // The field is turned with the attitude at the record's own time, so an old record still
        // has exactly the east part of its case.
        MagnetometerRecord r =
            record(body_field(s, kSceneNow - k.age_s, 0.2, k.east, 0.4), k.age_s);
        r.valid = k.valid;
        ModelContext c = s.context();
        magnetometer_update(c, r, s.level, kDeclination_deg);
        EXPECT_EQ(r.status, k.status) << k.name;
        EXPECT_EQ(s.stack.row_count, k.rows_after) << k.name;
    }
}

TEST(MagnetometerModel, TheCycleCallsItOnlyWhenEnabled) {
    for (const std::uint8_t enabled : {0, 1}) {
        AidingScene s;
        auto state = test::zeroed_state();
        std::mt19937 rng(9);
        state->S = test::random_factor(rng, 0.02, 0.002);
        state->S_before_time_update = state->S;
        state->history_after_time_update = s.history;
        state->local_frame.ecef_to_ned = s.level;
        // The cycle takes the declination from here. It has to equal the one used in body_field,
        // or part of the north component would appear as residual.
        state->local_frame.declination_deg = kDeclination_deg;
        FilterConfiguration config = default_filter_configuration();
        config.magnetometer_enabled = enabled;
        config.dual_antenna_enabled = 0;
        config.heading_enabled = 0;
        EpochMeasurements m{};
        // 0.001 is a tenth of the sigma, well inside the gate, so an enabled run ends with status
        // 0x03.
        m.aiding.magnetometer = record(body_field(s, kSceneNow, 0.2, 0.001, 0.4));
        measurement_update_cycle(*state, m, config, kSceneNow);
        EXPECT_EQ(m.aiding.magnetometer.status, enabled ? 0x03 : 0x00);
        EXPECT_EQ(state->epoch_statistics[4], enabled ? 1.0 : 0.0);
        if (enabled) {
            EXPECT_NEAR(m.aiding.magnetometer.field[0], -0.001, 1e-14);
        }
    }
}

TEST(MagnetometerModel, ANonFiniteFieldIsRefusedWithoutTouchingTheFilter) {
    AidingScene s;
    auto state = test::zeroed_state();
    std::mt19937 rng(10);
    state->S = test::random_factor(rng, 0.02, 0.002);
    state->S_before_time_update = state->S;
    state->history_after_time_update = s.history;
    state->local_frame.ecef_to_ned = s.level;
    state->local_frame.declination_deg = kDeclination_deg;
    const StateMatrix before = state->S;
    FilterConfiguration config = default_filter_configuration();
    config.magnetometer_enabled = 1;
    config.dual_antenna_enabled = 0;
    config.heading_enabled = 0;
    EpochMeasurements m{};
    // One NaN component is enough: the projection onto magnetic east sums over the body axes, so
    // the whole residual becomes NaN. The cycle then refuses the row, and the factor and estimate
    // keep their values.
    m.aiding.magnetometer = record({0.2, std::nan(""), 0.4});
    measurement_update_cycle(*state, m, config, kSceneNow);
    EXPECT_EQ(state->refused_rows, 1u);
    EXPECT_EQ(state->S, before);
    EXPECT_EQ(state->x, PerState{});
}

}  // namespace
}  // namespace sarnex
