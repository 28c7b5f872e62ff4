#pragma once

// One axis of the IMU's samples over device time, with its running integral, for the mean over
// any stretch: the motion checks read the IMU's turns and forces at instants that move with the
// lag they try, some million times a run.

#include <cstddef>
#include <utility>
#include <vector>

#include "zebdata/zeb_data.h"

namespace runner {

// The IMU's rate is read as its mean over this long about an instant: one sample carries the
// gyro's noise over 10 ms alone (0.01 rad/s for a MEMS gyro of 1e-3 rad/sqrt(s)), and a lag's
// fit reads it at instants that move with the lag tried, so that the fit's residual against the
// lag went up and down with the noise of the samples it happened to read.
inline constexpr double rate_window_s = 0.2;

class ImuAxisIntegral {
  public:
    // `samples`: (device time s, value) in time order; the non-finite ones are passed over.
    explicit ImuAxisIntegral(const std::vector<std::pair<double, double>>& samples);

    bool covers(double a_s, double b_s) const {
        return time_.size() > 1 && a_s >= time_.front() && b_s <= time_.back();
    }
    // The mean over rate_window_s about `t`.
    double mean_at(double t) const {
        const double half_s = 0.5 * rate_window_s;
        return (integral(t + half_s) - integral(t - half_s)) / rate_window_s;
    }
    // The mean over [a_s, b_s].
    double mean_over(double a_s, double b_s) const {
        return (integral(b_s) - integral(a_s)) / (b_s - a_s);
    }
    double integral(double t) const { return interpolated(integral_, t); }

  private:
    std::vector<double> time_, integral_;
    double stretch_s_ = 1.0;
    std::vector<std::size_t> stretch_ends_;  // none while the samples span no time

    double interpolated(const std::vector<double>& v, double t) const;
    std::size_t first_later(double t) const;
    void cut_stretches();
};

// The gyro's z rate (rad/s) over [from_s, to_s] of device time.
ImuAxisIntegral gyro_z_integral(const ZEB_Data& in, double from_s, double to_s);

// The accelerometers' specific force along the IMU's x or y axis (`axis` 0 or 1, m/s²).
ImuAxisIntegral accel_integral(const ZEB_Data& in, std::size_t axis, double from_s, double to_s);

}  // namespace runner
