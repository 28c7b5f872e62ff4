#pragma once

#include <array>
#include <cmath>
#include <cstddef>

#include "sim/monitors/levelling_lean.h"

// Whether the accelerometers, while the vehicle holds still or a steady speed, contradict the
// tilt of a filter that has no receiver velocity to hold it. A levelling taken without a
// receiver speed assumes the vehicle stood; one taken while it braked leans along the track by
// atan(a / g) (10 deg at 1.8 m/s^2), and the gyros alone carry that lean on under a tilt sigma
// that never knew of it. Where the specific force has held steady for a second and the gyros
// are quiet the vehicle's acceleration is almost always nil, so the force shows the vertical:
// a tilt off it by more than the lean a levelling may take plus three tilt sigmas is wrong. That
// lean (0.5 deg) also bounds what an accelerometer bias leans the force by: 8.7 mg, where a
// worse-grade IMU's reach 7.5 mg. The verdict holds until the next steady second judges again.
namespace Navigation {

inline constexpr double tilt_check_window_s = 1.0;
// The force is taken in means over 0.1 s: a worse-grade IMU's samples spread by 0.05 m/s^2.
inline constexpr double tilt_check_block_s = 0.1;
// The steady force's spread: three times what the accelerometer noise of a worse-grade IMU
// leaves in a block's mean (0.015 m/s^2), and well under the 0.086 m/s^2 of a half-degree lean.
inline constexpr double tilt_check_steady_force_m_s2 = 0.05;

class TiltAtRestCheck {
  public:
    using Vector = std::array<double, 3>;

    // `window_s`: how long the force must hold steady before it judges. A second where the
    // check judges only outside navigation; a filter that navigates on its IMU alone judges a
    // vehicle that stands, which a constant acceleration or a steady turn held for a second
    // mimics (SARNEX without receivers, braking at 1.9 m/s^2 or in a 1.3-deg/s bend at 27 m/s:
    // 3-11 deg against the tilt it held right).
    explicit TiltAtRestCheck(double window_s = tilt_check_window_s) : window_s_(window_s) {}
    // For a caller that knows more of the motion at a step (a vehicle the receivers last saw
    // standing, whose force has held since): the window from the next step on.
    void set_window_s(double window_s) { window_s_ = window_s; }
    // Where the force's present steady stretch began (s, the `add` times).
    double steady_since_s() const { return start_s_; }

    // One IMU step: `force_m_s2` the body specific force, `turn_rate_rad_s` the size of the body
    // rate, `down_body` the filter's down axis in the body, `tilt_sigma_rad` its tilt sigma.
    // `judging` false (the filter aided by receiver velocities) forgets all.
    void add(double time_s, const Vector& force_m_s2, double turn_rate_rad_s,
             const Vector& down_body, double tilt_sigma_rad, bool judging) {
        if (!judging) {
            *this = TiltAtRestCheck{window_s_};
            return;
        }
        if (block_count_ == 0) block_start_s_ = time_s;
        for (std::size_t k = 0; k < 3; ++k) block_[k] += force_m_s2[k];
        block_count_ += 1;
        block_turn_rad_s_ = std::fmax(block_turn_rad_s_, turn_rate_rad_s);
        if (time_s - block_start_s_ < tilt_check_block_s) return;
        Vector block_mean{};
        for (std::size_t k = 0; k < 3; ++k)
            block_mean[k] = block_[k] / static_cast<double>(block_count_);
        const bool steady = still(block_mean, block_turn_rad_s_);
        block_ = Vector{};
        block_count_ = 0;
        block_turn_rad_s_ = 0.0;
        if (!steady) start_s_ = time_s;
        if (time_s - start_s_ < window_s_) return;
        const double limit = levelling_lean_limit_rad + 3.0 * tilt_sigma_rad;
        contradicted_ = angle_rad(mean_, down_body) > limit;
    }

    bool contradicted() const { return contradicted_; }

  private:
    // Steady: the force within `tilt_check_steady_force_m_s2` of its running mean and no turn the
    // levelling would wait for; a step off starts the mean anew.
    bool still(const Vector& force, double turn_rate_rad_s) {
        bool near = count_ > 0;
        for (std::size_t k = 0; k < 3 && near; ++k)
            near = std::fabs(force[k] - mean_[k]) < tilt_check_steady_force_m_s2;
        if (!near || turn_rate_rad_s > levelling_turn_limit_rad_s) {
            mean_ = force;
            count_ = 1;
            return false;
        }
        count_ += 1;
        for (std::size_t k = 0; k < 3; ++k)
            mean_[k] += (force[k] - mean_[k]) / static_cast<double>(count_);
        return true;
    }

    // The angle between the filter's down axis and the one the force shows (against it).
    static double angle_rad(const Vector& force, const Vector& down) {
        const double f = std::sqrt(force[0] * force[0] + force[1] * force[1] + force[2] * force[2]);
        const double d = std::sqrt(down[0] * down[0] + down[1] * down[1] + down[2] * down[2]);
        if (!(f > 0.0) || !(d > 0.0)) return 0.0;
        const double c = -(force[0] * down[0] + force[1] * down[1] + force[2] * down[2]) / (f * d);
        return std::acos(std::fmax(-1.0, std::fmin(1.0, c)));
    }

    double window_s_;
    Vector block_{};
    std::size_t block_count_ = 0;
    double block_start_s_ = 0.0;
    double block_turn_rad_s_ = 0.0;
    Vector mean_{};
    std::size_t count_ = 0;
    double start_s_ = -1e300;
    bool contradicted_ = false;
};

}  // namespace Navigation
