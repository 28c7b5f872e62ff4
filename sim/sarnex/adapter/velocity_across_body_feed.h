#pragma once

#include <array>

namespace sarnex {

// How long without anything from the receivers before a loss is judged: a 1-Hz receiver's
// epochs and one missed half second are no loss.
inline constexpr double across_body_receiver_silence_s = 1.5;

// Feeds the velocity across the vehicle's body through a loss of the receivers
// (sim/monitors/velocity_across_vehicle.h, which brantel_gnss_ins_dev judges its losses by).
// SARNEX navigates the vehicle's axes (it is told the IMU's mounting), so a road vehicle's
// velocity sideways and through the roof is its error. Without receivers an IMU worse than the
// filter's priors carries that velocity off faster than the sigmas grow: on a loss of every
// satellite for 21 s at 13.7 m/s the sideways velocity stood 0.32 m/s off at a one-sigma of
// 0.067 m/s, the position 2.6-3.9 m east at 0.6-0.8 m, flagged valid.
class VelocityAcrossBodyFeed {
  public:
    // After each filter epoch: whether a receiver gave the filter a solution or an observation.
    void epoch(double time_s, bool heard);
    // At each output: the navigator's outputs (roll, pitch, yaw at entries 1..3, NED velocity at
    // 26..28), the EKF's one-sigmas at the same entries, whether the device navigates (short of
    // full navigation its heading is no heading it holds) and whether it flags the velocity
    // valid.
    void output(double time_s, const std::array<double, 80>& navigator,
                const std::array<double, 80>& filter, bool navigating,
                bool velocity_flagged_valid);
    // The velocity lay across the body beyond its sigmas since the loss began, and the device
    // flags it valid: nothing but the receivers takes that error out, so it holds until they
    // are heard again. A velocity the device already withholds withholds nothing more: its
    // attitude is judged by its own rules (judged regardless, on the campaign's drive 0258 4,004
    // attitudes went invalid through a 141-s outage, 3,849 of them within their sigmas).
    bool contradicted() const { return contradicted_ && velocity_flagged_valid_; }

  private:
    double last_heard_s_ = -1e300;
    bool contradicted_ = false;
    bool velocity_flagged_valid_ = false;
};

}  // namespace sarnex
