#include "sim/sarnex/adapter/gnss_gate_refusals.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "sim/sarnex/ekf/measurement_model.h"

namespace sarnex {

namespace {

bool over_gate(std::uint8_t status) { return (status & MEAS_OVER_GATE) != 0; }

bool beyond_combined_sigmas(const GnssPositionRecord& innovation, double filter_sigma_m) {
    for (std::size_t i = 0; i < 3; ++i) {
        const double combined_m = std::hypot(filter_sigma_m, innovation.sigma[i]);
        if (std::fabs(innovation.value[i]) > 3.0 * combined_m) return true;
    }
    return false;
}

}  // namespace

bool velocity_over_gate(const EpochMeasurements& measurements) {
    for (const GnssMeasurementSet& set : measurements.receivers)
        if (over_gate(set.velocity.status) || over_gate(set.range_rate.status)) return true;
    return false;
}

bool receiver_heard(const EpochMeasurements& measurements) {
    for (const GnssMeasurementSet& set : measurements.receivers) {
        if (set.velocity.valid != 0 || set.position.kind != 0) return true;
        for (const std::uint8_t row : set.range_rate.valid)
            if (row != 0) return true;
        for (const std::uint8_t row : set.pseudorange.level)
            if (row != 0) return true;
    }
    return false;
}

bool position_over_gate(const EpochMeasurements& measurements) {
    for (const GnssMeasurementSet& set : measurements.receivers)
        if (over_gate(set.position.status)) return true;
    return false;
}

bool position_contradicts_filter(const EpochMeasurements& measurements,
                                 double filter_sigma_before_m) {
    for (const GnssMeasurementSet& set : measurements.receivers)
        if (over_gate(set.position.status) &&
            beyond_combined_sigmas(set.position, filter_sigma_before_m))
            return true;
    return false;
}

std::optional<double> receiver_speed_m_s(const EpochMeasurements& measurements) {
    std::optional<double> fastest;
    for (const GnssMeasurementSet& set : measurements.receivers) {
        if (set.velocity.valid == 0) continue;
        const auto& v = set.velocity.value;
        const double speed = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        if (std::isfinite(speed) && speed > fastest.value_or(-1.0)) fastest = speed;
    }
    return fastest;
}

double position_solution_sigma_m(const EpochMeasurements& measurements) {
    double largest = 0.0;
    for (const GnssMeasurementSet& set : measurements.receivers) {
        if (set.position.kind == 0) continue;
        const auto& s = set.position.sigma;
        const double rms = std::sqrt((s[0] * s[0] + s[1] * s[1] + s[2] * s[2]) / 3.0);
        if (std::isfinite(rms) && rms > largest) largest = rms;
    }
    return largest;
}

bool aid_is_course(const AlignmentAidRecord& aid) {
    return aid.direction_valid != 0 && aid.direction_body[0] == 1.0 &&
           aid.direction_body[1] == 0.0 && aid.direction_body[2] == 0.0;
}

void GnssGateRefusals::watch_motion(double time_s, bool refused, std::optional<bool> moving) {
    if (heading_seen_moving_) return;
    // An epoch without a receiver's velocity (a 1-Hz receiver's half seconds) neither counts
    // nor breaks the motion.
    if (!refused && !moving) return;
    if (refused || !*moving) {
        if (refused) moving_clean_s_ = 0.0;
        last_motion_s_ = -1.0;
        return;
    }
    if (last_motion_s_ >= 0.0) moving_clean_s_ += time_s - last_motion_s_;
    last_motion_s_ = time_s;
    if (moving_clean_s_ >= confirming_s) heading_seen_moving_ = true;
}

void GnssGateRefusals::epoch(double time_s, const EpochMeasurements& measurements,
                             std::optional<double> delivered_speed_m_s) {
    const bool refused = velocity_over_gate(measurements);
    const std::optional<bool> moving =
        delivered_speed_m_s ? std::optional<bool>(*delivered_speed_m_s >= judging_speed_m_s)
                            : std::nullopt;
    // Refusals at rest say nothing of the heading: only a run that reaches motion contradicts one
    // not yet seen moving at once.
    const bool unseen_in_motion = !heading_seen_moving_ && moving.value_or(false);
    watch_motion(time_s, refused, moving);
    const double previous_epoch_s = last_epoch_s_;
    last_epoch_s_ = time_s;
    if (receiver_heard(measurements)) {
        last_heard_s_ = time_s;
        judge_course(time_s);
    }
    if (!refused) {
        // A navigation the receivers have contradicted is not put right by one velocity that
        // passes the gate (a turn can bring a wrong heading's velocity near the receivers' for
        // an epoch): it must pass for as long as a heading from the course has to.
        const bool long_run = clean_since_s_ - first_refusal_s_ >= sustained_s;
        if (refusing_ && (unseen_run_ || long_run)) {
            // A run too short to be sustained says only that the heading was not yet seen moving.
            heading_wait_ = !long_run && (heading_wait_ || !awaiting_confirmation_);
            awaiting_confirmation_ = true;
            positions_judged_ = true;
        }
        refusing_ = false;
        // Silence passes nothing: an outage begun in the wait would otherwise confirm the
        // navigation it never saw (a heading 78 deg off went out valid 10 s into a stop whose
        // receivers had gone silent amid the refusals).
        if (awaiting_confirmation_ && time_s - last_heard_s_ > silent_after_s) {
            clean_since_s_ = std::min(time_s, clean_since_s_ + (time_s - previous_epoch_s));
            if (departed_s_)
                departed_s_ = std::min(time_s, *departed_s_ + (time_s - previous_epoch_s));
        }
        if (awaiting_confirmation_ && time_s - clean_since_s_ >= confirming_s) {
            if (!positions_agree()) {
                restart_window(time_s);
            } else if (departed_s_ && time_s - *departed_s_ < confirming_s) {
                // The heading left its course under 10 s ago: the wait goes on.
            } else {
                end_wait();
            }
        }
        return;
    }
    if (!refusing_) {
        first_refusal_s_ = time_s;
        unseen_run_ = false;
    }
    unseen_run_ = unseen_run_ || unseen_in_motion;
    refusing_ = true;
    restart_wait(time_s);
}

void GnssGateRefusals::course_heading_aligned(double time_s) {
    heading_from_course_ = true;
    await_confirmation(time_s);
    heading_wait_ = true;
}

void GnssGateRefusals::heading_confirmed(double time_s) {
    if (!awaiting_confirmation_ || !heading_wait_ || refusing_) return;
    if (departed_s_ && time_s - *departed_s_ < confirming_s) return;
    end_wait();
}

void GnssGateRefusals::end_wait() {
    awaiting_confirmation_ = false;
    positions_judged_ = false;
    heading_wait_ = false;
}

void GnssGateRefusals::await_confirmation(double time_s) {
    awaiting_confirmation_ = true;
    heading_wait_ = false;
    course_taken_ = true;
    restart_wait(time_s);
}

bool GnssGateRefusals::course_departed(double least_rad) const {
    if (!heading_from_course_ || !departure_) return false;
    const double limit_rad =
        std::max(Navigation::AgreementResidual::sigmas * departure_->sigma_rad +
                     departure_->slip_allowance_rad,
                 least_rad);
    return std::fabs(departure_->course_less_heading_rad) > limit_rad;
}

namespace {

// Whether a departure has held over the heard epochs for `lasting_departure_s`, `since_s` the
// first of them.
bool departure_lasts(std::optional<double>& since_s, bool departed, double time_s) {
    if (!departed) {
        since_s.reset();
        return false;
    }
    if (!since_s) since_s = time_s;
    return time_s - *since_s >= GnssGateRefusals::lasting_departure_s;
}

}  // namespace

void GnssGateRefusals::judge_course(double time_s) {
    straying_ = departure_lasts(straying_since_s_, course_departed(0.0), time_s);
    // The wait holds for 10 s from the last departure, beside its own 10 s: the positions the
    // receivers show are judged on the wait's own clock whatever the heading does.
    if (departure_lasts(departing_since_s_, course_departed(least_course_departure_rad), time_s)) {
        awaiting_confirmation_ = true;
        departed_s_ = time_s;
    }
}

void PositionSums::add(const Navigation::AgreementResidual& residual) {
    for (std::size_t i = 0; i < 3; ++i) {
        residual_m[i] += residual.value[i];
        filter_variance[i] += residual.filter_sigma[i] * residual.filter_sigma[i];
        receiver_variance[i] += residual.receiver_sigma[i] * residual.receiver_sigma[i];
    }
    count += 1.0;
}

void PositionSums::add(const PositionSums& other) {
    for (std::size_t i = 0; i < 3; ++i) {
        residual_m[i] += other.residual_m[i];
        filter_variance[i] += other.filter_variance[i];
        receiver_variance[i] += other.receiver_variance[i];
    }
    count += other.count;
}

void GnssGateRefusals::receiver_position(const Navigation::AgreementResidual& residual) {
    if (!awaiting_confirmation_ || !positions_judged_) return;
    window_.add(residual);
}

void GnssGateRefusals::restart_wait(double time_s) {
    clean_since_s_ = time_s;
    window_ = {};
    windows_off_.clear();
}

void GnssGateRefusals::restart_window(double time_s) {
    windows_off_.push_back(window_);
    if (windows_off_.size() >= judged_windows) windows_off_.erase(windows_off_.begin());
    clean_since_s_ = time_s;
    window_ = {};
}

namespace {

// The mean of `sums` on axis `i` lies within three combined sigmas of zero, the receivers' part
// shrunk by the `windows` it spans.
bool mean_within_sigmas(const PositionSums& sums, std::size_t i, double windows) {
    const double mean = sums.residual_m[i] / sums.count;
    const double variance =
        (sums.filter_variance[i] + sums.receiver_variance[i] / windows) / sums.count;
    return std::fabs(mean) <= Navigation::AgreementResidual::sigmas * std::sqrt(variance);
}

}  // namespace

bool GnssGateRefusals::positions_agree() const {
    if (!positions_judged_ || window_.count == 0.0) return true;
    PositionSums together = window_;
    for (const PositionSums& w : windows_off_) together.add(w);
    const double windows = static_cast<double>(windows_off_.size() + 1);
    for (std::size_t i = 0; i < 3; ++i) {
        if (std::fabs(window_.residual_m[i] / window_.count) <= least_disagreement_m) continue;
        // The receivers' sigma is not shrunk by their count: receivers that claim a quarter of
        // their noise scatter their mean over 10 s beyond it while the navigation is right
        // (the condition matrix's receiver_1_without_fix_100s_overclaimed went from 91.5 to
        // 79.2 % valid, none of its outputs beyond three sigma).
        if (!mean_within_sigmas(window_, i, 1.0) || !mean_within_sigmas(together, i, windows))
            return false;
    }
    return true;
}

}  // namespace sarnex
