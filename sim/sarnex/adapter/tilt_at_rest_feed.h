#pragma once

#include <array>
#include <optional>

#include "sim/monitors/levelling_lean.h"
#include "sim/monitors/tilt_at_rest_check.h"
#include "sim/sarnex/records/inertial_data_bus.h"

namespace sarnex {

// How long without anything from the receivers before the accelerometers judge the tilt: a 1-Hz
// receiver leaves every other half-second epoch empty, and its aiding holds the tilt for a while
// after it.
inline constexpr double tilt_check_receiver_silence_s = 2.0;
// How long the force must hold steady to show a vehicle that stands: longer than the constant
// accelerations and steady bends of a drive (drives of the campaign hold them up to 20 s), far
// shorter than the stops over which the tilt drifts (minutes).
inline constexpr double tilt_check_standing_s = 20.0;
// ... unless the receivers last saw the vehicle standing and the force has held since the check
// began: a vehicle cannot pull away without the force changing. Then the second the check takes
// where it judges outside navigation (an IMU 78 deg off in yaw, 3-6 deg in tilt, as it stopped
// went out valid for the 20 s otherwise).
inline constexpr double tilt_check_seen_standing_s = Navigation::tilt_check_window_s;

// Feeds the accelerometers' judgement of the tilt while no receiver aids the filter. SARNEX
// keeps navigating through a stop without receivers, flagging position and velocity invalid on
// their sigmas but the attitude on a tilt sigma of its own, which an IMU beyond the filter's
// priors (or with biases it estimated wrongly before the stop) outgrows: roll 3.8 deg off at
// 0.9 deg after 16 minutes standing, 44 deg off at 3-5 deg on another. Standing, the specific
// force shows the vertical to within what the accelerometer bias leans it.
class TiltAtRestFeed {
  public:
    // After each filter epoch: `heard` whether a receiver gave it a solution or an observation,
    // `receiver_speed_m_s` the fastest velocity solution's speed, none without one. True when the
    // receivers come back to a tilt the accelerometers had contradicted: the verdict ends with
    // the silence, but the attitude the receivers find is still the one contradicted (a yaw 78
    // deg off went out valid for 2 s at their return).
    bool epoch(double time_s, bool heard, std::optional<double> receiver_speed_m_s);
    // Each navigator step: the step's bus (vehicle axes), the navigator's roll and pitch (rad),
    // their sigmas (rad), and whether it holds an attitude at all.
    void step(double time_s, const InertialDataBus& bus, double roll_rad, double pitch_rad,
              double roll_sigma_rad, double pitch_sigma_rad, bool attitude_held);

    bool contradicted() const { return check_.contradicted(); }

  private:
    Navigation::TiltAtRestCheck check_{tilt_check_standing_s};
    std::optional<double> last_heard_s_{};
    // The receivers' last velocity showed the vehicle standing.
    bool seen_standing_ = false;
    // When the present stretch of judging began; none while the receivers are heard.
    std::optional<double> judging_since_s_{};

    double window_s() const;

    bool receivers_silent(double time_s) const {
        return !last_heard_s_ || time_s - *last_heard_s_ > tilt_check_receiver_silence_s;
    }
};

}  // namespace sarnex
