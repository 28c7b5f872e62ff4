#include "sim/sarnex/adapter/unshown_correction.h"

#include <cmath>

#include "sim/sarnex/adapter/receiver_innovations.h"

namespace sarnex {

namespace {

using Vec = std::array<double, 3>;
constexpr double kSigmas = 3.0;

bool beyond(const Vec& ned, double share, const Vec& sigma) {
    for (std::size_t i = 0; i < 3; ++i)
        if (std::fabs(share * ned[i]) > kSigmas * sigma[i]) return true;
    return false;
}

// One correction (or what is left of it, `share` of it) against the outputs' north-east-down
// sigmas.
struct Sigmas {
    Vec position, velocity;
};

UnshownCorrection beyond(const std::array<double, 9>& ecef_to_ned, const Vec& position,
                         const Vec& velocity, double share, const Sigmas& s) {
    return {beyond(to_ned(ecef_to_ned, position), share, s.position),
            beyond(to_ned(ecef_to_ned, velocity), share, s.velocity)};
}

}  // namespace

bool heading_correction_beyond_sigmas(const CorrectionRecord& posted,
                                       const std::array<double, 80>& filter_output,
                                       const std::array<double, 9>& ecef_to_ned) {
    const double heading_rad = to_ned(ecef_to_ned, {posted[1], posted[2], posted[3]})[2];
    // Under a degree the filter's small-angle model holds whatever the sigma.
    constexpr double linear_heading_rad = 0.017453292519943295;
    return std::fabs(heading_rad) > std::fmax(kSigmas * filter_output[3], linear_heading_rad);
}

UnshownCorrection unshown_correction_beyond_sigmas(const StrapdownState& strapdown,
                                                   const CorrectionRecord& posted,
                                                   const std::array<double, 80>& filter_output,
                                                   const std::array<double, 9>& ecef_to_ned) {
    const std::array<double, 80>& f = filter_output;
    const Sigmas sigmas{{f[23] / kSigmas, f[24] / kSigmas, f[25] / kSigmas}, {f[26], f[27], f[28]}};
    // A correction the navigator has yet to take is unshown whole (position 4..6, velocity
    // 7..9).
    const UnshownCorrection waiting = posted[0] > strapdown.last_correction_time
                                          ? beyond(ecef_to_ned, {posted[4], posted[5], posted[6]},
                                                   {posted[7], posted[8], posted[9]}, 1.0, sigmas)
                                          : UnshownCorrection{};
    // The share of the one taken still to show, as the navigator's smoothing takes it.
    const double between = strapdown.steps_between_corrections;
    const UnshownCorrection easing =
        between > 0.0
            ? beyond(ecef_to_ned, strapdown.position_correction, strapdown.velocity_correction,
                     std::fabs(between - strapdown.steps_since_correction) / between, sigmas)
            : UnshownCorrection{};
    return {waiting.position || easing.position, waiting.velocity || easing.velocity};
}

}  // namespace sarnex
