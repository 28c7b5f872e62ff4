#pragma once
// Processed samples of the engine's buffer (float64 throughout), built from the raw records, and
// the minor cycle on which the calibration EKF works: one per IMU step.

#include <cstdint>

namespace AntCal {

struct AntCalSampleSensor {
    double delta_velocity[3];  // g·s
    double delta_theta[3];     // rad
    // Means of this sample's and the previous sample's values.
    double mean_delta_velocity[3];
    double mean_delta_theta[3];
};

struct AntCalSampleGNSS {
    double pos_ecef[3];  // m
    double vel_ecef[3];  // m/s
    double latitude;     // deg
    double longitude;    // deg
    double ellipsoid_height;
    double vel_ned[3];
    double pos_ecef_accuracy;
    double vel_ecef_accuracy;
    double horizontal_accuracy;
    double vertical_accuracy;
    double heading;  // deg
    double speed;
    double ground_speed;
    double heading_accuracy;
    double speed_accuracy;
};

struct AntCalSampleFilter {
    double ecef_pos[3];
    double ecef_pos_uncertainty[3];
    double ecef_vel[3];
    double ecef_vel_uncertainty[3];
    double position_llh[3];  // latitude, longitude (deg), ellipsoid height (m)
    double position_llh_uncertainty[3];
    double velocity_ned[3];
    double velocity_ned_uncertainty[3];
    double euler_angles[3];  // roll, pitch, yaw (rad)
    double euler_angles_uncertainty[3];
};

// The inertial solution that the calibration EKF carries from minor cycle to minor cycle.
struct AntCalState {
    struct LeverArm {
        double arm[3];          // m, vehicle frame
        double antenna_pos[3];  // m, ECEF
        double antenna_vel[3];  // m/s, ECEF
    };
    double pos[3];         // m, ECEF
    double vel[3];         // m/s, ECEF
    double att[9];         // R, row-major: ECEF components into vehicle components
    double accel_bias[3];  // m/s², vehicle frame
    double gyro_bias[3];   // rad/s, vehicle frame
    LeverArm arm1;
    LeverArm arm2;
};

struct AntCalIntegral {
    // Sums over the minor cycles since the last epoch.
    struct Body {
        double delta_velocity[3];          // ΣΔv
        double delta_theta[3];             // ΣΔθ
        double rotated_delta_velocity[3];  // ΣRᵀΔv
        double velocity_dt[3];             // Σv·dt
        double attitude_dt[9];             // ΣR·dt
    };
    Body body;
};

struct AntCalSampleMinorCycle {
    // First part: this step's own increments; cleared at every push.
    struct Increments {
        double delta_velocity[3];  // raw, g·s
        double delta_theta[3];     // raw, rad
        // Prepared for the propagation: bias-compensated, in SI units.
        double si_delta_velocity[3];       // m/s
        double si_delta_theta[3];          // rad
        double rotated_delta_velocity[3];  // RᵀΔv
        double angular_rate[3];            // ω = Δθ/dt
        double specific_force[3];          // Δv/dt, m/s²
        double attitude_dt[9];             // R·dt
        double velocity_dt[3];             // v·dt
        // IMU periods the step spans: 1, or more where samples were lost before this one, whose
        // raw increments then stand for the lost ones too.
        double imu_periods;
    };
    Increments increments;
    // Second part: carried over; copied from the previous minor cycle at every push.
    AntCalState state;
    AntCalIntegral integral;
};

// Adds one minor cycle's prepared increments to the body integrals.
void body_integral_accumulate(AntCalIntegral::Body& body, const AntCalSampleMinorCycle& cycle);

}  // namespace AntCal
