#include "sim/monitors/course_check.h"

#include <algorithm>
#include <cmath>

namespace Navigation {

void CourseCheck::add(double time_s, double velocity_north_m_s, double velocity_east_m_s,
                      double sigma_m_s, double forward_north, double forward_east,
                      double heading_sigma_rad, double turn_rate_rad_s) {
    const double speed = std::hypot(velocity_north_m_s, velocity_east_m_s);
    const double forward = std::hypot(forward_north, forward_east);
    if (!std::isfinite(speed) || !(speed >= least_speed_m_s) || !(forward > 0) ||
        !(sigma_m_s > 0) || !std::isfinite(heading_sigma_rad))
        return;
    if (on_straights_ && !(std::fabs(turn_rate_rad_s) <= straight_turn_rate_rad_s)) {
        window_.clear();
        return;
    }
    if (window_.size() > 0 && !(time_s > window_.back().time_s)) return;
    constexpr double quarter_turn_rad = 1.5707963267948966;
    const double angle = std::atan2(forward_north * velocity_east_m_s -
                                        forward_east * velocity_north_m_s,
                                    forward_north * velocity_north_m_s +
                                        forward_east * velocity_east_m_s);
    if (std::fabs(angle) > (on_straights_ ? straight_far_rad : quarter_turn_rad)) return;
    const double span = on_straights_ ? straight_span_s : span_s;
    while (window_.size() > 0 && window_.at(0).time_s < time_s - span) window_.pop_front();
    if (window_.full()) window_.pop_front();
    window_.push_back(
        {time_s, angle, (speed * speed) / (sigma_m_s * sigma_m_s), heading_sigma_rad});
    judge();
}

// Every epoch up to the latest one pooled before the correction leaves, not only those before
// the first epoch the correction spared: the heading set from the course enters the pool with no
// sigma yet (nothing held it), and kept at the front it held the wide epochs behind it in the
// pool (0.5-1 deg of sigma, 2.8 deg off while the filter turned the heading to the course).
void CourseCheck::drop_epochs_before_a_correction(double heading_sigma_rad) {
    std::size_t corrected = 0;
    for (std::size_t k = 0; k < window_.size(); ++k)
        if (window_.at(k).heading_sigma_rad > corrected_sigma_ratio * heading_sigma_rad)
            corrected = k + 1;
    for (; corrected > 0; --corrected) window_.pop_front();
}

void CourseCheck::judge() {
    if (window_.size() < static_cast<std::size_t>(least_epochs)) return;
    const double heading_sigma_rad = window_.back().heading_sigma_rad;
    if (on_straights_) drop_epochs_before_a_correction(heading_sigma_rad);
    if (window_.size() < static_cast<std::size_t>(least_epochs)) return;
    double weight = 0, sum = 0;
    for (std::size_t k = 0; k < window_.size(); ++k) {
        weight += window_.at(k).weight;
        sum += window_.at(k).weight * window_.at(k).angle_rad;
    }
    mean_rad_ = sum / weight;
    judged_s_ = window_.back().time_s;
    // Receivers that scatter more than they claim widen the mean's sigma as much.
    double misfit = 0;
    for (std::size_t k = 0; k < window_.size(); ++k) {
        const double r = window_.at(k).angle_rad - mean_rad_;
        misfit += window_.at(k).weight * r * r;
    }
    const double freedom = static_cast<double>(window_.size()) - 1.0;
    sigma_rad_ = std::sqrt(std::max(1.0, misfit / freedom) / weight);
    constexpr double sigmas = 3.0;
    const double allowance = on_straights_ ? 0.0 : allowance_rad;
    const bool beyond =
        std::fabs(mean_rad_) > allowance + sigmas * std::hypot(sigma_rad_, heading_sigma_rad);
    contradicted_ = beyond || (contradicted_ && !on_straights_);
}

}  // namespace Navigation
