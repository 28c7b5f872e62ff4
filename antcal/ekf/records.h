#pragma once
// The records the calibration EKF adds to the buffer's samples: the INS values of one minor
// cycle that the measurement model reads, the navigation solution, and the earth model. The
// minor cycle, its state and integrals, the time entries and the receiver samples are the
// buffer's (antcal/buffers); the priors and results block is the engine's.

#include "antcal/buffers/sample_time_buffer.h"
#include "antcal/buffers/samples.h"
#include "antcal/engine/priors.h"

namespace AntCal {

// The INS values of one minor cycle that the measurement model reads.
struct ekf_err_ins_meas_t {
    double angular_rate[3];
    double position[3];
    double velocity[3];
    double attitude[9];
};

struct AntCalNavState {
    double position[3] = {};
    double velocity[3] = {};
    double attitude[9] = {};
    double position_sigma[3] = {2.5, 2.5, 2.5};
    double velocity_sigma[3] = {0.1, 0.1, 0.1};
    double attitude_sigma[3] = {0.0017453, 0.0017453, 0.0017453};
};

// Normal gravity and the local frame at a reference point on the ellipsoid.
struct AntCalEarthModel {
    double reference_point[3] = {};  // ECEF, m
    double gravity[3] = {};          // ECEF, m/s^2
    double C_ne[9] = {};             // north-east-down to ECEF, row-major
};

}  // namespace AntCal
