#pragma once

#include <cmath>

namespace Navigation {

// The filter's down velocity off as the receivers last showed it. brantel_dev holds its down
// velocity a few centimetres a second off at a sigma of a quarter of that while receivers aid it
// (the device's numerics); their positions keep the height in, but once they stop the height
// runs off at that speed, unseen by a sigma that grows with the random walks alone. On the bench
// campaign (seed 2026) drive 0123 entered a 27-s outage at 21 m/s with its down velocity 0.055
// m/s off at 0.009 m/s and came out 2.5 m high at a one-sigma of 0.5 m. One receiver's vertical
// velocity (noise 0.05-0.1 m/s) does not show that error; their mean over the last seconds does.
//
// The mean of the receivers' down-velocity residuals (receiver less filter), each weighed down
// by its age over `memory_s`, where it lies beyond two of its standard errors (the residuals'
// own spread over the count they are worth, so a receiver noisier than it claims counts as it
// is): the speed the height runs off at once the receivers stop. Nil until `least_count`
// residuals are worth counting. Less its standard errors, the mean came too short to show drive
// 0123's height (0.023 m/s of its 0.048 at two of them, 0.035 at one: within two down sigmas
// through the whole outage).
class DownVelocityOffset {
  public:
    static constexpr double memory_s = 20.0;
    static constexpr double least_count = 10.0;
    static constexpr double standard_errors = 2.0;

    // A receiver's down-velocity residual (m/s) at `time_s`.
    void residual(double time_s, double down_m_s) {
        const double keep = last_s_ > -1e300 && time_s > last_s_
                                ? std::exp(-(time_s - last_s_) / memory_s)
                                : 1.0;
        weight_ = weight_ * keep + 1.0;
        weight_squared_ = weight_squared_ * keep * keep + 1.0;
        sum_ = sum_ * keep + down_m_s;
        sum_squared_ = sum_squared_ * keep + down_m_s * down_m_s;
        last_s_ = time_s;
    }

    // The down velocity's error the residuals show beyond their noise (m/s, not signed): their
    // mean where it lies beyond two of its standard errors, else nil.
    double offset_m_s() const {
        if (weight_ <= 0.0) return 0.0;
        const double count = weight_ * weight_ / weight_squared_;
        if (count < least_count) return 0.0;
        const double mean = sum_ / weight_;
        const double variance = std::fmax(0.0, sum_squared_ / weight_ - mean * mean);
        const bool shown = std::fabs(mean) > standard_errors * std::sqrt(variance / count);
        return shown ? std::fabs(mean) : 0.0;
    }

  private:
    double last_s_ = -1e301;
    double weight_ = 0.0;
    double weight_squared_ = 0.0;
    double sum_ = 0.0;
    double sum_squared_ = 0.0;
};

}  // namespace Navigation
