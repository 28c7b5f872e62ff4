#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>

#include "sim/navigation/ring_buffer.h"

// Whether the two antennas' carrier phases contradict the filter's heading. A heading the filter
// took from the course with the IMU turned in the vehicle lies a quarter or half a turn off at a
// yaw sigma under a degree; the antennas' phase differences then pull it round at a few degrees a
// second, and the filter's sigma never shows how far it still is: 44 deg off at 0.65 deg in full
// navigation, 28 deg at 0.44 deg standing. Each set of phase differences is read as the heading
// error it shows (the least-squares fit of its whitened residuals on the yaw), the sets of the
// last `window_s` pooled (one set alone weighs some degrees at the weights the device gives its
// phases), against the pool's sigma and the filter's yaw sigma combined. A heading stands
// contradicted from `contradicting_run` pools in a row beyond three combined sigmas and
// `allowance_rad`, and stands again once the pools have agreed for `agreeing_s` without one
// beyond: nothing else shows the filter back, and with no sets (receiver 2 silent) the last
// judgement holds until they have.
//
// While the antennas pull in a heading taken from the course, the degree and the weights
// the device gives its phases both hide what is left: the sets scatter a few hundredths of a
// degree about their mean where those weights claim 2-5 deg a set, and the filter's yaw trails
// the antennas by tenths of a degree at a sigma of hundredths (0.4 deg off at 0.07 deg, the
// pool's error matching the yaw's true error to 0.01 deg). Once the pools have first agreed
// within the degree for `agreeing_s` (the pull is in), they are judged against the sets' own scatter and the yaw sigma,
// with no degree allowed, for as long as the filter keeps that heading: the yaw crosses the
// antennas' heading on its way in and comes to lie 1.9 deg off again.
namespace Navigation {

// The heading error a set of whitened phase differences shows, as the sums of its unit-weight
// least-squares fit on the yaw rows: the error is `hr / hh` (rad), its sigma `1 / sqrt(hh)`.
struct AntennaHeadingFit {
    double time_s = 0;
    double hh = 0;
    double hr = 0;
};

template <class Rows, class Residuals>
AntennaHeadingFit fit_heading_error(double time_s, const Rows& yaw_rows, const Residuals& residuals,
                                    std::size_t count) {
    AntennaHeadingFit fit{time_s, 0.0, 0.0};
    for (std::size_t m = 0; m < count; ++m) {
        fit.hh += yaw_rows[m] * yaw_rows[m];
        fit.hr += yaw_rows[m] * residuals[m];
    }
    return fit;
}

class AntennaHeadingCheck {
  public:
    static constexpr double sigmas = 3.0;
    // What the phase fit leaves out: the antennas' own offsets the filter has not learnt, the
    // attitude taken at the set's first record, the yaw the filter turned within the window.
    static constexpr double allowance_rad = 1.0 * 0.017453292519943295;
    static constexpr double window_s = 1.0;
    // A lone pool beyond does not contradict: the window's first sets weigh little.
    static constexpr int contradicting_run = 2;
    static constexpr double agreeing_s = 5.0;

    // The sets of one receiver epoch share its phases: a window of fewer epochs than this (the
    // receivers under 4 Hz) tells too little of their scatter, and is judged by the weights (at
    // 2 Hz, the scatter of two epochs' sets held valid yaws within their sigmas).
    static constexpr std::size_t least_epochs_for_scatter = 4;

    // The filter took its heading from the course (or one the receivers confirm as such): the
    // antennas' pull of it begins.
    void course_heading_set() { pulling_ = true; }

    // One applied set and the filter's yaw sigma before it (rad). A set whose rows do not see
    // the yaw adds nothing.
    void add(const AntennaHeadingFit& set, double yaw_sigma_rad) {
        if (!(set.hh > 0.0) || !std::isfinite(set.hr)) return;
        sets_.push_back(set);
        while (sets_.size() > 1 && set.time_s - sets_.at(0).time_s > window_s) sets_.pop_front();
        double hh = 0, hr = 0;
        for (std::size_t i = 0; i < sets_.size(); ++i) {
            hh += sets_.at(i).hh;
            hr += sets_.at(i).hr;
        }
        error_rad_ = hr / hh;
        judge(set.time_s, beyond_sigmas(hh, yaw_sigma_rad));
    }
    bool contradicted() const { return contradicted_; }
    // Whether the antennas' phases have aided the yaw: sets have come.
    bool aid_the_yaw() const { return sets_.size() > 0; }
    // The latest pool's heading error (rad).
    double heading_error_rad() const { return error_rad_; }

  private:
    bool beyond_sigmas(double pooled_hh, double yaw_sigma_rad) const {
        const double off = std::fabs(error_rad_);
        if (pulled_in_ && epochs_in_window() >= least_epochs_for_scatter)
            return off > sigmas * std::hypot(sets_scatter_rad(), yaw_sigma_rad);
        const double combined = std::hypot(1.0 / std::sqrt(pooled_hh), yaw_sigma_rad);
        return off > sigmas * combined && off > allowance_rad;
    }

    std::size_t epochs_in_window() const {
        std::size_t epochs = 0;
        for (std::size_t i = 0; i < sets_.size(); ++i)
            if (i == 0 || sets_.at(i).time_s != sets_.at(i - 1).time_s) ++epochs;
        return epochs;
    }

    // The sample standard deviation of the window's sets' heading errors about their mean.
    double sets_scatter_rad() const {
        double sum = 0, sum_sq = 0;
        const double n = static_cast<double>(sets_.size());
        for (std::size_t i = 0; i < sets_.size(); ++i) {
            const double e = sets_.at(i).hr / sets_.at(i).hh;
            sum += e;
            sum_sq += e * e;
        }
        const double mean = sum / n;
        return std::sqrt(std::max(0.0, (sum_sq - n * mean * mean) / (n - 1.0)));
    }

    void judge(double time_s, bool beyond) {
        run_ = beyond ? run_ + 1 : 0;
        if (beyond)
            agreeing_since_s_.reset();
        else if (!agreeing_since_s_)
            agreeing_since_s_ = time_s;
        if (run_ >= contradicting_run) contradicted_ = true;
        if (agreeing_since_s_ && time_s - *agreeing_since_s_ >= agreeing_s) {
            contradicted_ = false;
            pulled_in_ = pulling_;
        }
    }

    // Four sets a receiver epoch at 20 Hz fill 80 slots in the window; fixed size keeps the
    // filters free of the heap.
    RingBuffer<AntennaHeadingFit, 128> sets_;
    double error_rad_ = 0;
    int run_ = 0;
    bool contradicted_ = false;
    bool pulling_ = false;
    // Within the degree for `agreeing_s` since the course: from then judged to the scatter.
    bool pulled_in_ = false;
    std::optional<double> agreeing_since_s_;  // the first pool within since the last beyond
};

}  // namespace Navigation
