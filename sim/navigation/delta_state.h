#pragma once

#include "sim/navigation/matrix.h"
#include "sim/navigation/timestamp.h"
#include "sim/navigation/value_types.h"

namespace Navigation {

// IMU motion integrated over an interval, without gravity, expressed in the body frame at the
// start of the interval. The start is end_time − duration and is not stored. Cutting an
// interval (head, tail, slice) assumes constant specific force and angular rate inside it;
// fractions outside [0, 1] extrapolate with the same formulas.
struct DeltaState {
    Timestamp end_time;       // internal time at the end of the interval
    Quaternion rotation;      // maps end-body-frame vectors into the start body frame
    Vector3 position_change;  // double integral of specific force, m
    Vector3 velocity_change;  // integral of specific force, m/s
    // Mean over the interval of the body → start-body rotation; maps constant biases into the
    // increment.
    Matrix3 mean_rotation = Matrix3::identity();
    double duration = 0;  // s; negative for a reversed increment

    void reset();

    static DeltaState from_imu_sample(const ImuSample& sample);

    // this ← this followed by the part of other after this increment's end.
    void append(const DeltaState& other);
    // this ← the same motion run backwards; end_time becomes the former start.
    void invert();

    DeltaState head(const Timestamp& t) const;  // from the start up to t
    DeltaState tail(const Timestamp& t) const;  // from t to the end
    DeltaState slice(const Timestamp& t0, const Timestamp& t1) const;
};

}  // namespace Navigation
