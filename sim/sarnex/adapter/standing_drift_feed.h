#pragma once

#include <array>
#include <optional>

#include "sim/monitors/standing_drift.h"
#include "sim/monitors/yaw_rate_at_stop.h"
#include "sim/sarnex/records/inertial_data_bus.h"

namespace sarnex {

// Feeds the standing vehicle's drift (sim/monitors/standing_drift.h) from SARNEX's steps, epochs
// and outputs. Through a stop without receivers SARNEX keeps navigating on its sigmas, which a
// worse-grade IMU outgrows: on a 934-s stop with one receiver never heard the position and
// velocity ran beyond three sigma from some 690 s in, flagged valid (20,367 positions, 30,210
// velocities). The solution's velocity at such a stand is its error, known exactly: on the bench
// campaign's drive 0068 (seed 2026) the down velocity stood 0.031 m/s off at 0.010 m/s through a
// 20-s stand without receivers, and the vehicle drove off with it to go 3-4.8 m off at a
// one-sigma of 1-1.5 m, 329 outputs flagged valid, while the position's move from the stand
// stayed within its bound.
class StandingDriftFeed {
  public:
    // Each navigator step: the step's bus; the raw increments (a bias the filter estimated wrong
    // is constant while the vehicle stands, and the monitor watches changes only).
    void step(double time_s, const InertialDataBus& bus);
    // At each filter epoch, with the receivers' measurements as they delivered them (the filter's
    // velocity models replace the velocities with their residuals): whether a receiver gave it a
    // solution or an observation, and the fastest velocity solution's speed, none without one.
    void epoch(double time_s, bool heard, std::optional<double> receiver_speed_m_s);
    // At each output: the navigator's outputs, the EKF's sigmas (position entries three sigma),
    // and whether the device flags the position valid. Only a stand the receivers have left
    // (silent longer than the monitor's `receivers_recent_s`) is judged: with them on, the
    // solution follows each epoch's fix, and a fix beyond what its receiver claims moves a
    // standing solution from the last epoch's beyond its sigmas while the attitude is right (a
    // drive whose receivers claim 3-5 times better than their noise: 2.4 % of the outputs,
    // right attitudes, withheld when judged with them on). A position the device already flags
    // invalid withholds nothing more: on a 20-minute stop its height ran 500 m off at a
    // one-sigma of 170 m, under a position warning, while the attitude it kept valid was right
    // (15,493 right outputs withheld when judged regardless).
    void output(double time_s, const std::array<double, 80>& navigator,
                const std::array<double, 80>& filter, bool position_flagged_valid);
    // At each output after `output`: whether the navigator holds a heading it flags valid. The
    // yaw a standing vehicle's solution turns is its error's change, receivers on or off, judged
    // by the turn alone: SARNEX's prior leaves no gyro-bias share to predict the Earth rate from.
    // At a stop without receivers, however short, the rate it turns at is judged too, against
    // the EKF's gyro-bias sigma about down: a bias estimate held off through an outage turns the
    // yaw at every stop faster than that sigma and the stop's noise allow.
    // `heading_vouched`: the wait after a heading from the course is over (the gate trusts the
    // outputs); a stand's yaw is taken only where it is.
    void heading(double time_s, const std::array<double, 80>& navigator,
                 const std::array<double, 80>& filter, bool heading_flagged_valid,
                 bool heading_vouched);

    bool drifted() const { return drifted_; }
    // The yaw turned at the stand beyond its sigmas: the attitude alone is withheld.
    bool yaw_drifted() const { return yaw_drifted_; }

  private:
    // The velocity at the stand the receivers left lies beyond its sigmas now, as the monitor
    // judges it, or did as the vehicle drove off from it.
    bool velocity_beyond_at_stand(bool receivers_silent);

    // The solution's velocity lay beyond its sigmas at the stand the receivers left, and the
    // vehicle drove off from it. Driving, nothing shows that error and only the receivers take it
    // out; its coming back within its sigmas for a second before is the error's noise. Held for
    // the monitor's span alone, on a draw of the campaign's drive 0068 (an IMU of 3.5-6.8 mg
    // biases) it came back within at 2.4 sigmas a second before the vehicle drove off, and the
    // position went out valid 3-5 m off at 3.1 sigmas at 246-252 s, 301 outputs. While the
    // vehicle still stands the monitor's verdict holds alone: held from the first such second to
    // the receivers, drive 0163's velocity, beyond for 5 s of a stop, withheld 588 outputs within
    // their sigmas once the sigmas had grown past it.
    bool beyond_at_this_stand_ = false;
    bool drove_off_beyond_ = false;
    // The receivers saw the vehicle standing (a speed under the rest speed since they last read
    // it driving), and, once they are silent, the IMU has not shown it move. Only there is the
    // solution's velocity known to be its error: a stand the solution braked into without receivers
    // may be a creep its sigmas cover (on the campaign's drive 0020, 0.7 m/s at a one-sigma of 0.23
    // m/s in a 115-s outage, judged so, 3,590 outputs within their sigmas were withheld to the
    // receivers' return).
    bool left_standing_ = false;
    bool was_standing_ = false;
    Navigation::StandingDrift monitor_{};
    // The yaw's turn at the short stops of an outage, which the standing watch's spans and the
    // yaw's sigma are too slow for.
    Navigation::YawRateAtStop stop_turn_{};
    // The latest epoch's receiver speed, for the output that follows it; negative once given.
    double receiver_speed_m_s_ = -1.0;
    double last_heard_s_ = -1e300;
    bool drifted_ = false;
    bool yaw_drifted_ = false;
};

}  // namespace sarnex
