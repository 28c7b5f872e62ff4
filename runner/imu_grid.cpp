#include "runner/imu_grid.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace runner {

namespace {

// The grid is read over blocks of this many samples, from the stamps of the block and this many
// more on each side: enough that a jitter of a few milliseconds shows each of its values (a value
// missing among 9 even ones in 112 samples: 2e-6), few enough to follow a clock that steps.
constexpr std::size_t block_samples = 32;
constexpr std::size_t samples_each_side = 40;
// Stamps that leave less of a period than this free of any stamp keep no one grid.
constexpr double least_free_arc = 0.1;

}  // namespace

ImuGrid::ImuGrid(const std::vector<double>& times, double period_s)
    : times_(times), period_s_(period_s) {}

double ImuGrid::periods_from_start(std::size_t i) const {
    return (times_[i] - times_.front()) / period_s_;
}

// Each stamp lies within less than half a period of its grid point: on the circle of one period
// the stamps about a gap cover an arc centred on the grid, and leave free the arc opposite it.
// The grid lies half a period from the middle of the widest free arc (an average would not do:
// a jitter of 4 ms on a 10-ms grid spreads the stamps nearly evenly round the circle).
bool ImuGrid::phase_about(std::size_t i, double& phase) const {
    const std::size_t block = i / block_samples;
    if (block < phases_.size() && phases_[block]) {
        phase = *phases_[block];
        return !std::isnan(phase);
    }
    if (phases_.size() <= block) phases_.resize(block + 1);
    const std::size_t start = block * block_samples;
    const std::size_t first = start > samples_each_side ? start - samples_each_side : 0;
    const std::size_t end = std::min(times_.size(), start + block_samples + samples_each_side);
    std::vector<double> fractions;
    fractions.reserve(end - first);
    for (std::size_t k = first; k < end; ++k) {
        const double periods = periods_from_start(k);
        fractions.push_back(periods - std::floor(periods));
    }
    std::sort(fractions.begin(), fractions.end());
    double widest = fractions.front() + 1.0 - fractions.back();
    double free_from = fractions.back();
    for (std::size_t k = 1; k < fractions.size(); ++k) {
        const double free = fractions[k] - fractions[k - 1];
        if (free > widest) {
            widest = free;
            free_from = fractions[k - 1];
        }
    }
    if (widest < least_free_arc) {
        phases_[block] = std::numeric_limits<double>::quiet_NaN();
        return false;
    }
    phase = free_from + 0.5 * widest + 0.5;
    phase -= std::floor(phase);
    phases_[block] = phase;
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
