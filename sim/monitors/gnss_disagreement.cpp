/*
 * Scales each solution's residual by the combined sigmas, keeps the last seconds in a window and
 * draws two judgements from it: a quick one on runs of far-off solutions and a slow one on the
 * whole window. `add` drives both, and its order matters: the run is followed first, then the
 * window is trimmed and extended, then a standing disagreement is ended early or judged anew. The
 * run logic reads the standing flag the previous solutions left. Solutions must come in time
 * order, as trimming stops at the first one young enough.
 */
#include "sim/monitors/gnss_disagreement.h"

#include <cmath>

namespace Navigation {

void GnssDisagreement::add(double time_s, const Vector3& residual, const Vector3& sample_sigma,
                           const Vector3& filter_sigma) {
    Solution solution{time_s, Vector3(0), Vector3(0), sample_sigma};
    for (int i = 0; i < 3; ++i) {
        const double c =
            std::sqrt(sample_sigma[i] * sample_sigma[i] + filter_sigma[i] * filter_sigma[i]);
        // An axis without a sigma (or a value not finite) cannot be judged: it counts as agreeing.
        if (!(c > 0 && std::isfinite(residual[i]))) continue;
        solution.value[i] = residual[i] / c;
        solution.residual_m[i] = residual[i];
    }
    // Must precede the trim and the push: the agreement a run departs from is judged on the window
    // without this solution.
    follow_departure(solution);
    if (window_.total() == 0) first_s_ = time_s;
    forget_before(time_s - span_s);
    window_.push_back(solution);
    if (standing_ && back_on_the_filter(time_s, filter_sigma)) {
        // The jumped solutions were the receivers' fault, not the filter's: judged again, they
        // would make the disagreement stand anew.
        standing_ = false;
        back_from_unfollowed_jump_ = false;
        // The window may now span as little as a second, so the test below keeps the ended state
        // until four seconds have gathered again.
        forget_before(back_since_s_);
    }
    if (time_s - window_.at(0).time_s < 0.8 * span_s) return;
    // Starting and ending use different tests, so the state does not flicker: a steady mean of 2.5
    // combined sigmas neither starts a disagreement nor lets a standing one end.
    standing_ = standing_ ? !window_agrees() : window_disagrees();
    judged_ = true;
    last_judged_s_ = time_s;
}

void GnssDisagreement::follow_departure(const Solution& solution) {
    const double time_s = solution.time_s;
    bool within = true;
    for (int i = 0; i < 3; ++i)
        if (std::fabs(solution.value[i]) > sigmas) within = false;
    const bool continues = window_.total() > 0 && time_s - latest_s_ <= continuity_s;
    latest_s_ = time_s;
    departed_ = false;
    if (!continues) {
        agreeing_since_s_ = time_s;
        // Stays false for a run that begins at the gap itself, so that run never departs however
        // long it grows.
        run_left_agreement_ = false;
        back_from_unfollowed_jump_ = false;
        run_beyond_ = within ? 0 : 1;
        return;
    }
    if (within) {
        // A lone outlier leaves `agreeing_since_s_` untouched; only a run of two or more restarts
        // the span.
        if (run_beyond_ >= departing_run) {
            agreeing_since_s_ = time_s;
            if (ends_on_unfollowed_jumps_ && standing_ && run_left_agreement_ &&
                run_never_followed()) {
                back_from_unfollowed_jump_ = true;
                back_since_s_ = time_s;
            }
        }
        run_beyond_ = 0;
        return;
    }
    // The window holds the span before this solution.
    if (run_beyond_++ == 0)
        run_left_agreement_ = time_s - agreeing_since_s_ >= span_s && window_agrees();
    // The run's first solution may be a receiver's outlier just before the jump.
    if (run_beyond_ == departing_run) departing_m_ = solution.residual_m;
    run_latest_m_ = solution.residual_m;
    departed_ = run_beyond_ >= departing_run && run_left_agreement_;
    // A second far-off solution in a row cancels the return.
    if (run_beyond_ >= departing_run) back_from_unfollowed_jump_ = false;
}

// Departing at 46 m and ending at 11 m moved 35 m, over half of 46: followed. Ending at 40 m moved
// 6 m: not followed.
bool GnssDisagreement::run_never_followed() const {
    double moved = 0;
    double jumped = 0;
    for (int i = 0; i < 3; ++i) {
        const double d = run_latest_m_[i] - departing_m_[i];
        moved += d * d;
        jumped += departing_m_[i] * departing_m_[i];
    }
    return std::sqrt(moved) < followed_share * std::sqrt(jumped);
}

bool GnssDisagreement::back_on_the_filter(double time_s, const Vector3& filter_sigma) const {
    return back_from_unfollowed_jump_ && time_s - back_since_s_ >= back_s &&
           agrees_from(back_since_s_) && offset_within_filter_sigma(back_since_s_, filter_sigma);
}

bool GnssDisagreement::offset_within_filter_sigma(double from_s,
                                                  const Vector3& filter_sigma) const {
    int count = 0;
    Vector3 sum(0);
    Vector3 variance_sum(0);
    for (std::size_t k = 0; k < window_.size(); ++k) {
        const Solution& s = window_.at(k);
        if (s.time_s < from_s) continue;
        ++count;
        for (int i = 0; i < 3; ++i) {
            sum[i] += s.residual_m[i];
            variance_sum[i] += s.sample_sigma[i] * s.sample_sigma[i];
        }
    }
    // At 1 Hz the fifth solution comes four seconds after the return, so here the count governs,
    // not `back_s`.
    if (count < back_count) return false;
    for (int i = 0; i < 3; ++i) {
        const double mean = sum[i] / count;
        const double standard_error_squared = variance_sum[i] / (count * count);
        // Five solutions of 1 m sigma give a squared standard error of 0.2; with a filter sigma of
        // 0.1 m the bound is 1.37 m.
        const double bound =
            sigmas * std::sqrt(filter_sigma[i] * filter_sigma[i] + standard_error_squared);
        if (std::fabs(mean) > bound) return false;
    }
    return true;
}

void GnssDisagreement::forget_before(double time_s) {
    while (!window_.empty() && window_.at(0).time_s < time_s) window_.pop_front();
}

bool GnssDisagreement::window_disagrees() const {
    const double count = static_cast<double>(window_.size());
    for (int i = 0; i < 3; ++i) {
        double sum = 0;
        for (std::size_t k = 0; k < window_.size(); ++k) sum += window_.at(k).value[i];
        const double mean = sum / count;
        double square_sum = 0;
        for (std::size_t k = 0; k < window_.size(); ++k) {
            const double d = window_.at(k).value[i] - mean;
            square_sum += d * d;
        }
        const double scatter = std::sqrt(square_sum / (count - 1));
        // One jump of 40 among ten zeros has a mean of 3.6, but a scatter of 12, and fails the
        // steadiness test.
        if (std::fabs(mean) > sigmas && std::fabs(mean) * std::sqrt(count) > steadiness * scatter)
            return true;
    }
    return false;
}

bool GnssDisagreement::agrees_from(double from_s) const {
    for (int i = 0; i < 3; ++i) {
        double square_sum = 0;
        double count = 0;
        for (std::size_t k = 0; k < window_.size(); ++k) {
            if (window_.at(k).time_s < from_s) continue;
            // Squares are taken about zero, not the mean, so a steady offset counts as much as
            // noise.
            square_sum += window_.at(k).value[i] * window_.at(k).value[i];
            count += 1;
        }
        if (count > 0 && std::sqrt(square_sum / count) > agreeing_rms) return false;
    }
    return true;
}

}  // namespace Navigation
