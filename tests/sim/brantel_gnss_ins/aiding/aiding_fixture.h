#pragma once

#include <cstdint>

#include "sim/brantel_gnss_ins/filter/nav_filter.h"

// A frozen epoch state of a moving, turning vehicle away from the integration frame's origin,
// with consistent frame rotations, and the raw IMU increment from the epoch back to a sample
// time. The aiding tests evaluate the measurement models on it.
namespace brantel_gnss_ins::testing {

struct AidingScenario {
    NavState state;
    DeltaState raw_delta;  // epoch state time back to the sample time, before bias compensation
    Vector3 angular_rate{0.02, -0.03, 0.15};
    Vector3 lever_arm{1.2, -0.4, -0.9};
    Quaternion frame_rotation;  // frame axes to body axes
    double pressure_bias_hpa = 0.7;
    double scale_height_offset_m = 25.0;
    double odometer_scale = 0.02;

    // The increment the models see: the raw one with the state's biases taken out.
    DeltaState delta() const;
};

struct ScenarioOptions {
    Vector3 specific_force{0.4, -0.3, -9.7};  // body axes, m/s²
    Vector3 rotation_rate{0.05, -0.04, 0.3};  // body axes, rad/s
    double interval_s = 0.15;                 // the sample lies this long before the epoch
    Vector3 euler{0.06, -0.09, 1.1};          // roll, pitch, yaw of the body in the frame
    Vector3 accel_bias{0.02, -0.01, 0.03};
    Vector3 gyro_bias{0.001, -0.002, 0.0015};
};

AidingScenario make_scenario(const ScenarioOptions& options = {});

// Epoch state time of the scenario, local ns.
inline constexpr std::int64_t scenario_epoch_ns = 20'000'000'250;

// Re-anchors the integration frame of a state at an ECEF origin and sets the frame attitudes
// so that q_nl = q_el ⊗ q_ne at the state position.
void place_state(NavState& state, const Llh& origin, const Vector3& position_frame);

}  // namespace brantel_gnss_ins::testing
