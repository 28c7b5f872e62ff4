/*
 * Evaluates each wave oscillation in closed form from the time alone, so calls keep no state and
 * may come in any order.
 */
#include "tools/drivegen/wave_motion.h"

#include <cmath>

#include "tools/drivegen/earth_model.h"

namespace drivegen {
namespace {

Oscillation sine(double amplitude, double period_s, double t_s) {
    // A period of zero gives no motion and avoids the division below.
    if (period_s <= 0.0) return {};
    const double w = 2.0 * pi / period_s;
    const double s = std::sin(w * t_s), c = std::cos(w * t_s);
    return {amplitude * s, amplitude * w * c, -amplitude * w * w * s};
}

Oscillation cosine(double amplitude, double period_s, double t_s) {
    if (period_s <= 0.0) return {};
    const double w = 2.0 * pi / period_s;
    const double s = std::sin(w * t_s), c = std::cos(w * t_s);
    // At time zero this is full amplitude with zero rate, whereas sine() starts at zero with its
    // greatest rate.
    return {amplitude * c, -amplitude * w * s, -amplitude * w * w * c};
}

}  // namespace

WaveSample wave_at(const WaveSettings& waves, double t_s) {
    return {sine(waves.roll_amplitude_rad, waves.roll_period_s, t_s),
            cosine(waves.pitch_amplitude_rad, waves.pitch_period_s, t_s),
            sine(waves.heave_amplitude_m, waves.heave_period_s, t_s)};
}

}  // namespace drivegen
