#pragma once

#include <array>
#include <optional>

#include "sim/monitors/tilt_at_rest_check.h"
#include "sim/sarnex/records/inertial_data_bus.h"

namespace sarnex {

// How long without a receiver's velocity before the accelerometers judge the tilt: a 1-Hz
// receiver leaves every other half-second epoch without one, and a velocity holds the tilt for a
// while after it.
inline constexpr double tilt_check_receiver_silence_s = 2.0;
// How long the force must hold steady to show a vehicle that stands: longer than the constant
// accelerations and steady bends of a drive (drives of the campaign hold them up to 20 s), far
// shorter than the stops over which the tilt drifts (minutes).
inline constexpr double tilt_check_standing_s = 20.0;

// Feeds the accelerometers' judgement of the tilt while no receiver's velocity holds it. SARNEX
// keeps navigating through a stop without receivers, flagging position and velocity invalid on
// their sigmas but the attitude on a tilt sigma of its own, which an IMU beyond the filter's
// priors (or with biases it estimated wrongly before the stop) outgrows: roll 3.8 deg off at
// 0.9 deg after 16 minutes standing, 44 deg off at 3-5 deg on another. Standing, the specific
// force shows the vertical to within what the accelerometer bias leans it.
class TiltAtRestFeed {
  public:
    // After each filter epoch: `velocity_heard` whether a receiver gave it a velocity solution
    // or a range rate. True when the receivers come back to a tilt the accelerometers had
    // contradicted: the verdict ends with the silence, but the attitude the receivers find is
    // still the one contradicted (a yaw 78 deg off went out valid for 2 s at their return).
    bool epoch(double time_s, bool velocity_heard) {
        if (!velocity_heard) return false;
        const bool back_to_contradicted = receivers_silent(time_s) && check_.contradicted();
        last_receiver_velocity_s_ = time_s;
        return back_to_contradicted;
    }
    // Each navigator step: the step's bus (vehicle axes), the navigator's roll and pitch (rad),
    // their sigmas (rad), and whether it holds an attitude at all.
    void step(double time_s, const InertialDataBus& bus, double roll_rad, double pitch_rad,
              double roll_sigma_rad, double pitch_sigma_rad, bool attitude_held);

    bool contradicted() const { return check_.contradicted(); }

  private:
    Navigation::TiltAtRestCheck check_{tilt_check_standing_s};
    std::optional<double> last_receiver_velocity_s_{};

    bool receivers_silent(double time_s) const {
        return !last_receiver_velocity_s_ ||
               time_s - *last_receiver_velocity_s_ > tilt_check_receiver_silence_s;
    }
};

}  // namespace sarnex
