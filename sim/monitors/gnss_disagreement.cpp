#include "sim/monitors/gnss_disagreement.h"

#include <cmath>

namespace Navigation {

void GnssDisagreement::add(double time_s, const Vector3& residual, const Vector3& sample_sigma,
                           const Vector3& filter_sigma) {
    Vector3 n(0);
    for (int i = 0; i < 3; ++i) {
        const double c =
            std::sqrt(sample_sigma[i] * sample_sigma[i] + filter_sigma[i] * filter_sigma[i]);
        // An axis without a sigma (or a value not finite) cannot be judged: it counts as agreeing.
        n[i] = c > 0 && std::isfinite(residual[i]) ? residual[i] / c : 0.0;
    }
    follow_departure(time_s, n);
    if (window_.total() == 0) first_s_ = time_s;
    while (!window_.empty() && window_.at(0).time_s < time_s - span_s) window_.pop_front();
    window_.push_back({time_s, n});
    if (time_s - window_.at(0).time_s < 0.8 * span_s) return;
    standing_ = standing_ ? !window_agrees() : window_disagrees();
    judged_ = true;
    last_judged_s_ = time_s;
}

void GnssDisagreement::follow_departure(double time_s, const Vector3& normalised) {
    bool within = true;
    for (int i = 0; i < 3; ++i)
        if (std::fabs(normalised[i]) > sigmas) within = false;
    const bool continues = window_.total() > 0 && time_s - latest_s_ <= continuity_s;
    latest_s_ = time_s;
    departed_ = false;
    if (!continues) {
        agreeing_since_s_ = time_s;
        run_left_agreement_ = false;
        run_beyond_ = within ? 0 : 1;
        return;
    }
    if (within) {
        if (run_beyond_ >= departing_run) agreeing_since_s_ = time_s;
        run_beyond_ = 0;
        return;
    }
    // The window holds the span before this solution.
    if (run_beyond_++ == 0)
        run_left_agreement_ = time_s - agreeing_since_s_ >= span_s && window_agrees();
    departed_ = run_beyond_ >= departing_run && run_left_agreement_;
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
        if (std::fabs(mean) > sigmas && std::fabs(mean) * std::sqrt(count) > steadiness * scatter)
            return true;
    }
    return false;
}

bool GnssDisagreement::window_agrees() const {
    const double count = static_cast<double>(window_.size());
    for (int i = 0; i < 3; ++i) {
        double square_sum = 0;
        for (std::size_t k = 0; k < window_.size(); ++k)
            square_sum += window_.at(k).value[i] * window_.at(k).value[i];
        if (std::sqrt(square_sum / count) > agreeing_rms) return false;
    }
    return true;
}

}  // namespace Navigation
