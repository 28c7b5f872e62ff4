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

bool beyond(const CorrectionRecord& c, std::size_t first, double sigma) {
    return beyond({c[first], c[first + 1], c[first + 2]}, 1.0, sigma);
}

}  // namespace

bool unshown_correction_beyond_sigmas(const StrapdownState& strapdown,
                                      const CorrectionRecord& posted,
                                      const std::array<double, 80>& filter_output) {
    const std::array<double, 80>& f = filter_output;
    const double position_sigma = rms3(f, 17) / kSigmas, velocity_sigma = rms3(f, 20),
                 attitude_sigma = rms3(f, 1);
    // A correction the navigator has yet to take is unshown whole (attitude 1..3, position 4..6,
    // velocity 7..9).
    if (posted[0] > strapdown.last_correction_time &&
        (beyond(posted, 1, attitude_sigma) || beyond(posted, 4, position_sigma) ||
         beyond(posted, 7, velocity_sigma)))
        return true;
    const double between = strapdown.steps_between_corrections;
    if (!(between > 0.0)) return false;
    // The share of the one taken still to show, as the navigator's smoothing takes it.
    const double share = std::fabs(between - strapdown.steps_since_correction) / between;
    return beyond(strapdown.position_correction, share, position_sigma) ||
           beyond(strapdown.velocity_correction, share, velocity_sigma) ||
           beyond(strapdown.attitude_correction, share, attitude_sigma);
}

}  // namespace sarnex
