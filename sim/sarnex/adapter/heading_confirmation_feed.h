#pragma once

#include <array>
#include <cstddef>

#include "sim/monitors/heading_check.h"
#include "sim/sarnex/records/gnss_measurement_set.h"
#include "sim/sarnex/records/inertial_data_bus.h"

namespace sarnex {

// Feeds the heading check the BRANTEL builds judge a course heading by (sim/monitors/
// heading_check.h) from SARNEX's steps and epochs: the receivers' velocity changes against the
// IMU's specific force turned into north, east and down by the navigator's attitude. The gate's
// wait after a heading from the course (gnss_gate_refusals.h) holds 10 s whatever the motion
// shows; where the motion has shown the heading within the filter's own sigmas, the wait has
// nothing left to wait for.
class HeadingConfirmationFeed {
  public:
    // The receivers' sets as they reported them (the filter's velocity models leave residuals in
    // the copies it marks), their antennas from the navigator's reference point (vehicle axes),
    // the Earth-fixed to north-east-down turn of the epoch (column-major) and the navigator's
    // output row (time at entry 0, body-to-NED matrix at 8..16, body rates at 71..73).
    struct EpochSources {
        std::array<const GnssMeasurementSet*, 2> reported;
        std::array<std::array<double, 3>, 2> antenna_from_reference_m;
        const std::array<double, 9>& ecef_to_ned;
        const std::array<double, 80>& navigator;
    };

    // Each navigator step: the step's velocity increments (vehicle axes) turned by the attitude
    // the navigator output with it; nothing before it has levelled.
    void step(const InertialDataBus& bus, const std::array<double, 80>& navigator, bool levelled);
    // A new heading, or one a correction turned, at `time_s`: only the motion after it judges it.
    void restart(double time_s) {
        check_.restart();
        heading_s_ = time_s;
    }
    // After each filter epoch, with the filter's yaw one-sigma (rad): whether a judgement of this
    // epoch confirms the heading (`confirms`) on changes the receivers saw.
    bool epoch(const EpochSources& sources, double yaw_sigma_rad);

    // A judgement confirms nothing before it spans this long after the heading. The first
    // seconds after a heading from the course hold what the wait is there to catch, the filter's
    // other states still converging, whatever the heading: confirmed 0.5-2.5 s after it, the
    // positions of a start inside a turn went out 3 m off (28 outputs) and a start from rest
    // with its antennas far from the IMU 9 more; from 3 s on, none did.
    static constexpr double least_judged_span_s = 3.0;
    // A judgement confirms the heading where it measures it at least as closely as the filter
    // claims to know it, and finds it within three of the two sigmas combined. A coarser
    // judgement cannot tell a yaw right at a sigma narrowed faster than its error from one
    // beyond it, so it leaves the wait as it was.
    static bool confirms(double error_rad, double judgement_sigma_rad, double yaw_sigma_rad);

  private:
    Navigation::HeadingCheck check_;
    double heading_s_ = 0.0;  // the latest restart
};

}  // namespace sarnex
