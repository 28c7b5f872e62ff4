#pragma once
// A hull on waves: roll, pitch and heave oscillating about the path the motion profile gives.
// Roll and heave follow a sine from the drive start, pitch a cosine (a quarter period ahead of a
// sine), so that with equal periods the hull describes the cone a quartering sea gives it. The
// vehicle's course and speed over ground stay the profile's; only its attitude and height move.

namespace drivegen {

struct WaveSettings {
    double roll_amplitude_rad = 0.0;
    double roll_period_s = 0.0;  // 0: no roll from the waves
    double pitch_amplitude_rad = 0.0;
    double pitch_period_s = 0.0;
    double heave_amplitude_m = 0.0;
    double heave_period_s = 0.0;

    bool any() const { return roll_period_s > 0.0 || pitch_period_s > 0.0 || heave_period_s > 0.0; }
};

// One oscillation's value and its first two time derivatives.
struct Oscillation {
    double value = 0.0;
    double rate = 0.0;
    double rate_rate = 0.0;
};

struct WaveSample {
    Oscillation roll_rad;
    Oscillation pitch_rad;
    Oscillation heave_up_m;  // height above the path, positive up
};

WaveSample wave_at(const WaveSettings& waves, double t_s);

}  // namespace drivegen
