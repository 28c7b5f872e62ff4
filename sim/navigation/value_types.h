#pragma once

#include <cmath>
#include <cstdint>

#include "sim/navigation/matrix.h"
#include "sim/navigation/timestamp.h"

// The plain value records that the simulation adapter, the navigation filter and the GNSS code
// pass between each other. The adapter's exported accessors return several of them by value,
// so member order is part of the plug-in's interface: append, never reorder.
namespace Navigation {

// Unit quaternion, Hamilton product, scalar stored last, rotating source (body) vectors into
// the reference frame: v_ref = q v q*. vector_norm caches |(x, y, z)| = sin(angle/2); below
// the machine epsilon of T the quaternion counts as the identity, which saves the producers a
// square root on every identity test.
template <typename T>
struct BasicQuaternion {
    T x = 0;
    T y = 0;
    T z = 0;
    T w = 1;
    T vector_norm = 0;

    // v rotated by the inverse of this rotation (reference frame back into the source frame).
    constexpr Matrix<T, 3, 1> rotate_by_conjugate(const Matrix<T, 3, 1>& v) const {
        const Matrix<T, 3, 1> u{x, y, z};
        return v * (w * w - vector_norm * vector_norm) - cross(u, v) * (T(2) * w) +
               u * (T(2) * dot(u, v));
    }

    // Same rotation axis, opposite sense; w and the cached norm are unchanged.
    constexpr BasicQuaternion conjugate() const { return {-x, -y, -z, w, vector_norm}; }
};

using Quaternion = BasicQuaternion<double>;
// The aiding-frame poses build their rotation in float, as the settings store it.
using FloatQuaternion = BasicQuaternion<float>;

struct AttitudeEstimate {
    Quaternion value;
    Vector3 sigma;  // radians per axis
    bool valid = false;
};

template <typename T>
struct Scalar {
    using value_type = T;
    T value = 0;
};

// A value with a standard deviation in the value's unit and its own valid flag; pressure (hPa)
// and odometer samples use the scalar form.
template <typename Value, typename Sigma>
struct Estimate {
    typename Value::value_type value{};
    typename Sigma::value_type sigma{};
    bool valid = false;
};

template <typename T, int N>
struct VectorEstimate {
    Matrix<T, N, 1> value;
    Matrix<T, N, 1> sigma;  // one standard deviation per axis
    bool valid = false;
};

struct Heading {
    double heading = 0;  // radians from north
    double sigma = 0;
    bool valid = false;
};

// Geodetic position on WGS-84; the same shape as VectorEstimate<double, 3>.
struct Llh {
    double latitude = 0;   // radians
    double longitude = 0;  // radians
    double height = 0;     // metres above the ellipsoid
    Vector3 sigma;         // north, east, down metres
    bool valid = false;
};

// Every number of the estimate finite: a recorded sample may carry its flags over numbers that
// are not, and such a sample must not count as valid.
template <typename T, int N>
bool all_finite(const VectorEstimate<T, N>& e) {
    return all_finite(e.value) && all_finite(e.sigma);
}
inline bool all_finite(const Llh& p) {
    return std::isfinite(p.latitude) && std::isfinite(p.longitude) && std::isfinite(p.height) &&
           all_finite(p.sigma);
}

// An aiding sample as the adapter hands it to the filter. time is internal time once the
// sample reaches the filter; GPS-stamped inputs are mapped through the GPS clock model first.
template <typename T>
struct Sampled {
    std::uint8_t source_id = 0;  // aiding frame 1..10 the measurement refers to, 0 for none
    std::uint8_t kind = 0;       // 4 pressure, 5 magnetometer, 6 odometer, 0 otherwise
    Timestamp time;
    Timestamp second_time;
    T value{};
};

struct ImuSample {
    Timestamp time;                          // internal time at the end of the interval
    VectorEstimate<double, 3> acceleration;  // specific force, m/s², body axes
    VectorEstimate<double, 3> angular_rate;  // rad/s, body axes
    double dt = 0;                           // interval length, s

    // Rotation over the interval from the mean rate; the sample's valid flags are not consulted
    // because the strapdown integration needs a rotation for every interval.
    AttitudeEstimate delta_rotation() const;
};

// Kinematic part of a satellite state, extrapolated with constant acceleration.
struct KinematicState {
    std::uint8_t valid = 0;
    std::uint8_t id = 0;
    Timestamp reference_time;                // GPS time at which the state holds
    VectorEstimate<double, 3> position;      // ECEF m
    VectorEstimate<double, 3> velocity;      // ECEF m/s
    VectorEstimate<double, 3> acceleration;  // ECEF m/s², only the value is used

    VectorEstimate<double, 3> position_at(const Timestamp& t) const;
    VectorEstimate<double, 3> velocity_at(const Timestamp& t) const;
};

}  // namespace Navigation

namespace Gnss {

// Position-velocity-time record of a receiver.
struct Pvt {
    Navigation::Timestamp time;
    Navigation::Llh position;
    Navigation::VectorEstimate<double, 3> velocity;  // NED m/s
    double reserved[4] = {0, 0, 0, 0};               // left zero by every producer
    bool reserved_flag = false;
};

}  // namespace Gnss
