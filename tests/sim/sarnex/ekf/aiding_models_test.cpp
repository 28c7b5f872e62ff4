/*
 * Checks the rows that the aiding and pseudo-measurement models append to the measurement stack:
 * residual, design-matrix row and noise, plus the status byte and the limits on time, speed and
 * room. A test builds a Scene, lends its stack and history to a model through context(), and reads
 * the result back from the scene's stack. The derivative check reruns a model on scenes shifted by
 * plus and minus a small error state and compares the change of the residuals with the row the
 * model wrote. Models append, so rows read from index 0 belong to the run under test only if the
 * scene is fresh.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "ekf_oracle.h"
#include "sim/sarnex/ekf/epoch_step.h"
#include "sim/sarnex/ekf/initialisation.h"
#include "sim/sarnex/ekf/pressure_model.h"
#include "sim/sarnex/ekf/pseudo_measurements.h"
#include "sim/sarnex/ekf/speed_model.h"
#include "sim/sarnex/ekf/time_update.h"
#include "sim/sarnex/kernels/geometry/geodetic.h"
#include "sim/sarnex/navigator/history_ring.h"

namespace sarnex {
namespace {

using Vec3 = std::array<double, 3>;
using Eigen::Matrix3d;
using Eigen::Vector3d;

constexpr double kNow = 200.0;
constexpr double kPi = 3.14159265358979323846;

using test::skew;

// Rows north, east, down in ECEF at a latitude and longitude (deg).
Matrix3d ecef_to_ned(double lat_deg, double lon_deg) {
    // The rows of the result are unit vectors in ECEF, so the matrix takes ECEF to local axes and
    // its transpose takes local axes to ECEF. The scene relies on the transpose for velocity,
    // attitude and angular rate.
    const double p = lat_deg * kPi / 180.0;
    const double l = lon_deg * kPi / 180.0;
    Matrix3d m;
    m << -std::sin(p) * std::cos(l), -std::sin(p) * std::sin(l), std::cos(p),  //
        -std::sin(l), std::cos(l), 0.0,                                        //
        -std::cos(p) * std::cos(l), -std::cos(p) * std::sin(l), -std::sin(p);
    return m;
}

// A car turning gently over Bavaria at 8.6 m/s, slightly pitched and rolled. The correction dx
// is applied to every record the way the navigator applies the filter's correction; the totals
// the models read sit beside it.
struct Scene {
    HistoryRing history{};
    StateMatrix f{};
    MeasurementStack stack{};
    LocalFrameRecord frame{};
    Matrix3d l;
    double misalignment_1 = 0.0;
    double misalignment_2 = 0.0;
    double pressure_bias = 12.0;
    double speed_scale = 0.02;
    Vec3 velocity_ned{8.0, 3.0, 0.2};
    double height = 520.0;

    // dx is indexed from 0, while the ES_ constants and the state lists in the tests count from 1:
    // dx[35] is state 36, the pressure bias. A default dx gives the undisturbed scene.
    // speed_factor scales the velocity before the track is laid out, so positions and velocities
    // stay consistent.
    explicit Scene(const PerState& dx = {}, double speed_factor = 1.0) {
        l = ecef_to_ned(48.1, 11.6);
        Vec3 p0{};
        geodetic_deg_to_ecef(48.1, 11.6, height, p0);
        for (int i = 0; i < 3; ++i) {
            velocity_ned[static_cast<std::size_t>(i)] *= speed_factor;
        }
        const Vector3d v = l.transpose() * Vector3d(velocity_ned.data());
        for (std::size_t k = 0; k < history_length; ++k) {
            const double t = kNow - 0.05 * static_cast<double>(history_length - 1 - k);
            // At kNow the heading is 0.6 rad but the track is atan(3/8), about 0.36 rad, so the
            // car has a sideways velocity in body axes. Without it the columns that depend on
            // lateral velocity would be close to zero and hardly tested.
            const double yaw = 0.6 + 0.1 * (t - kNow);
            const Matrix3d body_to_ned = (Eigen::AngleAxisd(yaw, Vector3d::UnitZ()) *
                                          Eigen::AngleAxisd(0.05, Vector3d::UnitY()) *
                                          Eigen::AngleAxisd(-0.03, Vector3d::UnitX()))
                                             .toRotationMatrix();
            // The attitude error multiplies from the left, so it is a small rotation about ECEF
            // axes, not body axes. The first-order form I + [dx×] is linear in dx, which suits a
            // central difference; the disturbed matrix is then not exactly orthogonal.
            const Matrix3d a = (Matrix3d::Identity() + skew(Vector3d(dx[0], dx[1], dx[2]))) *
                               l.transpose() * body_to_ned;
            // Built from the undisturbed attitude: an attitude correction turns the body axes but
            // leaves the angular rate in ECEF as it was. The attitude columns are therefore
            // compared with derivatives at a fixed ECEF rate.
            const Vector3d w = l.transpose() * body_to_ned * Vector3d(0.01, -0.02, 0.1);
            HistoryRecord& r = history[(k + 10) % history_length];  // newest in slot 9
            r.time = t;
            r.mode = 3;
            r.valid = 1;
            Eigen::Map<Matrix3d>(r.attitude.data()) = a;
            for (std::size_t i = 0; i < 3; ++i) {
                r.velocity[i] = v(static_cast<Eigen::Index>(i)) + dx[6 + i];
                // The track is a straight line through p0 at kNow, and the position correction
                // shifts all records equally. A model that evaluates the history at an earlier
                // time thus sees the same shift as one that evaluates it at kNow.
                r.position[i] = p0[i] + v(static_cast<Eigen::Index>(i)) * (t - kNow) + dx[3 + i];
                r.angular_rate[i] = w(static_cast<Eigen::Index>(i));
            }
        }
        // Eigen stores Matrix3d column by column, so element (row, col) lands at index 3·col + row
        // of the record, the layout that the attitude arrays use too.
        Eigen::Map<Matrix3d>(frame.ecef_to_ned.data()) = l;
        const Vector3d g = 9.81 * l.row(2).transpose();
        for (std::size_t i = 0; i < 3; ++i)
            frame.gravity_ecef_mps2[i] = g(static_cast<Eigen::Index>(i));
        // These totals are passed to the models as arguments instead of being read from the
        // history, so their corrections have to be added here for states 34 to 37 to have any
        // effect on a residual.
        misalignment_1 += dx[33];
        misalignment_2 += dx[34];
        pressure_bias += dx[35];
        speed_scale += dx[36];
    }

    // The models append through this context into the scene's own stack, so the scene has to
    // outlive it.
    ModelContext context() { return {stack, f, kNow, history}; }
};

const Vec3 kOdometerArm{-1.2, 0.7, 0.4};
const Vec3 kReferencePoint{0.9, -0.4, 0.6};

// A model run on a scene; returns the residuals it appended.
using Model = std::function<std::vector<double>(Scene&)>;

std::vector<double> residuals(const MeasurementStack& stack) {
    return {stack.z.begin(), stack.z.begin() + stack.row_count};
}

// The record is a local copy rebuilt for each run, so whatever the model writes into it cannot
// leak into the next run of a central difference. Its time lies 0.3 s before kNow, which makes the
// model look up a past state instead of simply taking the newest record.
std::vector<double> pressure_model(Scene& s) {
    PressureRecord r{kNow - 0.3, 955.0, 0.5, 0.0, 0.0, 1, 0};
    ModelContext c = s.context();
    pressure_altitude_update(c, r, s.frame, s.pressure_bias, ES_PRESSURE_BIAS);
    return residuals(s.stack);
}

std::vector<double> speed_model(Scene& s) {
    SpeedRecord r{kNow - 0.2, 8.4, 0.2, 1, 0};
    ModelContext c = s.context();
    speed_update(c, r, s.misalignment_1, s.misalignment_2, s.speed_scale, kOdometerArm);
    return residuals(s.stack);
}

std::vector<double> zero_velocity_model(Scene& s) {
    ModelContext c = s.context();
    zero_velocity_update(c);
    return residuals(s.stack);
}

// Passes the misalignment totals on so that states 34 and 35 can be differentiated; the other
// arguments are the same in each run.
std::vector<double> wheeled_model(Scene& s) {
    ModelContext c = s.context();
    wheeled_vehicle_constraint_update(c, s.misalignment_1, s.misalignment_2, kReferencePoint);
    return residuals(s.stack);
}

struct ModelCase {
    const char* name;
    Model run;
    std::vector<int> states;  // error states whose columns are exact derivatives
};

// H is the derivative of the prediction, so minus the derivative of the residual.
double minus_residual_derivative(const Model& model, std::size_t row, int state) {
    // Near 6.4e6 doubles are about 9.3e-10 apart. Divided by 2 · 1e-4 that is an error of some
    // 4.7e-6, above the 1e-6 tolerance of the check; divided by 2 · 1e-2 it is only 4.7e-8.
    const std::size_t j = static_cast<std::size_t>(state - 1);
    // Positions sit 6.4e6 m from the centre: a larger step keeps the rounding of the height out.
    const double step = state >= 4 && state <= 6 ? 1e-2 : 1e-4;
    PerState plus{};
    PerState minus{};
    plus[j] = step;
    minus[j] = -step;
    Scene up(plus);
    Scene down(minus);
    return -(model(up)[row] - model(down)[row]) / (2.0 * step);
}

TEST(AidingModels, RowsAreTheDerivativesOfTheirOwnPrediction) {
    const std::vector<ModelCase> cases = {
        {"pressure", pressure_model, {4, 5, 6, 36}},
        {"speed", speed_model, {1, 2, 3, 7, 8, 9, 34, 35, 37}},
        {"zero velocity", zero_velocity_model, {7, 8, 9}},
        // velocity columns carry the device's extra term: pinned separately
        {"wheeled vehicle", wheeled_model, {1, 2, 3, 4, 5, 6, 34, 35}},
    };
    for (const ModelCase& m : cases) {
        // The base scene keeps the rows the model wrote; the disturbed scenes are built anew
        // inside minus_residual_derivative, so base.stack.h is still the undisturbed row when it
        // is compared.
        Scene base;
        const std::vector<double> z0 = m.run(base);
        ASSERT_FALSE(z0.empty()) << m.name;
        for (int state : m.states) {
            for (std::size_t row = 0; row < z0.size(); ++row) {
                const double derivative = minus_residual_derivative(m.run, row, state);
                // h is stored row by row with kStates columns, so row and state (less one) give
                // the index. The tolerance grows with the element because some columns hold
                // velocities of several m/s and others direction cosines below 1.
                const double h = base.stack.h[row * kStates + static_cast<std::size_t>(state - 1)];
                EXPECT_NEAR(h, derivative, 1e-6 * (1.0 + std::fabs(h)))
                    << m.name << " row " << row + 1 << " state " << state;
            }
        }
        // No other column is touched.
        for (std::size_t row = 0; row < z0.size(); ++row) {
            for (int state = 1; state <= static_cast<int>(kStates); ++state) {
                const bool listed =
                    std::find(m.states.begin(), m.states.end(), state) != m.states.end();
                // The velocity columns are exempt from the zero check for each model, because the
                // wheeled-vehicle model fills them without listing them as exact derivatives.
                const bool velocity = state >= 7 && state <= 9;
                if (!listed && !velocity) {
                    EXPECT_EQ(base.stack.h[row * kStates + static_cast<std::size_t>(state - 1)],
                              0.0)
                        << m.name << " row " << row + 1 << " state " << state;
                }
            }
        }
    }
}

TEST(AidingModels, WheeledVehicleVelocityColumnsCarryTheRateTermAsTheDeviceDoes) {
    // Given the turning car: the rows' velocity columns are row k of V plus row k of
    // G = [L×]·Aᵀ·[ω×], although the residual does not depend on G at all.
    Scene s;
    const std::vector<double> z = wheeled_model(s);
    ASSERT_EQ(z.size(), 2u);
    const NavigationStateAtTime nav = state_at_time(s.history, kNow);
    const Matrix3d a = Eigen::Map<const Matrix3d>(nav.attitude.data());
    const Vector3d w(nav.mean_angular_rate.data());
    // The rows use axes 1 and 2 of V, the sideways and vertical axes of the vehicle, whose
    // velocities the constraint holds at zero. Axis 0, straight ahead, gets no row, hence k − 1 as
    // the stack index.
    const Matrix3d v_axes = a.transpose();  // no misalignment: V = Aᵀ
    const Matrix3d g = skew(Vector3d(kReferencePoint.data())) * a.transpose() * skew(w);
    for (int k = 1; k <= 2; ++k) {
        for (int c = 0; c < 3; ++c) {
            const double h =
                s.stack
                    .h[static_cast<std::size_t>(k - 1) * kStates + 6 + static_cast<std::size_t>(c)];
            EXPECT_NEAR(h, v_axes(k, c) + g(k, c), 1e-15) << k << c;
            // The same columns are differentiated numerically to show that the residual follows V
            // alone. Adding the rate term to the residual, or dropping it from the row, makes one
            // of the two expectations fail.
            const double derivative = minus_residual_derivative(
                wheeled_model, static_cast<std::size_t>(k - 1), ES_VELOCITY + c);
            EXPECT_NEAR(derivative, v_axes(k, c), 1e-8) << k << c;
        }
    }
    EXPECT_GT(g.bottomRows(2).norm(), 1e-3);  // the extra term is not negligible here
    // and the noise follows the rate
    EXPECT_DOUBLE_EQ(s.stack.r[0], 1.5 * w.norm() + 0.1);
    // r is square with kMaxMeasurementRows columns, so the second diagonal element sits one full
    // row plus one further on. The scene turns at about 0.102 rad/s, giving a noise of roughly 1.5
    // · 0.102 + 0.1 = 0.25.
    EXPECT_DOUBLE_EQ(s.stack.r[1 * kMaxMeasurementRows + 1], 1.5 * w.norm() + 0.1);
}

TEST(AidingModels, VehicleAxesFollowTheMisalignmentAngles) {
    // Given misalignment totals, the speed row's velocity columns are the vehicle's forward
    // axis: the body x axis turned by 0.02 rad about y and −0.03 rad about z.
    Scene s;
    s.misalignment_1 = 0.02;
    s.misalignment_2 = -0.03;
    speed_model(s);
    const NavigationStateAtTime nav = state_at_time(s.history, kNow - 0.2);
    const Matrix3d a = Eigen::Map<const Matrix3d>(nav.attitude.data());
    const Matrix3d r_m = Eigen::AngleAxisd(Vector3d(0.0, 0.02, -0.03).norm(),
                                           Vector3d(0.0, 0.02, -0.03).normalized())
                             .toRotationMatrix();
    // For small angles row 0 of the rotation is about (1, 0.03, 0.02), so forward speed is near vx
    // + 0.03·vy + 0.02·vz in body axes. Its derivative by the first angle is vz and by the second
    // −vy, which is what columns 34 and 35 (indices 33 and 34) must hold.
    const Vector3d forward = (r_m * a.transpose()).row(0).transpose();
    const Vector3d body_v = a.transpose() * Vector3d(nav.velocity.data());
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(s.stack.h[6 + static_cast<std::size_t>(c)], forward(c), 1e-12);
    }
    EXPECT_NEAR(s.stack.h[33], body_v(2), 1e-12);
    EXPECT_NEAR(s.stack.h[34], -body_v(1), 1e-12);
}

TEST(AidingModels, PressureAtSeaLevelStandardAtmosphere) {
    // Given 1013.25 hPa at ellipsoidal height 0 with no bias: no residual, and 1 hPa of
    // pressure noise is the slope of the altitude formula in metres
    Scene s;
    for (HistoryRecord& r : s.history) {
        Vec3 p{};
        geodetic_deg_to_ecef(0.0, 0.0, 0.0, p);
        r.position = p;
    }
    PressureRecord r{kNow, 1013.25, 1.0, 0.0, 0.0, 1, 0};
    ModelContext c = s.context();
    pressure_altitude_update(c, r, s.frame, 0.0, ES_PRESSURE_BIAS);
    ASSERT_EQ(s.stack.row_count, 1u);
    EXPECT_NEAR(s.stack.z[0], 0.0, 1e-6);
    // 8431.045 is 44307.69396 · 0.190284, the scale and exponent of the altitude formula, so 1 hPa
    // at sea level corresponds to about 8.32 m. The stack takes this sigma as it is, not squared.
    EXPECT_DOUBLE_EQ(r.altitude_sigma, 8431.045237484639 / 1013.25);
    EXPECT_EQ(s.stack.r[0], r.altitude_sigma);
    EXPECT_EQ(r.residual, s.stack.z[0]);
    EXPECT_EQ(r.status, 0x03);
    // 500 m up the standard atmosphere has about 954.6 hPa
    EXPECT_NEAR(standard_atmosphere_altitude_m(954.61), 500.0, 1.0);
}

struct StatusCase {
    const char* name;
    std::uint8_t valid;
    std::uint32_t rows_before;
    double age_s;
    double speed_factor;  // scales the vehicle's velocity
    std::uint8_t expected_status;
    std::uint32_t rows_after;
};

// The expected bytes show how the status is put together: 0x01 appears in each case, 0x02 is added
// when the measurement is applied, 0x04 when its residual exceeds the gate, 0x08 when its time is
// out of range and 0x20 when the stack is full. A measurement over the gate still adds its row.
// Age 4.0 s is accepted and 4.01 s is not, and the stack holds 48 rows.
TEST(AidingModels, PressureAndSpeedStatusBytes) {
    const StatusCase cases[] = {
        {"applied", 1, 0, 0.2, 1.0, 0x03, 1},           {"not valid", 0, 0, 0.2, 1.0, 0x01, 0},
        {"last row", 1, 47, 0.2, 1.0, 0x03, 48},        {"no room", 1, 48, 0.2, 1.0, 0x21, 48},
        {"4 s old", 1, 0, 4.0, 1.0, 0x03, 1},           {"too old", 1, 0, 4.01, 1.0, 0x09, 0},
        {"from the future", 1, 0, -0.01, 1.0, 0x09, 0}, {"over the gate", 1, 0, 0.2, 5.0, 0x07, 1},
    };
    for (const StatusCase& k : cases) {
        Scene s({}, k.speed_factor);
        // Only the counter is set; the earlier rows stay zero, which is enough to test the room
        // check.
        s.stack.row_count = k.rows_before;
        ModelContext c = s.context();
        // The car's forward speed is about 8.3 m/s, close to the 8.6 measured. With a factor of 5
        // it is near 41.6, a residual of some 33 m/s against a sigma of 1.
        SpeedRecord speed{kNow - k.age_s, 8.6, 1.0, k.valid, 0};
        speed_update(c, speed, 0.0, 0.0, 0.0, {});
        EXPECT_EQ(speed.status, k.expected_status) << "speed " << k.name;
        EXPECT_EQ(s.stack.row_count, k.rows_after) << "speed " << k.name;

        Scene p;
        p.stack.row_count = k.rows_before;
        ModelContext pc = p.context();
        // the pressure of the scene's height, or in the gate case of 200 m above it
        const double altitude = p.height + (k.speed_factor > 1.0 ? 200.0 : 0.0);
        // The inverse of the altitude formula: 520 m gives about 952.3 hPa, so the residual
        // vanishes with zero bias. The gate case uses the pressure at 720 m instead, because
        // scaling the velocity would hardly change the height.
        const double pressure = 1013.25 * std::pow(1.0 - altitude / 44307.69396, 1.0 / 0.190284);
        PressureRecord pr{kNow - k.age_s, pressure, 1.0, 0.0, 0.0, k.valid, 0};
        pressure_altitude_update(pc, pr, p.frame, 0.0, ES_PRESSURE_BIAS);
        EXPECT_EQ(pr.status, k.expected_status) << "pressure " << k.name;
        EXPECT_EQ(p.stack.row_count, k.rows_after) << "pressure " << k.name;
    }
}

TEST(AidingModels, SpeedAtAStandstillIsAppliedWithoutARow) {
    struct Case {
        double speed_mps;
        std::uint8_t status;
        std::uint32_t rows;
    };
    // The limit is 0.01 m/s and belongs to the moving side. Below it the status is still 0x03, so
    // the status byte alone does not tell whether a row was added; row_count does.
    const Case cases[] = {{0.009, 0x03, 0}, {0.01, 0x03, 1}, {0.0, 0x03, 0}};
    for (const Case& k : cases) {
        Scene s;
        for (HistoryRecord& r : s.history) r.velocity = {k.speed_mps, 0.0, 0.0};
        ModelContext c = s.context();
        SpeedRecord speed{kNow, 0.0, 0.2, 1, 0};
        speed_update(c, speed, 0.0, 0.0, 0.0, {});
        EXPECT_EQ(speed.status, k.status) << k.speed_mps;
        EXPECT_EQ(s.stack.row_count, k.rows) << k.speed_mps;
    }
}

TEST(PseudoMeasurements, SpeedThresholdsOfTheConstraints) {
    struct Case {
        const char* name;
        double speed_mps;
        std::uint32_t rows;
    };
    // Exactly 0.5 m/s is fast enough. NaN also yields two rows, because a "too slow" comparison
    // with NaN is false; the constraint itself does not filter non-finite velocities.
    const Case cases[] = {{"0.5 m/s", 0.5, 2}, {"0.49 m/s", 0.49, 0}, {"NaN", NAN, 2}};
    for (const Case& k : cases) {
        Scene s;
        for (HistoryRecord& r : s.history) r.velocity = {0.0, k.speed_mps, 0.0};
        ModelContext c = s.context();
        wheeled_vehicle_constraint_update(c, 0.0, 0.0, kReferencePoint);
        EXPECT_EQ(s.stack.row_count, k.rows) << k.name;
    }
    // Given 47 rows, a two-row constraint does not fit and writes nothing
    Scene full;
    // One row is left of 48, too few for the two rows of one constraint or the three of the other.
    // Rows go in as a complete set or not at all, so the count must stay at 47 after both calls.
    full.stack.row_count = 47;
    ModelContext fc = full.context();
    wheeled_vehicle_constraint_update(fc, 0.0, 0.0, kReferencePoint);
    zero_velocity_update(fc);
    EXPECT_EQ(full.stack.row_count, 47u);
}

TEST(PseudoMeasurements, ZeroVelocityRows) {
    Scene s;
    ModelContext c = s.context();
    zero_velocity_update(c);
    ASSERT_EQ(s.stack.row_count, 3u);
    const NavigationStateAtTime nav = state_at_time(s.history, kNow);
    for (std::size_t k = 0; k < 3; ++k) {
        // The measured velocity is zero, so the residual is minus the predicted one, and the row
        // is simply the identity on the three ECEF velocity states.
        EXPECT_EQ(s.stack.z[k], -nav.velocity[k]);
        EXPECT_EQ(s.stack.r[k * kMaxMeasurementRows + k], 0.1);
        EXPECT_EQ(s.stack.h[k * kStates + 6 + k], 1.0);
    }
}

TEST(PseudoMeasurements, AngularZeroRateRowsOnTheGyroBiases) {
    struct Case {
        const char* name;
        double threshold;
        double rate_scale;  // of the scene's angular rate (|w| ≈ 0.1 rad/s)
        std::uint32_t rows;
    };
    // With a threshold of 0 only a rate of exactly zero passes: a rate of about 1e-10 rad/s
    // already gives no rows. The threshold doubles as the noise of the rows, so changing it moves
    // both the switch and the weight.
    const Case cases[] = {{"default threshold, at rest", 0.0, 0.0, 3},
                          {"default threshold, turning slowly", 0.0, 1e-9, 0},
                          {"below a threshold", 0.2, 1.0, 3},
                          {"above a threshold", 0.05, 1.0, 0}};
    for (const Case& k : cases) {
        Scene s;
        for (HistoryRecord& r : s.history) {
            for (double& w : r.angular_rate) w *= k.rate_scale;
        }
        ModelContext c = s.context();
        angular_rate_zupt_update(c, k.threshold);
        ASSERT_EQ(s.stack.row_count, k.rows) << k.name;
        const NavigationStateAtTime nav = state_at_time(s.history, kNow);
        for (std::size_t row = 0; row < k.rows; ++row) {
            EXPECT_EQ(s.stack.z[row], -nav.angular_rate[row]) << k.name;
            EXPECT_EQ(s.stack.r[row * kMaxMeasurementRows + row], k.threshold) << k.name;
            for (std::size_t col = 0; col < 3; ++col) {
                // The index 3·col + row picks element (row, col) of the attitude. The gyro biases
                // are in body axes while the residual is in ECEF, so the row is minus the attitude
                // matrix.
                EXPECT_EQ(s.stack.h[row * kStates + 12 + col], -nav.attitude[col * 3 + row]);
            }
        }
    }
}

TEST(PseudoMeasurements, VerticalGyroRowsOverTheEpoch) {
    // Given the car braking at 0.4 m/s² along north over the last 0.5 s
    Scene s;
    for (HistoryRecord& r : s.history) {
        // The record at exactly kNow − 0.5 is outside the interval, which leaves ten records
        // spanning 0.45 s. Their braking runs from −0.02 to −0.2 m/s, a loss of 0.18 m/s, equal to
        // 0.4 · 0.45.
        const double brake = r.time > kNow - 0.5 ? -0.4 * (r.time - (kNow - 0.5)) : 0.0;
        for (std::size_t i = 0; i < 3; ++i)
            r.velocity[i] += brake * s.l(0, static_cast<Eigen::Index>(i));
    }
    ModelContext c = s.context();
    vertical_gyro_update(c, kNow - 0.5, s.frame);
    ASSERT_EQ(s.stack.row_count, 2u);
    // Then the north row sees the velocity lost and the east row nothing
    const double span = 0.45;  // records after kNow − 0.5: kNow − 0.45 .. kNow
    EXPECT_NEAR(s.stack.z[0], 0.4 * span, 1e-9);
    EXPECT_NEAR(s.stack.z[1], 0.0, 1e-9);
    // The noise grows with the square root of the time covered: 0.08 · √0.45 is about 0.054.
    EXPECT_NEAR(s.stack.r[0], 0.08 * std::sqrt(span), 1e-15);
    // and the rows are d × N (E) on the attitude and −Nᵀ(Ā·Δt) on the accelerometer biases
    const MeanAttitude mean = mean_attitude_between(kNow - 0.5, kNow, s.history, MeanAttitude{});
    // Velocity change less gravity over the span is the integrated specific force. A small
    // attitude error θ changes its component along u by u·(θ × d) = θ·(d × u), which explains the
    // cross product and its order below.
    const Vector3d d = Vector3d(mean.velocity_difference.data()) -
                       mean.span * Vector3d(s.frame.gravity_ecef_mps2.data());
    const Matrix3d a_dt = Eigen::Map<const Matrix3d>(mean.attitude_sum.data());
    for (int row = 0; row < 2; ++row) {
        const Vector3d u = s.l.row(row).transpose();
        const Vector3d attitude = d.cross(u);
        const Vector3d bias = -a_dt.transpose() * u;
        for (int col = 0; col < 3; ++col) {
            const std::size_t base = static_cast<std::size_t>(row) * kStates;
            EXPECT_NEAR(s.stack.h[base + static_cast<std::size_t>(col)], attitude(col), 1e-12);
            EXPECT_NEAR(s.stack.h[base + 9 + static_cast<std::size_t>(col)], bias(col), 1e-12);
        }
    }
    // A rotation matrix has Frobenius norm √3, so the sum must have norm near √3 · 0.45 = 0.78.
    // The loose tolerance allows for the slight shrinking when attitudes of a turning car are
    // averaged.
    EXPECT_NEAR(a_dt.norm(), std::sqrt(3.0) * span, 1e-3);  // the mean attitude times Δt

    // Given only one record inside the interval: no rows
    Scene one;
    // A velocity difference needs two records, and only the newest lies within the last 0.01 s.
    ModelContext oc = one.context();
    vertical_gyro_update(oc, kNow - 0.01, one.frame);
    EXPECT_EQ(one.stack.row_count, 0u);
}

// The speed must be strictly below the threshold: 0.1 against 0.1 is not still. A record that is
// not valid does not count even if it holds zeros, and NaN fails the comparison, unlike in the
// wheeled-vehicle constraint, where NaN lets the rows through.
TEST(PseudoMeasurements, ZeroVelocityTestReadsTheDeliveredVelocity) {
    struct Case {
        std::uint8_t valid_1;
        double speed_1;
        std::uint8_t valid_2;
        double speed_2;
        bool stationary;
    };
    // Receiver 1 first; receiver 2 stands in whenever receiver 1 does not say "still".
    const Case cases[] = {{1, 0.05, 0, 0.0, true}, {1, 0.1, 0, 0.0, false}, {1, 0.1, 1, 0.0, true},
                          {0, 0.5, 1, 0.05, true}, {0, 0.0, 0, 0.0, false}, {1, NAN, 0, 0.0, false},
                          {1, NAN, 1, 0.0, true}};
    for (const Case& k : cases) {
        GnssVelocityRecord r1{};
        GnssVelocityRecord r2{};
        r1.valid = k.valid_1;
        // The two receivers carry their speed on different axes, so both the x and the y component
        // have to enter the test.
        r1.value = {k.speed_1, 0.0, 0.0};
        r2.valid = k.valid_2;
        r2.value = {0.0, k.speed_2, 0.0};
        EXPECT_EQ(zero_velocity_test(r1, r2, 0.1), k.stationary) << k.speed_1 << " " << k.speed_2;
    }
}

}  // namespace
}  // namespace sarnex
