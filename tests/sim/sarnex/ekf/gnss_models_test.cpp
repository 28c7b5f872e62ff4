/*
 * Checks the GNSS measurement models against a synthetic vehicle history, mostly by comparing each
 * Jacobian row with a numerical derivative of the model's own prediction. A scene can be built
 * with an error-state correction already applied, so running a model on two oppositely corrected
 * scenes gives a central difference. The context refers to the scene's measurement stack: every
 * update appends there, and later updates through the same context see the rows already used. The
 * other tests pin Jacobian terms that are not exact derivatives, the millisecond wrap of clock
 * residuals, the row budget, the status bits and the gates.
 */
#include "sim/sarnex/ekf/gnss_models.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "ekf_oracle.h"
#include "sim/sarnex/navigator/history_ring.h"

namespace sarnex {
namespace gnss_models_test {

using Vec3 = std::array<double, 3>;

constexpr double kNow = 100.0;

Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// A vehicle turning at a constant body rate while moving; the correction δx is applied to every
// record the way the navigator applies the filter's correction.
struct Scene {
    HistoryRing history{};
    // Holds the estimates a correction changes outside the history: clocks, inter-system biases
    // and lever-arm corrections. They start nonzero so that their terms take part in the
    // prediction.
    GnssTotals totals{};
    LeverArms arms{{0.8, -0.3, -1.2}, {-0.5, 0.4, -1.0}, {0.2, 0.1, 0.6}};
    StateMatrix f{};
    MeasurementStack stack{};

    // The newest record in slot 9, as the pushes leave the ring part way round (see
    // aiding_scene.h).
    explicit Scene(const PerState& dx = {}) {
        // Normalised below, so the 0.4 in the angle is the full turn rate in rad/s.
        const Vec3 axis{0.3, -0.5, 0.8};
        for (std::size_t k = 0; k < history_length; ++k) {
            // k = 0 is the oldest record and the last k falls exactly on kNow, in steps of 0.05 s.
            const double t = kNow - 0.05 * static_cast<double>(history_length - 1 - k);
            const double angle = 0.4 * (t - kNow) + 0.3;
            Eigen::Matrix3d a = Eigen::AngleAxisd(angle, Eigen::Vector3d(axis.data()).normalized())
                                    .toRotationMatrix();
            // The last k maps to slot 9 and the oldest record to slot 10, so a model that took
            // slot order for time order would fail.
            HistoryRecord& r = history[(k + 10) % history_length];
            r.time = t;
            r.mode = 3;
            r.valid = 1;
            for (int c = 0; c < 3; ++c) {
                Vec3 column{a(0, c), a(1, c), a(2, c)};
                // Adds δθ × column, the first-order rotation, without normalising again. The
                // attitude is thus exactly linear in dx, which suits a central difference. Columns
                // are stored one after another, three elements each.
                const Vec3 turn = cross({dx[0], dx[1], dx[2]}, column);
                for (int i = 0; i < 3; ++i) {
                    r.attitude[static_cast<std::size_t>(c * 3 + i)] =
                        column[static_cast<std::size_t>(i)] + turn[static_cast<std::size_t>(i)];
                }
            }
            const Vec3 v{3.0, -2.0, 0.5};
            for (std::size_t i = 0; i < 3; ++i) {
                // Each record is shifted by the same dx, so a velocity correction changes the
                // velocities but does not move the positions. The uncorrected positions advance
                // with v, which keeps the history consistent for interpolation.
                r.velocity[i] = v[i] + dx[6 + i];
                r.position[i] = 10.0 * static_cast<double>(i + 1) + v[i] * (t - kNow) + dx[3 + i];
            }
        }
        // dx is 0-based and the state numbers in the tables are 1-based: dx[15] is state 16, the
        // clock bias of receiver 1. dx[9] to dx[14] are not applied anywhere in the scene.
        totals.clock_bias = {2e-8 + dx[15], -1e-8 + dx[16]};
        totals.clock_drift = {3e-9 + dx[17], 1e-9 + dx[18]};
        totals.isb_glonass = 5e-9 + dx[19];
        totals.isb_galileo = -4e-9 + dx[20];
        for (std::size_t i = 0; i < 3; ++i) {
            totals.lever_arm_1[i] = 0.01 * static_cast<double>(i) + dx[21 + i];
            totals.lever_arm_2[i] = -0.02 * static_cast<double>(i) + dx[24 + i];
        }
    }

    ModelContext context() { return {stack, f, kNow, history}; }
};

PseudorangeBlock satellites(double t) {
    PseudorangeBlock block{};
    block.time = t;
    // All four are unit vectors, for example 0.48² + 0.6² + 0.64² = 1.
    const double los[4][3] = {
        {0.6, 0.0, 0.8}, {-0.48, 0.6, 0.64}, {0.0, -0.6, 0.8}, {0.36, 0.48, 0.8}};
    for (std::size_t i = 0; i < 4; ++i) {
        block.line_of_sight_x[i] = los[i][0];
        block.line_of_sight_y[i] = los[i][1];
        block.line_of_sight_z[i] = los[i][2];
        // The speed of light turns clock seconds into metres, so a bias of 2e-8 s contributes
        // about 6 m.
        block.clock_column[i] = 299792458.0;
        // Only the second satellite carries the GLONASS bias and only the third the Galileo bias,
        // so those columns must be zero in the other rows.
        block.glonass_column[i] = i == 1 ? 299792458.0 : 0.0;
        block.galileo_column[i] = i == 2 ? 299792458.0 : 0.0;
        block.sigma[i] = 3.0;
        block.level[i] = 2;
    }
    return block;
}

RangeRateBlock rates(double t) {
    // Takes over the pseudorange geometry so that both blocks look along the same directions.
    const PseudorangeBlock p = satellites(t);
    RangeRateBlock block{};
    block.time = t;
    block.line_of_sight_x = p.line_of_sight_x;
    block.line_of_sight_y = p.line_of_sight_y;
    block.line_of_sight_z = p.line_of_sight_z;
    for (std::size_t i = 0; i < 4; ++i) {
        block.drift_column[i] = 299792458.0;
        block.sigma[i] = 0.1;
        block.valid[i] = 1;
    }
    return block;
}

// Runs one model on a scene corrected by dx and returns its predictions (measured − residual).
using Model = std::function<std::vector<double>(Scene&)>;

// A case lists just the states whose columns should equal the derivative; columns that
// deliberately differ are pinned in a separate test.
struct ModelCase {
    const char* name;
    Model run;
    std::vector<int> states;  // error states whose columns are exact derivatives
};

// The stack stores z = measured − predicted, so subtracting z from the measured value recovers the
// prediction. Rows are paired with measurements by position, so every measurement must have
// produced its row, in order.
std::vector<double> predictions(const MeasurementStack& stack,
                                const std::vector<double>& measured) {
    std::vector<double> out;
    for (std::size_t i = 0; i < stack.row_count; ++i) {
        out.push_back(measured[i] - stack.z[i]);
    }
    return out;
}

std::vector<double> position_model(Scene& s, double source) {
    GnssPositionRecord r{kNow, {1.0, 2.0, 3.0}, {1.0, 1.0, 1.0}, 1, 0};
    ModelContext c = s.context();
    gnss_position_update(c, r, s.arms, s.totals, source);
    return predictions(s.stack, {1.0, 2.0, 3.0});
}

std::vector<double> velocity_model(Scene& s) {
    GnssVelocityRecord r{kNow, {1.0, 2.0, 3.0}, {0.1, 0.1, 0.1}, 1, 0};
    ModelContext c = s.context();
    gnss_velocity_update(c, r, s.arms, s.totals, 1.0);
    return predictions(s.stack, {1.0, 2.0, 3.0});
}

std::vector<double> pseudorange_model(Scene& s, double receiver) {
    // One history step old, so the model has to use the state of an earlier record. The scene's F
    // is zero here, so referring the row to the epoch does not change it.
    PseudorangeBlock b = satellites(kNow - 0.05);
    ModelContext c = s.context();
    pseudorange_update(c, b, s.arms, s.totals, receiver);
    // The blocks carry zero measurements, so the prediction is simply −z.
    return predictions(s.stack, {0, 0, 0, 0});
}

std::vector<double> range_rate_model(Scene& s, double receiver) {
    RangeRateBlock b = rates(kNow);
    ModelContext c = s.context();
    range_rate_update(c, b, s.arms, s.totals, receiver);
    return predictions(s.stack, {0, 0, 0, 0});
}

std::vector<double> clock_model(Scene& s, double receiver) {
    GnssClockRecord r{kNow - 0.5, 2.5e-8, 1e-8, 4e-9, 1e-10, 1, 0};
    ModelContext c = s.context();
    receiver_clock_update(c, r, s.totals, receiver);
    receiver_clock_drift_update(c, r, s.totals, receiver);
    // The bias row comes first and the drift row second, as in the calls above. The measured
    // values are repeated as literals because the bias update overwrites r.bias with its residual.
    return predictions(s.stack, {2.5e-8, 4e-9});
}

TEST(GnssModels, RowsAreTheDerivativesOfTheirOwnPrediction) {
    // Some listed columns are expected to be zero: receiver 1's range rate does not use the second
    // lever arm, yet state 25 is checked. States 10 to 15 cannot be listed, since the scene
    // ignores them and the difference would be 0 even where the gyro columns are not.
    const std::vector<ModelCase> cases = {
        {"position receiver 1",
         [](Scene& s) { return position_model(s, 1.0); },
         {1, 2, 3, 4, 5, 6, 22, 23, 24}},
        {"position receiver 2",
         [](Scene& s) { return position_model(s, 2.0); },
         {1, 2, 3, 4, 5, 6, 25, 26, 27}},
        {"position external aid",
         [](Scene& s) { return position_model(s, 3.0); },
         {1, 2, 3, 4, 5, 6, 22, 23, 24}},
        {"velocity", velocity_model, {4, 5, 6, 7, 8, 9}},
        {"pseudorange receiver 1",
         [](Scene& s) { return pseudorange_model(s, 1.0); },
         {1, 2, 3, 4, 5, 6, 7, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25}},
        {"pseudorange receiver 2",
         [](Scene& s) { return pseudorange_model(s, 2.0); },
         {1, 2, 3, 4, 5, 6, 16, 17, 18, 19, 20, 21, 22, 25, 26, 27}},
        {"range rate receiver 1",
         [](Scene& s) { return range_rate_model(s, 1.0); },
         {4, 7, 8, 9, 16, 18, 19, 22, 23, 24, 25}},
        {"range rate receiver 2",
         [](Scene& s) { return range_rate_model(s, 2.0); },
         {7, 8, 9, 18, 19, 25, 26, 27}},
        {"clock and drift", [](Scene& s) { return clock_model(s, 1.0); }, {16, 17, 18, 19}},
    };
    for (const ModelCase& m : cases) {
        // Supplies the analytic rows at the uncorrected point; its predictions serve only to count
        // rows.
        Scene base;
        const std::vector<double> p0 = m.run(base);
        // Without a row the loops below would compare nothing and the case would pass.
        ASSERT_FALSE(p0.empty()) << m.name;
        for (int state : m.states) {
            const std::size_t j = static_cast<std::size_t>(state - 1);
            // Steps sized to each state's unit (clock states are seconds) and large enough that
            // the light-millisecond wrap of the pseudorange residual costs no digits.
            const double step = state >= 16 && state <= 21 ? 1e-7 : 1e-3;
            PerState plus{};
            PerState minus{};
            plus[j] = step;
            minus[j] = -step;
            Scene up(plus);
            Scene down(minus);
            const std::vector<double> pu = m.run(up);
            const std::vector<double> pd = m.run(down);
            for (std::size_t row = 0; row < p0.size(); ++row) {
                // A clock-bias step of 1e-7 s moves a pseudorange by about 30 m, small against the
                // 149896 m half interval of the wrap, so both sides normally lose the same number
                // of light-milliseconds and the offset cancels.
                const double derivative = (pu[row] - pd[row]) / (2.0 * step);
                const double h = base.stack.h[row * kStates + j];
                // The tolerance grows with the entry: about 1e-6 for small columns, about 300 for
                // a clock column of 299792458.
                EXPECT_NEAR(h, derivative, 1e-6 * (1.0 + std::fabs(h)))
                    << m.name << " row " << row + 1 << " state " << state;
            }
        }
    }
}

TEST(GnssModels, VelocityAndRangeRateJacobiansKeepTheDevicesForm) {
    // The velocity model's attitude columns use the body-axis arm and its lever-arm columns drop
    // two entries of [ω×]·A; the range-rate attitude columns hold ω fixed. Pinned as they are.
    Scene s;
    ModelContext c = s.context();
    GnssVelocityRecord r{kNow, {1.0, 2.0, 3.0}, {0.1, 0.1, 0.1}, 1, 0};
    gnss_velocity_update(c, r, s.arms, s.totals, 1.0);
    // Takes attitude and mean rate from the same history lookup at the record's time, so the
    // expected matrices can be held to 1e-15.
    const NavigationStateAtTime nav = state_at_time(s.history, kNow);
    const Eigen::Matrix3d a = Eigen::Map<const Eigen::Matrix3d>(nav.attitude.data());
    const Eigen::Vector3d w(nav.mean_angular_rate.data());
    Eigen::Vector3d arm;
    for (int i = 0; i < 3; ++i) {
        // The effective arm is the configured one plus the estimated correction, still in body
        // axes.
        arm(i) = s.arms.antenna_1[static_cast<std::size_t>(i)] +
                 s.totals.lever_arm_1[static_cast<std::size_t>(i)];
    }
    const auto skew = [](const Eigen::Vector3d& v) {
        Eigen::Matrix3d m;
        m << 0, -v(2), v(1), v(2), 0, -v(0), -v(1), v(0), 0;
        return m;
    };
    // Start from the full [ω×] and clear two entries; the check on the norm further down shows
    // that this matters for the scene's ω.
    Eigen::Matrix3d partial_skew = skew(w);
    partial_skew(0, 1) = 0.0;
    partial_skew(2, 0) = 0.0;
    const Eigen::Matrix3d attitude = -skew(w) * skew(arm);
    const Eigen::Matrix3d lever = partial_skew * a;
    // Here the arm is first rotated by the attitude, unlike in the attitude columns above, which
    // use it in body axes.
    const Eigen::Matrix3d gyro = -skew(a * arm) * a;
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            const double* h = &s.stack.h[static_cast<std::size_t>(row) * kStates];
            EXPECT_NEAR(h[col], attitude(row, col), 1e-15);
            // Offset 21 is state 22, the first component of lever arm 1; offset 12 below is state
            // 13, the first gyro bias.
            EXPECT_NEAR(h[21 + col], lever(row, col), 1e-15);
            EXPECT_NEAR(h[12 + col], gyro(row, col), 1e-15);
        }
    }
    EXPECT_GT(w.norm(), 0.3) << w.transpose();
    EXPECT_GT((lever - skew(w) * a).norm(), 0.01);  // the two dropped entries matter here

    // An uncorrected scene has the same history as the first, so a, w and arm computed above still
    // apply.
    Scene rr;
    ModelContext rc = rr.context();
    RangeRateBlock b = rates(kNow);
    range_rate_update(rc, b, rr.arms, rr.totals, 1.0);
    const Eigen::Vector3d e(b.line_of_sight_x[0], b.line_of_sight_y[0], b.line_of_sight_z[0]);
    // With r = A·arm and ω fixed, a small rotation δ changes the range rate by e·(ω × (δ × r)),
    // which rearranges to δ·((ω × e) × r).
    const Eigen::Vector3d expected = (w.cross(e)).cross(a * arm);
    for (int col = 0; col < 3; ++col) {
        EXPECT_NEAR(rr.stack.h[static_cast<std::size_t>(col)], expected(col), 1e-15);
    }
}

// Used in seconds by the clock test and in metres by the pseudorange test.
struct WrapCase {
    double residual;
    double expected;
};

TEST(GnssModels, ClockResidualsLoseWholeMilliseconds) {
    // The wrap leaves a value above −0.0005 and up to 0.0005 inclusive: 0.0007 exceeds half a
    // millisecond and becomes −0.0003, while −0.0005 lands on the included end and becomes
    // +0.0005.
    const WrapCase cases[] = {{0.0005, 0.0005},   {-0.0005, 0.0005}, {0.0007, -0.0003},
                              {-0.0002, -0.0002}, {0.0015, 0.0005},  {0.003, 0.0}};
    for (const WrapCase& w : cases) {
        Scene s;
        // With zero bias and a record at the epoch the predicted bias is 0, so the measured bias
        // is the residual itself.
        s.totals.clock_bias = {0.0, 0.0};
        ModelContext c = s.context();
        GnssClockRecord r{kNow, w.residual, 1e-8, 0.0, 1e-10, 1, 0};
        receiver_clock_update(c, r, s.totals, 1.0);
        EXPECT_NEAR(s.stack.z[0], w.expected, 1e-15) << w.residual;
        // The wrapped residual is also written back into the record, replacing the measured bias.
        EXPECT_EQ(r.bias, s.stack.z[0]);
    }
    // A whole multiple must give exactly 0, not a value just under 0.001 left by rounding. An
    // infinite input gives NaN rather than a plausible residual.
    EXPECT_EQ(floored_mod(0.003, 0.001), 0.0);
    EXPECT_TRUE(std::isnan(floored_mod(INFINITY, 0.001)));
}

TEST(GnssModels, PseudorangeResidualsLoseWholeLightMilliseconds) {
    const double m = 299792.458;
    // The same half-open interval in metres: 150000 is just above half of 299792.458 and becomes
    // −149792.458, while −149896.229 moves up by a whole step to the included end.
    const WrapCase cases[] = {
        {2 * m + 10.0, 10.0}, {150000.0, 150000.0 - m}, {-149896.229, 149896.229}};
    for (const WrapCase& w : cases) {
        // The fold is applied here directly on floored_mod, without a scene. The strict comparison
        // keeps +149896.229 in place.
        double z = floored_mod(w.residual, m);
        if (z > 149896.229) {
            z -= m;
        }
        EXPECT_NEAR(z, w.expected, 1e-8) << w.residual;
    }
}

TEST(GnssModels, PseudorangeBudgetAndAppliedOnlyWithARow) {
    // Given 46 rows used: one satellite goes in (row 47), the others are dropped
    Scene s;
    s.stack.row_count = 46;
    PseudorangeBlock b = satellites(kNow);
    // The fourth satellite is unusable from the start, so three compete for the one row left.
    b.level[3] = 0;
    ModelContext c = s.context();
    pseudorange_update(c, b, s.arms, s.totals, 1.0);
    EXPECT_EQ(s.stack.row_count, 47u);
    // A satellite that gets no row has its level and value cleared, so the block shows afterwards
    // which ones were used.
    EXPECT_EQ(b.level[1], 0);
    EXPECT_EQ(b.value[1], 0.0);
    EXPECT_TRUE(b.status & MEAS_APPLIED);

    // Given 47 rows used: the room test passes and the block counts as applied, but no row fits
    // and every satellite is dropped
    Scene full;
    full.stack.row_count = 47;
    PseudorangeBlock none = satellites(kNow);
    ModelContext fc = full.context();
    pseudorange_update(fc, none, full.arms, full.totals, 1.0);
    EXPECT_EQ(full.stack.row_count, 47u);
    EXPECT_EQ(none.status, MEAS_CONSIDERED | MEAS_APPLIED);
    EXPECT_EQ(none.level, (std::array<std::uint8_t, kMeasurementRows>{}));
    // ... while a clock row still takes row 48
    GnssClockRecord clock{kNow, 2e-8, 1e-8, 0.0, 1e-10, 1, 0};
    // The same context, still at 47 rows: the single clock row may use the place that satellite
    // rows leave free.
    receiver_clock_update(fc, clock, full.totals, 1.0);
    EXPECT_EQ(full.stack.row_count, 48u);
}

TEST(GnssModels, RangeRatesCountAsAppliedOnlyWithARowAppended) {
    // Given 46 rows used: one range rate goes in (row 47) and marks the block applied
    Scene s;
    s.stack.row_count = 46;
    RangeRateBlock one = rates(kNow);
    ModelContext c = s.context();
    range_rate_update(c, one, s.arms, s.totals, 1.0);
    EXPECT_EQ(s.stack.row_count, 47u);
    EXPECT_EQ(one.status & MEAS_APPLIED, MEAS_APPLIED);
    // Given 47 rows used: the room test passes but no row fits, so the block is considered only
    // and the output's aiding status reads no coupling from it.
    RangeRateBlock none = rates(kNow);
    // Reuses the context after the first block has filled row 47; this half depends on that
    // append.
    range_rate_update(c, none, s.arms, s.totals, 1.0);
    EXPECT_EQ(s.stack.row_count, 47u);
    EXPECT_EQ(none.status, MEAS_CONSIDERED);
    // Every range rate that found no row has its valid flag cleared.
    EXPECT_EQ(none.valid, (std::array<std::uint8_t, kMeasurementRows>{}));
}

TEST(GnssModels, StatusBytesOfRoomWindowAndPresence) {
    struct Case {
        std::uint32_t rows;
        double age_s;
        std::uint8_t expected;
    };
    // Three rows fit after 45 but not after 46, which gives 0x21. Ages from 0 to 4.0 s inclusive
    // are accepted; slightly older or in the future gives 0x09.
    const Case velocity_cases[] = {
        {46, 0.0, 0x21}, {45, 0.0, 0x03}, {0, 4.0, 0x03}, {0, 4.000001, 0x09}, {0, -0.01, 0x09}};
    for (const Case& k : velocity_cases) {
        Scene s;
        s.stack.row_count = k.rows;
        ModelContext c = s.context();
        // The status starts at 0xF0 so that bits left over from before would show: the update must
        // replace the byte, not add to it. The measured velocity is the vehicle's own, so the
        // residual stays within the gate.
        GnssVelocityRecord r{kNow - k.age_s, {3.0, -2.0, 0.5}, {0.1, 0.1, 0.1}, 1, 0xF0};
        gnss_velocity_update(c, r, s.arms, s.totals, 1.0);
        EXPECT_EQ(r.status, k.expected) << k.rows << " " << k.age_s;
    }
    Scene s;
    ModelContext c = s.context();
    // A record marked absent is still considered, but adds no row.
    GnssPositionRecord absent{kNow, {}, {}, 0, 0};
    gnss_position_update(c, absent, s.arms, s.totals, 1.0);
    EXPECT_EQ(absent.status, MEAS_CONSIDERED);
    EXPECT_EQ(s.stack.row_count, 0u);
    // A 10 km error at 1 m sigma exceeds the gate, yet its three rows still go in: the gate bit
    // reports and does not reject.
    GnssPositionRecord far{kNow, {1e4, 0, 0}, {1.0, 1.0, 1.0}, 2, 0};
    gnss_position_update(c, far, s.arms, s.totals, 1.0);
    EXPECT_EQ(far.status, MEAS_CONSIDERED | MEAS_APPLIED | MEAS_OVER_GATE);
    EXPECT_EQ(s.stack.row_count, 3u);
}

TEST(GnssModels, RangeRateGateNeedsThreeWithin) {
    const auto run = [](int over) {
        Scene s;
        RangeRateBlock b = rates(kNow);
        ModelContext c = s.context();
        // Residuals of 0 against the truth, then push `over` of them beyond 15σ.
        RangeRateBlock probe = b;
        // With zero measurements the probe's values come back as −prediction, so negating them
        // gives measurements that fit the scene exactly.
        range_rate_update(c, probe, s.arms, s.totals, 1.0);
        // Empties the stack so that the second run starts with all rows free; the context keeps
        // referring to it.
        s.stack = {};
        for (std::size_t i = 0; i < 4; ++i) {
            // An offset of 10 against a sigma of 0.1 is 100σ, far beyond the 15σ limit.
            b.value[i] = -probe.value[i] + (static_cast<int>(i) < over ? 10.0 : 0.0);
        }
        range_rate_update(c, b, s.arms, s.totals, 1.0);
        return b.status;
    };
    EXPECT_TRUE(run(2) & MEAS_OVER_GATE);   // 2 over, 2 within
    EXPECT_FALSE(run(1) & MEAS_OVER_GATE);  // 1 over, 3 within
}

TEST(GnssModels, ADelayedRowIsReferredToTheEpoch) {
    Scene s;
    // Position error grows with velocity error, the only coupling in F here, so any other change
    // of the row would come from the model.
    s.f[sm(ES_POSITION, ES_VELOCITY)] = 1.0;
    ModelContext c = s.context();
    // An age of 0.5 s gives dt = −0.5 exactly in binary, which allows the exact comparisons below.
    GnssPositionRecord r{kNow - 0.5, {1.0, 2.0, 3.0}, {1.0, 1.0, 1.0}, 1, 0};
    gnss_position_update(c, r, s.arms, s.totals, 1.0);
    // h·(I + dt·F): the position row picks up −0.5 on the velocity column
    EXPECT_EQ(s.stack.h[ES_VELOCITY - 1], -0.5);
    EXPECT_EQ(s.stack.h[ES_POSITION - 1], 1.0);
}

}  // namespace gnss_models_test
}  // namespace sarnex
