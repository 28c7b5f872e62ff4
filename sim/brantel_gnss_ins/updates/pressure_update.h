#pragma once

#include "sim/brantel_gnss_ins/filter/nav_filter.h"

namespace brantel_gnss_ins {

// Static pressure predicted at a sample time from the epoch state's ellipsoidal height moved
// by the downward displacement to that time, with the pressure-bias and scale-height-offset
// estimates.
struct PressureModel {
    double height_m = 0.0;
    double predicted_hpa = 0.0;
    double position_down = 0.0;  // coefficient of the down Position error: −∂P/∂h
    double pressure_bias = 0.0;  // coefficient of the PressureBias: ∂P/∂b
};

// delta: the IMU increment from the epoch state time to the sample time (bias-compensated).
PressureModel pressure_model(const NavState& state, const DeltaState& delta, double bias_hpa,
                             double scale_height_offset_m);

using PressureSample = Sampled<ScalarEstimate>;

// One-row factor on the down position and the pressure bias. The device's own sensor (source 0)
// is governed by "Pressure Measurements Enabled", any other source by the aiding-pressure
// switch. The first sample gives the filter its PressureBias variable through a prior.
void pressure_update(NavFilterOrvaneGnssIns& filter, const PressureSample& sample);

}  // namespace brantel_gnss_ins
