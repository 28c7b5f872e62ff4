/*
 * Keeps a running sum of squared second differences per axis over a sliding time window, which add
 * feeds and trims and sigma turns into a spread.
 */
#include "runner/successive_scatter.h"

#include <algorithm>
#include <cmath>

namespace runner {

namespace {

// Spacings that differ by more than this are not even: the second difference would keep the
// vehicle's speed times the difference.
constexpr double uneven_s = 1e-3;

}  // namespace

void SuccessiveScatter::add(double time_s, const std::array<double, 3>& solution) {
    if (last_.size() == 2) {
        const double first = last_[1].time_s - last_[0].time_s;
        const double second = time_s - last_[1].time_s;
        // Stamps at 0.0, 0.2 and 0.6 s give no difference, yet the oldest solution still makes
        // way.
        if (std::fabs(second - first) <= uneven_s) {
            Difference d{time_s, {}};
            for (int i = 0; i < 3; ++i) {
                const double v = solution[i] - 2.0 * last_[1].value[i] + last_[0].value[i];
                d.squared[i] = v * v;
                sum_[i] += d.squared[i];
            }
            differences_.push_back(d);
        }
        last_.pop_front();
    }
    last_.push_back({time_s, solution});
    // Runs even when no difference was added, so old ones expire after a restart too.
    while (!differences_.empty() && time_s - differences_.front().time_s >= span_s) {
        for (int i = 0; i < 3; ++i) sum_[i] -= differences_.front().squared[i];
        differences_.pop_front();
    }
}

std::optional<std::array<double, 3>> SuccessiveScatter::sigma() const {
    if (differences_.size() < min_differences) return std::nullopt;
    std::array<double, 3> s{};
    const double n = static_cast<double>(differences_.size());
    // Weights 1, -2, 1 square to 6; rounding in the running sum may leave it below zero, hence the
    // clamp.
    for (int i = 0; i < 3; ++i) s[i] = std::sqrt(std::max(sum_[i], 0.0) / (6.0 * n));
    return s;
}

}  // namespace runner
