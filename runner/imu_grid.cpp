#include "runner/imu_grid.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace runner {

namespace {

// The stamps this many samples on each side of a gap show its grid: enough that a jitter of a
// few milliseconds averages out to well under one, few enough to follow a clock that steps.
constexpr std::size_t samples_each_side = 16;
// Stamps whose phases spread so far that their mean is this short keep no one grid.
constexpr double least_mean_length = 0.5;

}  // namespace

ImuGrid::ImuGrid(const std::vector<double>& times, double period_s)
    : times_(times), period_s_(period_s), cos_sum_(times.size() + 1), sin_sum_(times.size() + 1) {
    for (std::size_t k = 0; k < times.size(); ++k) {
        const double angle = 2.0 * std::numbers::pi * periods_from_start(k);
        cos_sum_[k + 1] = cos_sum_[k] + std::cos(angle);
        sin_sum_[k + 1] = sin_sum_[k] + std::sin(angle);
    }
}

double ImuGrid::periods_from_start(std::size_t i) const {
    return (times_[i] - times_.front()) / period_s_;
}

bool ImuGrid::phase_about(std::size_t i, double& phase) const {
    const std::size_t first = i > samples_each_side ? i - samples_each_side : 0;
    const std::size_t end = std::min(times_.size(), i + samples_each_side);
    const double c = cos_sum_[end] - cos_sum_[first];
    const double s = sin_sum_[end] - sin_sum_[first];
    const auto n = static_cast<double>(end - first);
    if (std::hypot(c, s) < least_mean_length * n) return false;
    phase = std::atan2(s, c) / (2.0 * std::numbers::pi);
    return true;
}

long ImuGrid::lost_before(std::size_t i) const {
    double phase = 0.0;
    if (!phase_about(i, phase)) {
        // The grid of the sample before the gap: a sample lost wherever a whole period from it
        // still lies half a period before the next one.
        const double periods = (times_[i] - times_[i - 1]) / period_s_;
        return periods > 1.5 ? std::lround(std::floor(periods - 0.5)) : 0;
    }
    const double before = std::round(periods_from_start(i - 1) - phase);
    const double after = std::round(periods_from_start(i) - phase);
    return std::max(0L, std::lround(after - before) - 1);
}

}  // namespace runner
