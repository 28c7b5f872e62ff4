// Every aiding measurement model's Jacobian against a central finite difference of its own
// residual, perturbing each error variable the way the error feedback applies it; then the
// columns where the device's model deliberately differs from the exact derivative.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <ostream>
#include <string>
#include <type_traits>
#include <vector>

#include "sim/brantel_gnss_ins/aiding/aiding_geometry.h"
#include "sim/brantel_gnss_ins/updates/angular_zero_rate_update.h"
#include "sim/brantel_gnss_ins/updates/gnss_position_update.h"
#include "sim/brantel_gnss_ins/updates/gnss_velocity_update.h"
#include "sim/brantel_gnss_ins/updates/gravity_tilt_update.h"
#include "sim/brantel_gnss_ins/updates/heading_update.h"
#include "sim/brantel_gnss_ins/updates/magnetometer_update.h"
#include "sim/brantel_gnss_ins/updates/pressure_update.h"
#include "sim/brantel_gnss_ins/updates/vehicle_velocity_update.h"
#include "support/case_name.h"
#include "tests/sim/brantel_gnss_ins/aiding/aiding_fixture.h"

namespace brantel_gnss_ins::testing {
namespace {

using case_name::PrintTo;

using Rows = std::vector<double>;
using Block = std::vector<Rows>;  // block[row][column]

// Copies count consecutive columns of all three matrix rows, starting at first_column. The range
// must stay inside the matrix, so first_column + count is at most 3; the yaw block, for example,
// is (2, 1) and gives three rows of one entry.
Block from_matrix(const Matrix3& m, int first_column, int count) {
    Block block(3, Rows(static_cast<std::size_t>(count)));
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < count; ++c) block[r][c] = m(r, first_column + c);
    return block;
}

Rows from_vector(const Vector3& v) { return {v[0], v[1], v[2]}; }

// The error feedback's meaning of each variable, applied to the frozen scenario.
void perturb(AidingScenario& s, VariableType type, int component, double h) {
    // The component indexes a three-vector, so it must be 0, 1 or 2 even for the scalar variable
    // types, which ignore it and apply h directly.
    Vector3 e(0.0);
    e[component] = h;
    NavState& state = s.state;
    switch (type) {
        // The error component lies along the axes that frame_attitude rotates into, while the
        // stored position uses the axes before that rotation. The conjugate carries the error
        // back, so a step of h along one error axis may change all three stored coordinates.
        case VariableType::Position:
            state.position.value =
                state.position.value + rotate_by_conjugate(state.frame_attitude.value, e);
            break;
        case VariableType::Velocity:
            state.velocity.value =
                state.velocity.value + rotate_by_conjugate(state.frame_attitude.value, e);
            break;
        // Tilt and yaw are one small rotation split into components 0 and 1 and component 2. A yaw
        // column therefore arrives here with component 0 and is redirected to index 2.
        case VariableType::Tilt:
        case VariableType::Yaw: {
            Vector3 r(0.0);
            r[type == VariableType::Yaw ? 2 : component] = h;
            const Quaternion q_nl = state.frame_attitude.value;
            // Builds conj(q_nl) ⊗ exp(r) ⊗ q_nl ⊗ q: the attitude is taken into the error axes,
            // turned by r there, and brought back. quaternion_multiply accumulates into its first
            // argument, so the order of the calls is the order of the product; swapping two of
            // them would apply the error about the wrong axes.
            Quaternion error_frame = q_nl.conjugate();
            quaternion_multiply(error_frame, rotation_vector_to_quaternion(r));
            quaternion_multiply(error_frame, q_nl);
            quaternion_multiply(error_frame, state.attitude.value);
            state.attitude.value = error_frame;
            break;
        }
        case VariableType::AccelBias:
            state.accel_bias.value[component] += h;
            break;
        case VariableType::GyroBias:
            state.gyro_bias.value[component] += h;
            break;
        case VariableType::FrameOffset:
            s.lever_arm[component] += h;
            break;
        case VariableType::FrameRotation: {
            // The error rotation goes on the left of the current frame rotation. Putting it on the
            // right would express the error in the other frame and would no longer match the
            // analytic columns whenever the frame rotation is not the identity.
            Quaternion q = rotation_vector_to_quaternion(e);
            quaternion_multiply(q, s.frame_rotation);
            s.frame_rotation = q;
            break;
        }
        case VariableType::PressureBias:
            s.pressure_bias_hpa += h;
            break;
        case VariableType::OdometerScale:
            s.odometer_scale += h;
            break;
        default:
            break;
    }
}

// The step trades truncation, which grows with h², against rounding, which grows as h shrinks.
// With h = 1e-3, an ECEF coordinate near 4.8e6 m is stored to about 9e-10 m, which adds only about
// 5e-7 to a slope taken over 2h, well under the comparison's floor of 2e-5.
double step_for(VariableType type) {
    switch (type) {
        case VariableType::Position:
        case VariableType::FrameOffset:
            return 1e-3;
        case VariableType::Velocity:
        case VariableType::PressureBias:
            return 1e-3;
        case VariableType::GyroBias:
            return 1e-7;
        case VariableType::OdometerScale:
            return 1e-5;
        default:
            return 1e-5;
    }
}

// Column k of the analytic block is compared with a perturbation of component first + k. The two
// indices differ when first is not zero: the pressure case uses {Position, 2, 1}, so column 0 of
// its block belongs to the down component of the position.
struct ColumnGroup {
    VariableType type;
    int first;  // component of the variable type the group starts at
    int count;
};

// Selects the scenario in which a set of columns can be compared with the numeric slope. The split
// is needed because some device columns equal the exact derivative only without specific force or
// without a frame rotation.
enum class Motion { moving, rotation_only, moving_rotated_frame };

// One table entry. The residual is evaluated at perturbed scenarios and the jacobian once at the
// unperturbed one. Both must give the same number of rows, and every block row needs at least as
// many entries as its column group counts.
struct JacobianCase {
    std::string name;
    Motion motion;
    std::function<Rows(const AidingScenario&)> residual;
    std::function<Block(const AidingScenario&, VariableType)> jacobian;
    std::vector<ColumnGroup> columns;
};

AidingScenario scenario_for(Motion motion) {
    ScenarioOptions options;
    if (motion == Motion::rotation_only) {
        // No specific force and no accelerometer bias: the increment carries a rotation only,
        // so the models' attitude columns are the whole attitude derivative.
        options.specific_force = Vector3(0.0);
        options.accel_bias = Vector3(0.0);
    }
    AidingScenario s = make_scenario(options);
    // The vehicle velocity model leaves the frame rotation out of its velocity columns, so those
    // are compared under the default rotation. Only the frame-rotation case keeps the rotation
    // that the fixture supplies.
    if (motion != Motion::moving_rotated_frame) s.frame_rotation = Quaternion{};
    return s;
}

const Vector3 measured_ecef{4046000.0, 950000.0, 4830000.0};
const Vector3 measured_field{0.21, 0.05, 0.43};
// The odometer-scale column is this vector itself, so its three distinct nonzero entries also
// reveal a swapped row or a wrong sign.
const Vector3 measured_vehicle_velocity{12.0, 0.3, -0.2};

Llh measured_llh() {
    Llh llh;
    llh.latitude = 0.8101;
    llh.longitude = 0.2302;
    llh.height = 150.0;
    llh.valid = true;
    return llh;
}

// The Jacobian block of a GNSS position or velocity model for one variable type; only the
// position model has a position block.
template <typename Model>
Block gnss_block(const Model& m, VariableType type) {
    switch (type) {
        case VariableType::Position:
            // The branch must be discarded at compile time. An ordinary if would still compile
            // m.position for the velocity model, which has no such member.
            if constexpr (std::is_same_v<Model, GnssPositionModel>) {
                return from_matrix(m.position, 0, 3);
            }
            // An empty block has no rows, so a velocity case that listed a position column would
            // stop at the row-count assertion instead of passing unnoticed.
            return {};
        case VariableType::Velocity:
            return from_matrix(m.velocity, 0, 3);
        // The attitude matrix has one column for each rotation component, the first two for tilt
        // and the third for yaw, matching the way perturb divides the rotation.
        case VariableType::Tilt:
            return from_matrix(m.attitude, 0, 2);
        case VariableType::Yaw:
            return from_matrix(m.attitude, 2, 1);
        case VariableType::FrameOffset:
            return from_matrix(m.frame_offset, 0, 3);
        case VariableType::AccelBias:
            return from_matrix(m.accel_bias, 0, 3);
        default:
            return {};
    }
}

// These wrappers reduce each model to a function of the scenario alone. The delta is taken from
// the scenario passed in, so a perturbed copy is evaluated with its own delta and not with that of
// the base.
GnssPositionModel ecef_position(const AidingScenario& s) {
    return gnss_position_ecef_model(s.state, s.delta(), s.lever_arm, measured_ecef);
}
GnssPositionModel llh_position(const AidingScenario& s) {
    return gnss_position_llh_model(s.state, s.delta(), s.lever_arm, measured_llh());
}
GnssVelocityModel ecef_velocity(const AidingScenario& s) {
    return gnss_velocity_ecef_model(s.state, s.delta(), s.angular_rate, s.lever_arm);
}
GnssVelocityModel ned_velocity(const AidingScenario& s) {
    return gnss_velocity_ned_model(s.state, s.delta(), s.angular_rate, s.lever_arm);
}
VehicleVelocityModel vehicle_velocity(const AidingScenario& s) {
    return vehicle_velocity_model(s.state, s.delta(), s.angular_rate, s.lever_arm,
                                  s.frame_rotation);
}
MagnetometerModel magnetometer(const AidingScenario& s) {
    return magnetometer_model(s.state, s.delta(), magnetic_east(0.12));
}
PressureModel pressure(const AidingScenario& s) {
    return pressure_model(s.state, s.delta(), s.pressure_bias_hpa, s.scale_height_offset_m);
}

std::vector<JacobianCase> jacobian_cases() {
    // The model returns predicted minus measured, while a factor row is written for measured minus
    // predicted, hence the sign change. The function pointer is captured by value because the
    // returned lambda outlives this call.
    const auto negated_position = [](GnssPositionModel (*model)(const AidingScenario&)) {
        return [model](const AidingScenario& s) {
            return from_vector(-model(s).predicted_minus_measured);
        };
    };
    // The measured velocity is left out: it is a constant and would cancel between the plus and
    // minus evaluations.
    const auto negated_velocity = [](GnssVelocityModel (*model)(const AidingScenario&)) {
        return [model](const AidingScenario& s) { return from_vector(-model(s).predicted); };
    };
    const auto gnss_jacobian = [](auto model) {
        return [model](const AidingScenario& s, VariableType t) { return gnss_block(model(s), t); };
    };
    // The accelerometer bias is missing here on purpose. The position models' bias columns are not
    // the exact derivative and would fail this comparison, so a separate test pins them down.
    const std::vector<ColumnGroup> position_columns{{VariableType::Position, 0, 3},
                                                    {VariableType::Velocity, 0, 3},
                                                    {VariableType::FrameOffset, 0, 3}};
    const std::vector<ColumnGroup> velocity_columns{{VariableType::Velocity, 0, 3},
                                                    {VariableType::FrameOffset, 0, 3},
                                                    {VariableType::AccelBias, 0, 3}};
    // Used by the GNSS cases only with Motion::rotation_only, because with a specific force the
    // attitude also moves the predicted position and velocity through the increment, which the
    // models' columns do not include.
    const std::vector<ColumnGroup> attitude_columns{{VariableType::Tilt, 0, 2},
                                                    {VariableType::Yaw, 0, 1}};

    const auto vehicle_residual = [](const AidingScenario& s) {
        // The scale error shrinks the measurement, so the residual's slope is minus the measured
        // velocity and the negated slope is the velocity itself. For the first row, a step of
        // ±1e-5 changes the residual by −2.4e-4 over 2e-5, which gives −12, and the column is +12.
        const double c = 1.0 - s.odometer_scale;
        return from_vector(measured_vehicle_velocity * c - vehicle_velocity(s).predicted);
    };
    const auto vehicle_jacobian = [](const AidingScenario& s, VariableType t) {
        const VehicleVelocityModel m = vehicle_velocity(s);
        if (t == VariableType::Velocity) return from_matrix(m.velocity, 0, 3);
        if (t == VariableType::FrameRotation) return from_matrix(m.frame_rotation, 0, 3);
        // Reached for any type other than velocity and frame rotation; the table sends only the
        // odometer scale here.
        return Block{{measured_vehicle_velocity[0]},
                     {measured_vehicle_velocity[1]},
                     {measured_vehicle_velocity[2]}};
    };

    return {
        {"gnss_position_ecef", Motion::moving, negated_position(ecef_position),
         gnss_jacobian(ecef_position), position_columns},
        {"gnss_position_ecef_attitude", Motion::rotation_only, negated_position(ecef_position),
         gnss_jacobian(ecef_position), attitude_columns},
        {"gnss_position_llh", Motion::moving, negated_position(llh_position),
         gnss_jacobian(llh_position), position_columns},
        {"gnss_position_llh_attitude", Motion::rotation_only, negated_position(llh_position),
         gnss_jacobian(llh_position), attitude_columns},
        {"gnss_velocity_ecef", Motion::moving, negated_velocity(ecef_velocity),
         gnss_jacobian(ecef_velocity), velocity_columns},
        {"gnss_velocity_ecef_attitude", Motion::rotation_only, negated_velocity(ecef_velocity),
         gnss_jacobian(ecef_velocity), attitude_columns},
        {"gnss_velocity_ned", Motion::moving, negated_velocity(ned_velocity),
         gnss_jacobian(ned_velocity), velocity_columns},
        {"gnss_velocity_ned_attitude", Motion::rotation_only, negated_velocity(ned_velocity),
         gnss_jacobian(ned_velocity), attitude_columns},
        {"external_heading",
         Motion::moving,
         [](const AidingScenario& s) {
             // The measured heading of 1.0 cancels in the difference as long as both evaluations
             // wrap alike. The predicted heading follows a yaw error one for one, which is why the
             // column is the constant 1.
             return Rows{heading_residual(
                 1.0, external_heading_model(s.state, s.delta()).predicted_heading)};
         },
         [](const AidingScenario&, VariableType) { return Block{{1.0}}; },
         {{VariableType::Yaw, 0, 1}}},
        {"magnetometer",
         Motion::moving,
         [](const AidingScenario& s) {
             // Here the measured field has to be the same in the residual and in the yaw column,
             // because magnetometer_row derives both from it.
             return Rows{magnetometer_row(magnetometer(s), measured_field).residual};
         },
         [](const AidingScenario& s, VariableType) {
             return Block{{magnetometer_row(magnetometer(s), measured_field).yaw}};
         },
         {{VariableType::Yaw, 0, 1}}},
        {"pressure",
         Motion::moving,
         [](const AidingScenario& s) { return Rows{1000.0 - pressure(s).predicted_hpa}; },
         [](const AidingScenario& s, VariableType t) {
             // Pressure depends on the position through height, so only the down column is
             // compared. The reference of 1000.0 in the residual is arbitrary and cancels.
             const PressureModel m = pressure(s);
             return Block{{t == VariableType::Position ? m.position_down : m.pressure_bias}};
         },
         {{VariableType::Position, 2, 1}, {VariableType::PressureBias, 0, 1}}},
        {"vehicle_velocity",
         Motion::moving,
         vehicle_residual,
         vehicle_jacobian,
         {{VariableType::Velocity, 0, 3}, {VariableType::OdometerScale, 0, 1}}},
        {"vehicle_velocity_frame_rotation",
         Motion::moving_rotated_frame,
         vehicle_residual,
         vehicle_jacobian,
         {{VariableType::FrameRotation, 0, 3}}},
        {"gravity_tilt",
         Motion::moving,
         [](const AidingScenario& s) {
             const GravityTiltModel m = gravity_tilt_model(s.state, s.delta());
             return Rows{m.residual[0], m.residual[1]};
         },
         [](const AidingScenario& s, VariableType) {
             const GravityTiltModel m = gravity_tilt_model(s.state, s.delta());
             // The model stores its Jacobian by column, one pair for each tilt axis, while a Block
             // is indexed by row first, so the pairs are transposed here. For a level vehicle the
             // rows become {0, −9.81} and {9.81, 0}.
             return Block{{m.tilt_north[0], m.tilt_east[0]}, {m.tilt_north[1], m.tilt_east[1]}};
         },
         {{VariableType::Tilt, 0, 2}}},
    };
}

class AidingJacobianTest : public ::testing::TestWithParam<JacobianCase> {};

TEST_P(AidingJacobianTest, ColumnsMatchTheNegatedDerivativeOfTheResidual) {
    const JacobianCase& c = GetParam();
    const AidingScenario base = scenario_for(c.motion);
    for (const ColumnGroup& group : c.columns) {
        // Evaluated at the unperturbed scenario, the midpoint of the two perturbed ones, which is
        // where a central difference estimates the slope.
        const Block analytic = c.jacobian(base, group.type);
        for (int k = 0; k < group.count; ++k) {
            const double h = step_for(group.type);
            // Fresh copies for each component keep the perturbations from accumulating across the
            // loop.
            AidingScenario plus = base;
            AidingScenario minus = base;
            perturb(plus, group.type, group.first + k, h);
            perturb(minus, group.type, group.first + k, -h);
            const Rows r_plus = c.residual(plus);
            const Rows r_minus = c.residual(minus);
            // A fatal assertion, because the loop below indexes the analytic block by the
            // residual's row count and would read past a shorter block.
            ASSERT_EQ(analytic.size(), r_plus.size());
            for (std::size_t row = 0; row < r_plus.size(); ++row) {
                // A factor row states residual ≈ J·δ, so J is minus the residual's slope.
                const double numeric = -(r_plus[row] - r_minus[row]) / (2.0 * h);
                const double expected = analytic[row][static_cast<std::size_t>(k)];
                // The absolute part covers entries near zero and the relative part covers large
                // ones. For a slope of 9.81 the allowance is 2e-5 + 9.81e-5, about 1.2e-4.
                EXPECT_NEAR(expected, numeric, 2e-5 + 1e-5 * std::fabs(numeric))
                    << c.name << " variable type " << static_cast<int>(group.type) << " component "
                    << group.first + k << " row " << row;
            }
        }
    }
}

// GoogleTest needs a distinct, valid test name for every parameter, so a new table entry must have
// a name of its own made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(AllAidingModels, AidingJacobianTest, ::testing::ValuesIn(jacobian_cases()),
                         case_name::ByName());

// --- where the device's model is not the exact derivative, kept as it is ----------------------

Matrix3 numeric_accel_bias(const std::function<Vector3(const AidingScenario&)>& value,
                           const AidingScenario& base) {
    // Column j holds the slope with respect to bias component j. The functions passed in return
    // predicted minus measured, so no negation is needed to compare the result with a Jacobian.
    Matrix3 result;
    // The position is linear in the bias, so a large step loses nothing and keeps the rounding
    // of the ECEF coordinates out of the slope.
    const double h = 0.05;
    for (int j = 0; j < 3; ++j) {
        AidingScenario plus = base;
        AidingScenario minus = base;
        perturb(plus, VariableType::AccelBias, j, h);
        perturb(minus, VariableType::AccelBias, j, -h);
        const Vector3 d = (value(plus) - value(minus)) / (2.0 * h);
        for (int i = 0; i < 3; ++i) result(i, j) = d[i];
    }
    return result;
}

// Pins the device's columns to their own formula and, separately, the exact formula to the numeric
// slope. The two differ by more than the attitude used: over an interval of 0.2 s the device's
// factor is −0.2, while the exact one is −0.02.
TEST(AidingModelNumerics, PositionAccelBiasColumnsScaleWithTheIntervalNotHalfItsSquare) {
    const AidingScenario s = scenario_for(Motion::moving);
    const DeltaState d = s.delta();
    const double dt = d.duration;
    const NavState& x = s.state;
    const Matrix3 body_to_ecef_at_sample = quaternion_to_dcm(attitude_ecef_at(x, d).value);
    const Matrix3 body_to_local_at_sample = quaternion_to_dcm(attitude_local_at(x, d).value);
    // A copy, since quaternion_multiply overwrites its first argument and the state must stay
    // unchanged for the evaluations below.
    Quaternion epoch_body_to_ecef = x.frame_to_ecef.value;
    quaternion_multiply(epoch_body_to_ecef, x.attitude.value);
    const Matrix3 epoch_to_ecef = quaternion_to_dcm(epoch_body_to_ecef);
    const Matrix3 ecef_to_local = quaternion_to_dcm(x.level_attitude.value);

    // The device's columns: −Δt·R(q_s)·M̄ with the attitude at the sample time.
    const Matrix3 ecef_device = (body_to_ecef_at_sample * d.mean_rotation) * (-dt);
    const Matrix3 llh_device = (body_to_local_at_sample * d.mean_rotation) * (-dt);
    // The exact slope: −½Δt²·R(q_ne ⊗ q_b)·M̄, through the position change at the epoch attitude.
    const Matrix3 ecef_exact = (epoch_to_ecef * d.mean_rotation) * (-0.5 * dt * dt);
    // The geodetic model's residual is in local axes, so its exact slope is the ECEF slope turned
    // by the level attitude.
    const Matrix3 llh_exact = ecef_to_local * ecef_exact;

    const Matrix3 ecef_truth = numeric_accel_bias(
        [](const AidingScenario& y) { return ecef_position(y).predicted_minus_measured; }, s);
    const Matrix3 llh_truth = numeric_accel_bias(
        [](const AidingScenario& y) { return llh_position(y).predicted_minus_measured; }, s);
    for (int k = 0; k < 9; ++k) {
        EXPECT_NEAR(ecef_device[k], ecef_position(s).accel_bias[k], 1e-12) << k;
        EXPECT_NEAR(llh_device[k], llh_position(s).accel_bias[k], 1e-12) << k;
        EXPECT_NEAR(ecef_exact[k], ecef_truth[k], 1e-8) << k;
        EXPECT_NEAR(llh_exact[k], llh_truth[k], 1e-8) << k;
    }
}

TEST(AidingModelNumerics, AZeroLeverArmGivesZeroAttitudeColumnsInAllFourGnssModels) {
    AidingScenario s = scenario_for(Motion::moving);
    // Both offset matrices are taken before the lever arm is cleared, so that the last two checks
    // compare a nonzero arm with a zero one.
    const Matrix3 offset_with_arm = ecef_position(s).frame_offset;
    const Matrix3 velocity_offset_with_arm = ned_velocity(s).frame_offset;
    s.lever_arm = Vector3(0.0);
    for (const Matrix3& attitude : {ecef_position(s).attitude, llh_position(s).attitude,
                                    ecef_velocity(s).attitude, ned_velocity(s).attitude}) {
        // Compared exactly, without a tolerance. The specific force is kept in this scenario, so
        // the true attitude derivative would not vanish; zero columns show that the models carry
        // the lever-arm term alone.
        for (int k = 0; k < 9; ++k) EXPECT_EQ(0.0, std::fabs(attitude[k])) << k;
    }
    // The frame-offset columns do not depend on the lever arm.
    EXPECT_EQ(offset_with_arm, ecef_position(s).frame_offset);
    EXPECT_EQ(velocity_offset_with_arm, ned_velocity(s).frame_offset);
}

TEST(AidingModelNumerics, VehicleVelocityAttitudeColumnsComeFromTheLeverArmVelocityAlone) {
    // The rotated frame matters here: with the default rotation, velocity columns that included
    // the frame rotation could not be told from columns that leave it out.
    AidingScenario s = scenario_for(Motion::moving_rotated_frame);
    s.lever_arm = Vector3(0.0);
    const VehicleVelocityModel m = vehicle_velocity(s);
    // A moving vehicle's velocity turns with a heading error, but the device's columns carry
    // only the lever-arm term, so they vanish here; and the velocity columns leave out the
    // frame rotation.
    for (int k = 0; k < 9; ++k) EXPECT_EQ(0.0, std::fabs(m.attitude[k])) << k;
    const Matrix3 body_to_local = quaternion_to_dcm(attitude_local_at(s.state, s.delta()).value);
    const Matrix3 expected_velocity = transpose(body_to_local);
    for (int k = 0; k < 9; ++k) EXPECT_NEAR(expected_velocity[k], m.velocity[k], 1e-15) << k;
}

TEST(AidingModelNumerics, MagnetometerCarriesNoGyroBiasAndHeadingCarriesItWithTheEpochAttitude) {
    const AidingScenario s = scenario_for(Motion::moving);
    EXPECT_EQ(Vector3(0.0), magnetometer(s).gyro_bias);

    const DeltaState d = s.delta();
    // The epoch attitude, not the one at the sample time that the position models use for their
    // bias columns. Replacing it with attitude_local_at would change the expected row.
    const Matrix3 epoch_attitude = quaternion_to_dcm(attitude_local(s.state).value);
    const Matrix3 g = (epoch_attitude * d.mean_rotation) * (-d.duration);
    const ExternalHeadingModel heading = external_heading_model(s.state, d);
    // Only the third row of the matrix counts, because heading responds to the rotation error
    // about the down axis.
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(g(2, j), heading.gyro_bias[j], 1e-15) << j;
}

TEST(AidingModelNumerics, HeadingResidualWrapsOnceAcrossTheHalfTurn) {
    const double deg = M_PI / 180.0;
    struct Case {
        double measured, predicted, expected;
    };
    // The first difference is 358°, which wraps to −2°, and the second is −358°, which wraps to
    // 2°. A difference of exactly π keeps its positive sign, so the interval is closed at +π.
    for (const Case& c :
         {Case{179 * deg, -179 * deg, -2 * deg}, Case{-179 * deg, 179 * deg, 2 * deg},
          Case{10 * deg, 4 * deg, 6 * deg}, Case{M_PI, 0.0, M_PI}}) {
        EXPECT_NEAR(c.expected, heading_residual(c.measured, c.predicted), 1e-12)
            << c.measured << " " << c.predicted;
    }
}

// A vehicle at rest keeps its height, yet the model's height moves by ½·0.2²·9.81 = 0.1962 m,
// because only the specific force is carried back to the sample time and gravity is not there to
// cancel it.
TEST(AidingModelNumerics, PressureHeightOfALevelVehicleAtRestHasNoGravityTerm) {
    ScenarioOptions options;
    // The third axis points down, so a supported vehicle senses a specific force of −9.81 along
    // it.
    options.specific_force = Vector3{0.0, 0.0, -9.81};
    options.rotation_rate = Vector3(0.0);
    options.interval_s = 0.2;
    options.euler = Vector3(0.0);
    options.accel_bias = Vector3(0.0);
    options.gyro_bias = Vector3(0.0);
    AidingScenario s = make_scenario(options);
    // Any leftover velocity would add its own height change over the interval and hide the term
    // under test.
    s.state.velocity.value = Vector3(0.0);
    place_state(s.state, ecef_to_llh(s.state.frame_origin), Vector3(0.0));
    const double epoch_height = ecef_to_llh(s.state.frame_origin).height;
    const PressureModel m = pressure(s);
    // Δp = ½·Δt²·f backwards in time: 0.196 m down, so the sample was 0.196 m higher.
    EXPECT_NEAR(epoch_height + 0.5 * 0.04 * 9.81, m.height_m, 1e-6);
    // The expected pressure uses the model's height at the sample, not the epoch height. The bias
    // shifts the reference pressure and the offset changes the scale height; with both at zero,
    // 150 m would give about 995.4 hPa.
    const double expected = (1013.25 + s.pressure_bias_hpa) *
                            std::exp(-m.height_m / (8431.0 + s.scale_height_offset_m));
    EXPECT_NEAR(expected, m.predicted_hpa, 1e-9);
}

TEST(AidingModelNumerics, GravityTiltOfALevelVehicleAtRest) {
    ScenarioOptions options;
    options.specific_force = Vector3{0.0, 0.0, -9.81};
    options.rotation_rate = Vector3(0.0);
    // The heading of 0.7 is deliberately nonzero: the expected values do not depend on it, which
    // shows that the residual and the columns are in local axes and not in body axes.
    options.euler = Vector3{0.0, 0.0, 0.7};
    options.accel_bias = Vector3(0.0);
    AidingScenario s = make_scenario(options);
    place_state(s.state, ecef_to_llh(s.state.frame_origin), Vector3(0.0));
    const GravityTiltModel m = gravity_tilt_model(s.state, s.delta());
    EXPECT_NEAR(0.0, m.residual[0], 1e-12);
    EXPECT_NEAR(0.0, m.residual[1], 1e-12);
    EXPECT_NEAR(0.0, m.tilt_north[0], 1e-12);
    // A small rotation about north turns the force (0, 0, −9.81) towards east by +9.81 per radian,
    // and one about east turns it towards north by −9.81, as the cross products of the axes with
    // the force give.
    EXPECT_NEAR(9.81, m.tilt_north[1], 1e-12);
    EXPECT_NEAR(-9.81, m.tilt_east[0], 1e-12);
    EXPECT_NEAR(0.0, m.tilt_east[1], 1e-12);
}

TEST(AidingModelNumerics, AngularZeroRateResidualIsTheTurnOverTheIntervalInLocalAxes) {
    ScenarioOptions options;
    options.rotation_rate = Vector3{0.0, 0.0, 0.05};
    // A level body with a heading shares its down axis with the local frame, so the turn about
    // down has the same value in both and the heading of 0.3 must not leak into the other
    // components.
    options.euler = Vector3{0.0, 0.0, 0.3};
    options.gyro_bias = Vector3(0.0);
    options.interval_s = 0.2;
    AidingScenario s = make_scenario(options);
    place_state(s.state, ecef_to_llh(s.state.frame_origin), Vector3(0.0));
    // Looking back 0.2 s at 0.05 rad/s about the level body's down axis: −0.01 rad about down.
    const Vector3 rho = angular_zero_rate_residual(s.state, s.delta());
    EXPECT_NEAR(0.0, rho[0], 1e-12);
    EXPECT_NEAR(0.0, rho[1], 1e-12);
    // The tolerance also shows that no Earth-rate term enters: 7.3e-5 rad/s over 0.2 s is about
    // 1.5e-5 rad, far above 1e-12.
    EXPECT_NEAR(-0.01, rho[2], 1e-12);
}

}  // namespace
}  // namespace brantel_gnss_ins::testing
