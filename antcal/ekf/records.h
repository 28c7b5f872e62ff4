#pragma once
// The records the calibration EKF works on: the minor cycle (one IMU step) with the INS state and
// the body integrals it carries from step to step, the time entry of a ring slot, the receiver
// measurement, the navigation solution, the priors and results, and the earth model.
// Plain aggregates of doubles, so that a ring of minor cycles can live in one zeroed block.

#include <cstdint>

namespace AntCal {

// One ring slot's time entry: the time of the slot written before it, the sample's GPS time
// and its receive time, seconds.
struct AntCalSampleTime {
    double time_prev = 0.0;
    double time = 0.0;
    double time_received = 0.0;
};

struct AntCalState {
    struct LeverArm {
        double arm[3];            // vehicle frame, m
        double position_ecef[3];  // antenna, m
        double velocity_ecef[3];  // antenna, m/s
    };
    double position[3];  // ECEF, m
    double velocity[3];  // ECEF, m/s
    double attitude[9];  // R, row-major, ECEF components into vehicle components
    double accel_bias[3];
    double gyro_bias[3];
    LeverArm lever_arm[2];
};

struct AntCalIntegral {
    // Sums over the minor cycles since the last epoch.
    struct Body {
        double delta_velocity[3];     // sum of dv, m/s
        double delta_theta[3];        // sum of dtheta, rad
        double rt_delta_velocity[3];  // sum of R^T dv, m/s
        double velocity_dt[3];        // sum of v dt, m
        double attitude_dt[9];        // sum of R dt, s
    };
    Body body;
};

// The minor cycle's own increments: cleared at every push. The raw increments come from the
// IMU sample; the prepared ones are filled by the propagation.
struct AntCalMinorIncrements {
    double raw_delta_velocity[3];  // g s
    double raw_delta_theta[3];     // rad
    double delta_velocity[3];      // m/s, bias-compensated
    double delta_theta[3];         // rad, bias-compensated
    double rt_delta_velocity[3];   // R^T dv
    double angular_rate[3];        // dtheta / dt, rad/s
    double attitude_dt[9];         // R dt
    double velocity_dt[3];         // v dt
};

struct AntCalSampleMinorCycle {
    AntCalMinorIncrements increments;
    // Copied from the previous minor cycle at every push.
    AntCalState state;
    AntCalIntegral integral;
};

// The INS values of one minor cycle that the measurement model reads.
struct ekf_err_ins_meas_t {
    double angular_rate[3];
    double position[3];
    double velocity[3];
    double attitude[9];
};

// One receiver sample as the measurement update uses it.
struct AntCalGnssObservation {
    double time = 0.0;  // GPS s
    double position_ecef[3] = {};
    double velocity_ecef[3] = {};
    double position_accuracy = 0.0;  // m, one sigma
    double velocity_accuracy = 0.0;  // m/s, one sigma
};

struct AntCalNavState {
    double position[3] = {};
    double velocity[3] = {};
    double attitude[9] = {};
    double position_sigma[3] = {2.5, 2.5, 2.5};
    double velocity_sigma[3] = {0.1, 0.1, 0.1};
    double attitude_sigma[3] = {0.0017453, 0.0017453, 0.0017453};
};

// Lever arms and IMU biases with their sigmas, in the vehicle frame: the priors a run starts
// from and, in the same layout, the results after each update. 192 bytes, the layout of the
// tuning block file.
struct AntCalPriors {
    double arm1[3] = {};
    double arm2[3] = {};
    double accel_bias[3] = {};
    double gyro_bias[3] = {};
    double arm1_sigma[3] = {0.1, 0.1, 0.1};
    double arm2_sigma[3] = {0.1, 0.1, 0.1};
    double accel_bias_sigma[3] = {0.0098, 0.0098, 0.0098};
    double gyro_bias_sigma[3] = {0.00017453, 0.00017453, 0.00017453};
};
static_assert(sizeof(AntCalPriors) == 192);

// Normal gravity and the local frame at a reference point on the ellipsoid.
struct AntCalEarthModel {
    double reference_point[3] = {};  // ECEF, m
    double gravity[3] = {};          // ECEF, m/s^2
    double C_ne[9] = {};             // north-east-down to ECEF, row-major
};

}  // namespace AntCal
