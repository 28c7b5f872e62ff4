#include "sim/monitors/heading_check.h"

#include <algorithm>
#include <cmath>

namespace Navigation {

void HeadingCheck::add_imu(double time_s, const Vector3& force_increment_level,
                           const Vector3& forward_level) {
    if (!std::isfinite(force_increment_level[0]) || !std::isfinite(force_increment_level[1]))
        return;
    if (imu_.size() > 0 && !(time_s > imu_.back().time_s)) return;
    if (std::isfinite(forward_level[0]) && std::isfinite(forward_level[1])) {
        forward_north_ = forward_level[0];
        forward_east_ = forward_level[1];
    }
    if (imu_.size() == 0)
        imu_.push_back({time_s - 1e-9, north_, east_, forward_north_, forward_east_});
    north_ += force_increment_level[0];
    east_ += force_increment_level[1];
    imu_.push_back({time_s, north_, east_, forward_north_, forward_east_});
    if (travel_.steps.size() > 0 && !(time_s > travel_.steps.back().time_s)) return;
    if (travel_.steps.size() == 0) travel_.steps.push_back({time_s - 1e-9, travel_.along});
    const double forward = std::hypot(forward_north_, forward_east_);
    if (forward > 0)
        travel_.along += (force_increment_level[0] * forward_north_ +
                          force_increment_level[1] * forward_east_) /
                         forward;
    travel_.steps.push_back({time_s, travel_.along});
}

bool HeadingCheck::along_at(double time_s, double& along) const {
    const auto& steps = travel_.steps;
    if (steps.size() < 2 || time_s < steps.at(0).time_s || time_s > steps.back().time_s)
        return false;
    std::size_t k = steps.size() - 1;
    while (k > 0 && steps.at(k - 1).time_s >= time_s) --k;
    const AlongPoint& a = steps.at(k == 0 ? 0 : k - 1);
    const AlongPoint& b = steps.at(k);
    const double span = b.time_s - a.time_s;
    along = a.along + (span > 0 ? (time_s - a.time_s) / span : 1.0) * (b.along - a.along);
    return true;
}

// The first IMU step at or after `time_s`, which must lie within the steps kept.
std::size_t HeadingCheck::imu_step_from(double time_s) const {
    std::size_t k = imu_.size() - 1;
    while (k > 0 && imu_.at(k - 1).time_s >= time_s) --k;
    return k;
}

bool HeadingCheck::forward_at(double time_s, double& north, double& east) const {
    if (imu_.size() < 2 || time_s < imu_.at(0).time_s || time_s > imu_.back().time_s) return false;
    const ImuPoint& step = imu_.at(imu_step_from(time_s));
    north = step.forward_north;
    east = step.forward_east;
    return std::hypot(north, east) > 0;
}

bool HeadingCheck::force_at(double time_s, double& north, double& east) const {
    if (imu_.size() < 2 || time_s < imu_.at(0).time_s || time_s > imu_.back().time_s) return false;
    const std::size_t k = imu_step_from(time_s);
    const ImuPoint& a = imu_.at(k == 0 ? 0 : k - 1);
    const ImuPoint& b = imu_.at(k);
    const double span = b.time_s - a.time_s;
    const double f = span > 0 ? (time_s - a.time_s) / span : 1.0;
    north = a.north + f * (b.north - a.north);
    east = a.east + f * (b.east - a.east);
    return true;
}

double HeadingCheck::forward_force_m_s2(double span_s) const {
    if (imu_.size() < 2 || !(span_s > 0)) return 0.0;
    double north = 0, east = 0;
    if (!force_at(imu_.back().time_s - span_s, north, east)) return 0.0;
    const double forward = std::hypot(forward_north_, forward_east_);
    if (!(forward > 0)) return 0.0;
    const double along =
        ((imu_.back().north - north) * forward_north_ + (imu_.back().east - east) * forward_east_) /
        forward / span_s;
    return std::fabs(along);
}

double HeadingCheck::receiver_speed_m_s() const {
    return std::hypot(velocity_north_, velocity_east_);
}

void HeadingCheck::add_velocity(std::size_t source, double time_s, const Vector3& velocity_level,
                                double sigma_m_s) {
    if (source >= last_.size() || !std::isfinite(velocity_level[0]) ||
        !std::isfinite(velocity_level[1]) || !(sigma_m_s > 0))
        return;
    Velocity now;
    now.time_s = time_s;
    now.north = velocity_level[0];
    now.east = velocity_level[1];
    now.valid = force_at(time_s, now.force_north, now.force_east);
    latest_s_ = std::max(latest_s_, time_s);
    velocity_north_ = now.north;
    velocity_east_ = now.east;
    follow_travel(source, time_s, velocity_level, sigma_m_s);
    judge_by_course(time_s, velocity_level, sigma_m_s);
    Velocity& before = last_[source];
    const double interval_s = time_s - before.time_s;
    // Solutions of a receiver faster than 2 Hz are taken half a second apart: the change over a
    // shorter interval is smaller against the same noise.
    if (now.valid && before.valid && interval_s > 0 && interval_s < minimum_interval_s) return;
    // A receiver's next solution, not one from before a gap of a second.
    if (now.valid && before.valid && interval_s > 0 && interval_s <= 1.0) {
        const double g_north = now.north - before.north;
        const double g_east = now.east - before.east;
        const double m_north = now.force_north - before.force_north;
        const double m_east = now.force_east - before.force_east;
        const double imu_square = m_north * m_north + m_east * m_east;
        while (window_.size() > 0 && window_.at(0).time_s < time_s - window_s) window_.pop_front();
        const double d_north = m_north - g_north, d_east = m_east - g_east;
        window_.push_back({time_s, m_north * g_north + m_east * g_east,
                           m_north * g_east - m_east * g_north, imu_square,
                           2.0 * sigma_m_s * sigma_m_s * imu_square,
                           d_north * d_north + d_east * d_east, 4.0 * sigma_m_s * sigma_m_s});
        judge();
    }
    before = now;
    contradict_by_travel();
}

void HeadingCheck::follow_travel(std::size_t source, double time_s,
                                 const Vector3& velocity_level, double sigma_m_s) {
    Velocity& before = travel_.last[source];
    const double interval_s = time_s - before.time_s;
    // The same solution again (read at every IMU step while the filter aligns), or one closer
    // than the judgements take them.
    if (interval_s == 0.0 || (before.valid && interval_s > 0 && interval_s < minimum_interval_s))
        return;
    Velocity now;
    now.time_s = time_s;
    now.north = velocity_level[0];
    now.east = velocity_level[1];
    now.valid = along_at(time_s, now.force_north);
    update_travel(before, now, sigma_m_s);
    before = now;
}

void HeadingCheck::update_travel(const Velocity& before, const Velocity& now, double sigma_m_s) {
    const double interval_s = now.time_s - before.time_s;
    // The first solution after a restart has none before it.
    const bool seen_before = before.time_s > 0;
    const bool through_rest =
        !(std::hypot(now.north, now.east) > rest_speed_m_s) ||
        (seen_before && (!(std::hypot(before.north, before.east) > rest_speed_m_s) ||
                         now.north * before.north + now.east * before.east < 0));
    // A gap of a receiver's solutions may hide a stop; a 1-Hz receiver's next solution, a
    // second on, does not.
    const bool gap = seen_before && interval_s > travel_gap_s;
    if (through_rest || gap) {
        travel_.direction = TravelDirection{};
        travel_.begun_before_heading = false;
    }
    if (!before.valid || !now.valid || through_rest || gap || !(interval_s > 0)) return;
    if (!(travel_.direction.force_square > 0))
        travel_.begun_before_heading = !heading_set_ || before.time_s < heading_set_s_;
    travel_.direction.add(std::hypot(now.north, now.east) - std::hypot(before.north, before.east),
                          now.force_north - before.force_north, sigma_m_s);
}

bool HeadingCheck::backing() const {
    const TravelDirection& d = travel_.direction;
    if (!(d.force_square > 0)) return false;
    const double share = d.product / d.force_square;
    const double sigma = std::sqrt(d.noise_square) / d.force_square;
    return share < backing_share && sigma < travel_sigma;
}

void HeadingCheck::contradict_by_travel() {
    if (!heading_set_ || !travel_.begun_before_heading || !backing() || !(std::hypot(forward_north_, forward_east_) > 0) ||
        !(receiver_speed_m_s() > rest_speed_m_s) ||
        !(std::fabs(track_from_forward()) < quarter_turn_rad))
        return;
    contradict();
    half_a_turn_off_ = true;
    worst_contradiction_rad_ = std::max(worst_contradiction_rad_, 2.0 * quarter_turn_rad);
}

bool HeadingCheck::contradicts() const {
    // The check judges every half second for hours, so a contradiction must lie beyond what its
    // noise reaches in as many judgements. Where the motion judges the heading, the allowance and
    // three sigmas; between (a straight with a little steering, a slow change of speed) come far
    // more judgements, each far less sure, whose angles reached 19 deg at a 5.5-deg sigma in two
    // hours of driving: four and a half sigmas there. Beyond `measurable_sigma_rad` none.
    constexpr double judged_sigmas = 3.0;
    constexpr double unjudged_sigmas = 4.5;
    if (!(sigma_rad_ <= measurable_sigma_rad)) return false;
    const double sigmas = sigma_rad_ <= judging_sigma_rad ? judged_sigmas : unjudged_sigmas;
    return std::fabs(error_rad_) > allowance_rad + sigmas * sigma_rad_;
}

void HeadingCheck::judge() {
    double dot = 0, cross = 0, imu_square = 0, noise_square = 0, misfit = 0, misfit_noise = 0;
    for (std::size_t k = 0; k < window_.size(); ++k) {
        const Interval& i = window_.at(k);
        dot += i.dot;
        cross += i.cross;
        imu_square += i.imu_square;
        noise_square += i.noise_square;
        misfit += i.misfit;
        misfit_noise += i.misfit_noise;
    }
    changes_unseen_ = !(misfit <= unseen_misfit_ratio * misfit_noise);
    if (!(imu_square > 0)) return;
    error_rad_ = std::atan2(cross, dot);
    // The cross sum's noise over the IMU's change: the angle's sigma for small angles.
    sigma_rad_ = std::sqrt(noise_square) / imu_square;
    if (contradicts()) {
        contradict();
    } else if (sigma_rad_ <= judging_sigma_rad) {
        // Enough of the vehicle's motion to judge the heading. A heading once contradicted
        // must keep within the closer allowance, judgement after judgement. One never
        // contradicted is confirmed by any judgement that does not contradict it: a judgement
        // within three sigmas of the allowance cannot tell it from one 2 deg off, and taking
        // it for a contradiction (2.05 deg at 1.18 deg while driving off) withheld the outputs
        // of every straight of a 2-hour drive after it.
        contradicted_ =
            ever_contradicted_ && std::fabs(error_rad_) > allowance_once_contradicted_rad;
        confirmed_ = confirmed_ || !contradicted_;
        judged_s_ = window_.back().time_s;
        if (contradicted_)
            agreeing_since_s_ = -1.0;
        else
            agreed_at(judged_s_);
    }
    ever_contradicted_ = ever_contradicted_ || contradicted_;
    // Only a judgement that holds the angle to `judging_sigma_rad` says how far off: at a steady
    // speed the changes are noise, and the angle of noise is anything.
    if (contradicted_ && sigma_rad_ <= judging_sigma_rad)
        worst_contradiction_rad_ = std::max(worst_contradiction_rad_, std::fabs(error_rad_));
    // Half a turn needs no tenth of a degree: a contradiction beyond a quarter turn by three of
    // its sigmas says that the filter faces the other way.
    if (contradicted_ && std::fabs(error_rad_) - 3.0 * sigma_rad_ > quarter_turn_rad)
        half_a_turn_off_ = true;
}

void HeadingCheck::contradict() {
    contradicted_ = true;
    ever_contradicted_ = true;
    agreeing_since_s_ = -1.0;
}

void HeadingCheck::agreed_at(double time_s) {
    if (!trusts_a_settled_heading_ || !ever_contradicted_) return;
    if (changes_unseen_) {
        agreeing_since_s_ = -1.0;
        return;
    }
    if (agreeing_since_s_ < 0) agreeing_since_s_ = time_s;
    if (time_s - agreeing_since_s_ >= trusted_again_after_s) {
        ever_contradicted_ = false;
        agreeing_since_s_ = -1.0;
    }
}

// On a straight the accelerations judge nothing, and the course holds the heading to a fraction
// of a degree; it keeps a heading once contradicted judged only where the turns have put it
// within and the IMU's changes show no force the receivers do not (the course cannot tell a
// heading taken from it, nor a tilt), and one it puts beyond starts the agreement anew.
void HeadingCheck::judge_by_course(double time_s, const Vector3& velocity_level,
                                   double sigma_m_s) {
    if (!trusts_a_settled_heading_) return;
    double forward_north = 0, forward_east = 0;
    if (!forward_at(time_s, forward_north, forward_east)) return;
    course_.add(time_s, velocity_level[0], velocity_level[1], sigma_m_s, forward_north,
                forward_east, 0.0, 0.0);
    if (course_.judged_s() != time_s || !(course_.sigma_rad() <= course_judging_sigma_rad))
        return;
    if (std::fabs(course_.course_less_heading_rad()) > allowance_once_contradicted_rad) {
        agreeing_since_s_ = -1.0;
        return;
    }
    if (!ever_contradicted_ || contradicted_ || changes_unseen_) return;
    judged_s_ = std::max(judged_s_, time_s);
    agreed_at(time_s);
}

double HeadingCheck::track_from_forward() const {
    return std::atan2(forward_north_ * velocity_east_ - forward_east_ * velocity_north_,
                      forward_north_ * velocity_north_ + forward_east_ * velocity_east_);
}

bool HeadingCheck::course_taken_backing_now_forward(double least_speed_m_s) const {
    // The course was the track, along the forward axis the gyros carry since; a vehicle that has
    // passed through rest into the other direction now moves against it.
    return half_a_turn_off_ && std::hypot(velocity_north_, velocity_east_) > least_speed_m_s &&
           std::fabs(track_from_forward()) > reversed_rad;
}

}  // namespace Navigation
