#pragma once
// The vehicle's motion as closed-form functions of time: speed along the path, heading and
// path pitch, each built from smooth phases whose rates start and end at zero where a segment
// begins or ends, so that acceleration and turn rate never jump. Roll follows the lateral
// acceleration like a car body leaning out of a turn; waves, when the scenario has them, rock
// the body and lift it on top of that.

#include <vector>

#include "tools/drivegen/scenario.h"
#include "tools/drivegen/wave_motion.h"

namespace drivegen {

// Values of the motion at one instant. Angles in radians, heading clockwise from north, pitch
// positive nose up. The vehicle points along its path without side slip; only waves pitch the
// body off the path's pitch.
struct MotionSample {
    double speed_m_s = 0.0;  // along the path
    double speed_rate_m_s2 = 0.0;
    double heading_rad = 0.0;
    double heading_rate_rad_s = 0.0;
    double heading_accel_rad_s2 = 0.0;
    double path_pitch_rad = 0.0;
    double path_pitch_rate_rad_s = 0.0;
    double pitch_rad = 0.0;  // the body's
    double pitch_rate_rad_s = 0.0;
    double roll_rad = 0.0;
    double roll_rate_rad_s = 0.0;
    // The waves' lift of the body above its path (positive up) and its rates.
    double heave_up_m = 0.0;
    double heave_rate_up_m_s = 0.0;
    double heave_accel_up_m_s2 = 0.0;
};

// How one channel (speed, heading or pitch) evolves during a phase.
struct ChannelPhase {
    enum class Shape {
        constant_rate,  // value grows at `rate_start`
        bump,           // value changes by `change`, rate rising and falling back to zero
        rate_ramp,      // rate moves smoothly from `rate_start` to `rate_end`
    };
    Shape shape = Shape::constant_rate;
    double start_value = 0.0;
    double change = 0.0;
    double rate_start = 0.0;
    double rate_end = 0.0;
};

struct MotionPhase {
    double start_s = 0.0;
    double duration_s = 0.0;
    ChannelPhase speed;
    ChannelPhase heading;
    ChannelPhase pitch;
};

class MotionProfile {
  public:
    // The scenario must have passed validation (see scenario.h).
    explicit MotionProfile(const Scenario& scenario);

    // Time 0 is the start of the drive; past the end the vehicle keeps its final state.
    MotionSample at(double t_s) const;
    double duration_s() const { return duration_s_; }
    // The first phase boundary strictly after t (or +infinity): integrators step up to it so that
    // every step stays inside one smooth phase.
    double next_boundary_after(double t_s) const;
    const std::vector<MotionPhase>& phases() const { return phases_; }

  private:
    std::vector<MotionPhase> phases_;
    double duration_s_ = 0.0;
    double roll_gain_rad_per_m_s2_ = 0.0;
    WaveSettings waves_;
};

// Length of the smooth pitch change at each end of a climb.
double climb_transition_s(double duration_s);

// Peak path pitch of a climb that gains `height_change_m` at `speed_m_s` over a climb lasting
// `duration_s` with `transition_s` at each end; false when it would need more than 60 degrees.
bool climb_pitch_for_height(double height_change_m, double speed_m_s, double duration_s,
                            double transition_s, double& peak_pitch_rad);

}  // namespace drivegen
