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
// sigmas; its tilt against the roll and pitch sigmas, split along and across the heading (a turn
// about the forward axis is roll, about the axis across it pitch; the turn about down is the
// heading's).
struct Sigmas {
    Vec position, velocity;
    double roll_rad, pitch_rad;
    std::array<double, 2> forward;  // the body's forward axis, north and east, of unit length
};

struct Correction {
    Vec attitude_rad, position_m, velocity_mps;  // Earth-fixed
};

bool tilt_beyond(const Vec& turn_ned, double share, const Sigmas& s) {
    const double roll = turn_ned[0] * s.forward[0] + turn_ned[1] * s.forward[1];
    const double pitch = turn_ned[1] * s.forward[0] - turn_ned[0] * s.forward[1];
    return std::fabs(share * roll) > kSigmas * s.roll_rad ||
           std::fabs(share * pitch) > kSigmas * s.pitch_rad;
}

UnshownCorrection beyond(const std::array<double, 9>& ecef_to_ned, const Correction& c,
                         double share, const Sigmas& s) {
    return {beyond(to_ned(ecef_to_ned, c.position_m), share, s.position),
            beyond(to_ned(ecef_to_ned, c.velocity_mps), share, s.velocity),
            tilt_beyond(to_ned(ecef_to_ned, c.attitude_rad), share, s)};
}

// The navigator's forward axis (the first column of its body-to-Earth attitude) in the horizontal;
// straight up or down, north.
std::array<double, 2> forward_of(const std::array<double, 9>& body_to_ecef,
                                 const std::array<double, 9>& ecef_to_ned) {
    const Vec x = to_ned(ecef_to_ned, {body_to_ecef[0], body_to_ecef[1], body_to_ecef[2]});
    const double horizontal = std::hypot(x[0], x[1]);
    if (horizontal < 1e-6) return {1.0, 0.0};
    return {x[0] / horizontal, x[1] / horizontal};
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
    const Sigmas sigmas{{f[23] / kSigmas, f[24] / kSigmas, f[25] / kSigmas},
                        {f[26], f[27], f[28]},
                        f[1],
                        f[2],
                        forward_of(strapdown.current_record.attitude, ecef_to_ned)};
    // A correction the navigator has yet to take is unshown whole (attitude 1..3, position 4..6,
    // velocity 7..9).
    const UnshownCorrection waiting = posted[0] > strapdown.last_correction_time
                                          ? beyond(ecef_to_ned,
                                                   {{posted[1], posted[2], posted[3]},
                                                    {posted[4], posted[5], posted[6]},
                                                    {posted[7], posted[8], posted[9]}},
                                                   1.0, sigmas)
                                          : UnshownCorrection{};
    // The share of the one taken still to show, as the navigator's smoothing takes it.
    const double between = strapdown.steps_between_corrections;
    const UnshownCorrection easing =
        between > 0.0
            ? beyond(ecef_to_ned,
                     {strapdown.attitude_correction, strapdown.position_correction,
                      strapdown.velocity_correction},
                     std::fabs(between - strapdown.steps_since_correction) / between, sigmas)
            : UnshownCorrection{};
    return {waiting.position || easing.position, waiting.velocity || easing.velocity,
            waiting.attitude || easing.attitude};
}

}  // namespace sarnex
