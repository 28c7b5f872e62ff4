#pragma once

#include <array>
#include <optional>

#include "sim/monitors/standing_drift.h"
#include "sim/sarnex/records/inertial_data_bus.h"

namespace sarnex {

// Feeds the standing vehicle's drift (sim/monitors/standing_drift.h) from SARNEX's steps, epochs
// and outputs. Through a stop without receivers SARNEX keeps navigating on its sigmas, which a
// worse-grade IMU outgrows: on a 934-s stop with one receiver never heard the position and
// velocity ran beyond three sigma from some 690 s in, flagged valid (20,367 positions, 30,210
// velocities).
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

    bool drifted() const { return drifted_; }

  private:
    Navigation::StandingDrift monitor_{};
    // The latest epoch's receiver speed, for the output that follows it; negative once given.
    double receiver_speed_m_s_ = -1.0;
    double last_heard_s_ = -1e300;
    bool drifted_ = false;
};

}  // namespace sarnex
