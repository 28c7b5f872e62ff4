#pragma once

#include "sim/brantel_gnss_ins/filter/nav_filter.h"

namespace brantel_gnss_ins {

// Heading predicted at a sample time: the yaw of the body-to-local attitude carried to that
// time, and its derivative with respect to the three gyro biases.
struct ExternalHeadingModel {
    double predicted_heading = 0.0;  // rad
    Vector3 gyro_bias;               // d heading / d gyro bias, per axis
};

// delta: the IMU increment from the epoch state time to the sample time (bias-compensated).
ExternalHeadingModel external_heading_model(const NavState& state, const DeltaState& delta);

// measured − predicted, brought into (−π, π] by one turn at most.
double heading_residual(double measured, double predicted);

using HeadingSample = Sampled<Heading>;

// One-row factor on Yaw and the gyro biases, added at weight 1/sigma (the row itself is not
// whitened); applied when "Ext. Heading Measurements Enabled" is on.
void external_heading_update(NavFilterOrvaneGnssIns& filter, const HeadingSample& sample);

}  // namespace brantel_gnss_ins
