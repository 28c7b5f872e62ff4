#include "sim/sarnex/adapter/unshown_correction.h"

#include <cmath>

namespace sarnex {

namespace {

constexpr double kSigmas = 3.0;

double rms3(const std::array<double, 80>& values, std::size_t first) {
    double sum = 0.0;
    for (std::size_t i = first; i < first + 3; ++i) sum += values[i] * values[i];
    return std::sqrt(sum / 3.0);
}

bool beyond(const std::array<double, 3>& correction, double share, double sigma) {
    for (double c : correction)
        if (std::fabs(share * c) > kSigmas * sigma) return true;
    return false;
}

}  // namespace

bool unshown_correction_beyond_sigmas(const StrapdownState& strapdown,
                                      const std::array<double, 80>& filter_output) {
    const double between = strapdown.steps_between_corrections;
    if (!(between > 0.0)) return false;
    // The share still to show, as the navigator's smoothing takes it.
    const double share = std::fabs(between - strapdown.steps_since_correction) / between;
    const std::array<double, 80>& f = filter_output;
    return beyond(strapdown.position_correction, share, rms3(f, 17) / kSigmas) ||
           beyond(strapdown.velocity_correction, share, rms3(f, 20)) ||
           beyond(strapdown.attitude_correction, share, rms3(f, 1));
}

}  // namespace sarnex
