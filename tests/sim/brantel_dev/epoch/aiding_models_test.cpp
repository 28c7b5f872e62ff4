// The aiding factors' columns against central differences of their own predictions, one table
// for all of them; and the GNSS position residual at the true state with a 1-m lever arm.
#include "sim/brantel_dev/epoch/aiding_models.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "sim/brantel_dev/filter/nav_maths.h"
#include "sim/navigation/attitude.h"

namespace brantel_dev {
namespace {

using Navigation::quaternion_to_dcm;
using Navigation::rotation_vector_to_quaternion;

// The state a sample sees, and the errors of the variables at the epoch.
struct Scene {
    Vector3 position{12.0, -7.0, 3.0};
    Vector3 velocity{8.0, 5.0, -0.4};
    // None of the three components is zero here or in the other vectors, and no rotation is the
    // identity, so a wrong sign or a swapped axis in a column cannot hide behind a vanishing term.
    Vector3 rate{0.02, -0.01, 0.15};  // local frame
    Quaternion attitude = Navigation::euler_to_quaternion(0.05, -0.08, 0.9);
    Quaternion frame = Navigation::euler_to_quaternion(0.01, 0.02, -0.03);
    Vector3 lever{0.5, -0.6, -1.2};
    Vector3 force{0.4, -0.3, -9.6};
    // A mean attitude slightly apart from the one above, so that a column using the wrong one of
    // the two differs. It turns an accelerometer bias from body to local axes.
    Matrix3 mean = quaternion_to_dcm(Navigation::euler_to_quaternion(0.04, -0.07, 0.85));
    // Sample time minus epoch time in seconds: the sample lies 30 ms before the epoch, so errors
    // at the epoch reach it with a negative factor.
    double dts = -0.03;
};

Matrix3 rotation(const Vector3& v) { return quaternion_to_dcm(rotation_vector_to_quaternion(v)); }
// The error rotation multiplies from the left, so it is expressed in the outer axes: the local
// ones for the attitude, the body's for an aiding frame. A product from the right would test a
// different convention.
Quaternion turned(const Vector3& v, const Quaternion& q) {
    return quaternion_product(rotation_vector_to_quaternion(v), q);
}

// One block of a factor's Jacobian, paired with a function that runs the same model again with its
// inputs moved as an error on that variable would move them.
struct Column {
    std::string name;
    Matrix3 jacobian;
    int columns;
    // The prediction with error d on the column's variable, axis j.
    std::function<Vector3(const Vector3&)> predict;
};

// The models take the state at the sample, while the variables are errors at the epoch. The
// lambdas below therefore carry an error over to the sample before calling the model. They capture
// by value because they are called after this function has returned and its locals are gone.
std::vector<Column> columns(const Scene& s) {
    std::vector<Column> table;
    const PositionModel p = gnss_position_model(s.position, s.attitude, s.lever, s.force, s.dts);
    // The part of the position that the force contributes over the time difference, ½ · f · dts²;
    // on the down axis it is 0.5 · (−9.6) · 0.0009 = −0.00432 m.
    const Vector3 drift = s.force * (0.5 * s.dts * s.dts);
    table.push_back({"position: position", p.position, 3, [s](const Vector3& d) {
                         return gnss_position_model(s.position + d, s.attitude, s.lever, s.force,
                                                    s.dts)
                             .predicted;
                     }});
    // A velocity error displaces the sample's position by d · dts: a step of 1e-3 m/s gives −3e-5
    // m.
    table.push_back({"position: velocity", p.velocity, 3, [s](const Vector3& d) {
                         return gnss_position_model(s.position + d * s.dts, s.attitude, s.lever,
                                                    s.force, s.dts)
                             .predicted;
                     }});
    // An attitude error acts twice: it turns the lever arm, and it turns the force behind the
    // drift. The position already contains the unturned drift, so only the change is added.
    table.push_back({"position: tilt and yaw", p.attitude, 3, [s, drift](const Vector3& d) {
                         const Vector3 turned_drift = rotation(d) * drift - drift;
                         return gnss_position_model(s.position + turned_drift,
                                                    turned(d, s.attitude), s.lever, s.force, s.dts)
                             .predicted;
                     }});
    table.push_back({"position: frame offset", p.offset, 3, [s](const Vector3& d) {
                         return gnss_position_model(s.position, s.attitude, s.lever + d, s.force,
                                                    s.dts)
                             .predicted;
                     }});

    const auto velocity = [s](const Vector3& v, const Vector3& w, const Vector3& l) {
        // Attitude, force, mean rotation and time difference are held fixed; the rows below vary
        // velocity, rate or lever arm.
        return gnss_velocity_model(v, w, s.attitude, l, s.force, s.mean, s.dts).predicted;
    };
    const VelocityModel v =
        gnss_velocity_model(s.velocity, s.rate, s.attitude, s.lever, s.force, s.mean, s.dts);
    // Takes body axes to local ones. The gyro bias is a body quantity and the rate here is local,
    // so a bias error d changes the rate by −R · d.
    const Matrix3 r_t = quaternion_to_dcm(s.attitude);
    table.push_back({"velocity: velocity", v.velocity, 3, [s, velocity](const Vector3& d) {
                         return velocity(s.velocity + d, s.rate, s.lever);
                     }});
    // The attitude handed to the model stays nominal, so the column is compared with the turn of
    // the force's velocity f · dts alone, not with a turn of the lever arm.
    table.push_back({"velocity: tilt and yaw", v.attitude, 3, [s, velocity](const Vector3& d) {
                         const Vector3 at = s.force * s.dts;
                         return velocity(s.velocity + rotation(d) * at - at, s.rate, s.lever);
                     }});
    table.push_back({"velocity: gyro bias", v.gyro_bias, 3, [s, velocity, r_t](const Vector3& d) {
                         return velocity(s.velocity, s.rate - r_t * d, s.lever);
                     }});
    // An accelerometer bias is subtracted from the measured force, hence the minus sign: over dts
    // it changes the velocity by −mean · d · dts, which is positive for a sample before the epoch.
    table.push_back({"velocity: accel bias", v.accel_bias, 3, [s, velocity](const Vector3& d) {
                         return velocity(s.velocity - s.mean * d * s.dts, s.rate, s.lever);
                     }});
    table.push_back({"velocity: frame offset", v.offset, 3, [s, velocity](const Vector3& d) {
                         return velocity(s.velocity, s.rate, s.lever + d);
                     }});

    // The vehicle factor turns only the velocity term under an attitude or frame error; at a
    // zero rate that is the whole prediction.
    Scene still = s;
    still.rate = Vector3(0);
    const auto vehicle = [still](const Vector3& v, const Vector3& w, const Quaternion& a,
                                 const Quaternion& f) {
        return vehicle_velocity_model(v, w, a, f, still.lever, still.mean, still.dts).predicted;
    };
    // The model is evaluated at the zero rate as well, so that columns and differences belong to
    // the same point.
    const VehicleVelocityModel b =
        vehicle_velocity_model(s.velocity, still.rate, s.attitude, s.frame, s.lever, s.mean, s.dts);
    table.push_back({"vehicle: velocity", b.velocity, 3, [still, vehicle](const Vector3& d) {
                         return vehicle(still.velocity + d, still.rate, still.attitude,
                                        still.frame);
                     }});
    table.push_back({"vehicle: tilt and yaw", b.attitude, 3, [still, vehicle](const Vector3& d) {
                         return vehicle(still.velocity, still.rate, turned(d, still.attitude),
                                        still.frame);
                     }});
    // The step in bias brings a small rate back in, so this row tests the lever arm term although
    // the nominal rate is zero.
    table.push_back({"vehicle: gyro bias", b.gyro_bias, 3, [still, vehicle, r_t](const Vector3& d) {
                         return vehicle(still.velocity, still.rate - r_t * d, still.attitude,
                                        still.frame);
                     }});
    table.push_back({"vehicle: accel bias", b.accel_bias, 3, [still, vehicle](const Vector3& d) {
                         return vehicle(still.velocity - still.mean * d * still.dts, still.rate,
                                        still.attitude, still.frame);
                     }});
    table.push_back(
        {"vehicle: frame rotation", b.frame_rotation, 3, [still, vehicle](const Vector3& d) {
             return vehicle(still.velocity, still.rate, still.attitude, turned(d, still.frame));
         }});
    return table;
}

TEST(AidingModels, ColumnsAreTheDerivativesOfThePredictions) {
    const Scene scene;
    // The rotations take their dot products in single precision: a step of 1e-3 keeps that
    // rounding and the truncation of the central difference both below the tolerance.
    const double h = 1e-3;
    for (const Column& c : columns(scene)) {
        for (int j = 0; j < c.columns; ++j) {
            Vector3 d(0);
            d[j] = h;
            // Taking the difference over both sides cancels the second-order term. What remains
            // grows with h², around 1e-6 for values near 10, under the tolerance of 1e-5.
            const Vector3 difference = (c.predict(d) - c.predict(-d)) / (2.0 * h);
            for (int r = 0; r < 3; ++r) {
                EXPECT_NEAR(c.jacobian(r, j), difference[r], 1e-5)
                    << c.name << " row " << r << " column " << j;
            }
        }
    }
}

TEST(AidingModels, PositionResidualIsZeroAtTheTrueStateWithAOneMetreLeverArm) {
    const Quaternion attitude = Navigation::euler_to_quaternion(0.0, 0.0, 1.5707963267948966);
    const Vector3 imu{100.0, 50.0, -2.0};
    const Vector3 lever{1.0, 0.0, 0.0};
    // Heading east: the antenna one metre ahead of the IMU is one metre further east.
    const Vector3 antenna{100.0, 51.0, -2.0};
    // The force is zero, so the time difference of −0.05 s moves nothing. The model takes no
    // velocity either: the position passed in must already be the one at the sample's time.
    const PositionModel m = gnss_position_model(imu, attitude, lever, Vector3(0), -0.05);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(antenna[i] - m.predicted[i], 0.0, 1e-9) << i;
}

}  // namespace
}  // namespace brantel_dev
