#pragma once

#include <cmath>

#include "sim/monitors/standing_drift.h"
#include "sim/navigation/matrix.h"

namespace Navigation {

// The yaw a solution turns at a stop without receivers, against what the filter claims of the
// gyro bias about down. A standing vehicle does not turn, so the solution's yaw rate there is
// the bias the estimate holds off plus the gyro's noise over the stop; a rate beyond both
// sigmas combined shows the estimate wrong, and through an outage the yaw drifts with it,
// whatever the yaw's own sigma says. On the campaign's drive 0112 a course heading pulled in
// before a 145-s outage left the z gyro-bias estimate 33 deg/h off at a one-sigma of 8 deg/h;
// the yaw drifted to 1.45 deg off at 0.39 deg, flagged valid, while each of the outage's stops
// of 1-3 s showed the solution's yaw turning at 24-42 deg/h, too short for the yaw's sigma to
// show it. Nothing but the receivers takes the error out through an outage, so a stop
// found beyond holds until one is heard.
//
// The stop is the IMU's: blocks of `block_s` whose mean specific force and angular rate stay
// within `moving_force_m_s2` and `turning_rad_s` of the block the stop began with, no faster
// than `yaw_turning_rad_s` about down, while the solution is slow (under `slow_m_s`, within
// three of its velocity sigmas of `rest_speed_m_s`). A vehicle driving straight at a steady
// speed looks as still to the IMU; its solution's speed tells it apart.
class YawRateAtStop {
  public:
    static constexpr double block_s = 0.1;
    // A stop is still as the standing watch's stand is.
    static constexpr double moving_force_m_s2 = StandingDrift::moving_force_m_s2;
    static constexpr double turning_rad_s = StandingDrift::turning_rad_s;
    static constexpr double yaw_turning_rad_s = StandingDrift::yaw_turning_rad_s;
    static constexpr double rest_speed_m_s = StandingDrift::rest_speed_m_s;
    static constexpr double slow_m_s = StandingDrift::driving_speed_m_s;
    static constexpr double receivers_recent_s = StandingDrift::receivers_recent_s;
    // A stop's rate is judged once it has stood this long: shorter, the yaw's output resolution
    // and the stop's first block weigh on the rate.
    static constexpr double judged_from_s = 1.0;
    // At three combined sigmas a worse-grade IMU's right yaw at a 17-s stop, turning at 9 deg/h
    // against 3 deg/h (its bias sigma ruling a long stop's bound), went out invalid; at 3.5 the
    // outage drives measured withheld no right yaw and lost 1 % of the yaws caught.
    static constexpr double sigmas = 3.5;

    void receiver_heard(double time_s) {
        last_heard_s_ = time_s;
        beyond_ = false;
        end_stop();
    }

    // An IMU step ending at `time_s`: its specific force (m/s^2) and angular rate (rad/s) in
    // the IMU's axes over `dt_s`.
    void imu_step(double time_s, const Vector3& specific_force, const Vector3& angular_rate,
                  double dt_s) {
        if (!(dt_s > 0.0)) return;
        block_force_ = block_force_ + specific_force * dt_s;
        block_rate_ = block_rate_ + angular_rate * dt_s;
        block_dt_s_ += dt_s;
        block_down_rate_ += angular_rate[2];
        block_down_rate_squared_ += angular_rate[2] * angular_rate[2];
        block_dt_sum_ += dt_s;
        ++block_samples_;
        if (block_dt_s_ < block_s) return;
        close_block(time_s);
    }

    // An output: the solution's speed and its one-sigma (m/s), its yaw (rad), the
    // filter's one-sigma of the gyro bias about down (rad/s), whether the heading is held.
    void output(double speed_m_s, double speed_sigma_m_s, double yaw_rad,
                double gyro_bias_down_sigma_rad_s, bool heading_held) {
        slow_ = heading_held && speed_m_s < slow_m_s &&
                speed_m_s - 3.0 * speed_sigma_m_s < rest_speed_m_s;
        yaw_rad_ = yaw_rad;
        bias_sigma_rad_s_ = gyro_bias_down_sigma_rad_s;
        if (!heading_held) end_stop();
    }

    // The yaw turned at a stop since the receivers were last heard beyond the gyro bias's sigma
    // and the stop's noise combined.
    bool turned_beyond() const { return beyond_; }

    // The rate the yaw turned at over the stop under way (rad/s) and the one-sigma it is judged
    // against; zero before a stop has stood `judged_from_s`.
    double stop_rate_rad_s() const { return rate_rad_s_; }
    double stop_rate_sigma_rad_s() const { return rate_sigma_rad_s_; }

  private:
    void close_block(double time_s) {
        const Vector3 force = block_force_ * (1.0 / block_dt_s_);
        const Vector3 rate = block_rate_ * (1.0 / block_dt_s_);
        const double samples = static_cast<double>(block_samples_);
        const double down_sum = block_down_rate_, down_squares = block_down_rate_squared_;
        const double mean_dt_s = block_dt_sum_ / samples;
        block_force_ = block_rate_ = Vector3(0.0);
        block_dt_s_ = block_down_rate_ = block_down_rate_squared_ = block_dt_sum_ = 0.0;
        block_samples_ = 0;

        const bool silent = time_s - last_heard_s_ > receivers_recent_s;
        const bool still_block = silent && slow_ && std::fabs(rate[2]) <= yaw_turning_rad_s;
        if (in_stop_ && (!still_block || moved(force, rate))) end_stop();
        if (!still_block) {
            has_previous_ = false;
            return;
        }
        if (!in_stop_) {
            const bool steady = has_previous_ &&
                                norm(force - previous_force_) <= moving_force_m_s2 &&
                                norm(rate - previous_rate_) <= turning_rad_s;
            previous_force_ = force;
            previous_rate_ = rate;
            has_previous_ = true;
            if (!steady) return;
            start_stop(time_s, force, rate);
            return;
        }
        down_sum_ += down_sum;
        down_squares_ += down_squares;
        samples_ += samples;
        dt_sum_ += mean_dt_s * samples;
        judge(time_s);
    }

    void start_stop(double time_s, const Vector3& force, const Vector3& rate) {
        in_stop_ = true;
        reference_force_ = force;
        reference_rate_ = rate;
        stop_start_s_ = time_s;
        yaw_at_start_rad_ = yaw_rad_;
        down_sum_ = down_squares_ = samples_ = dt_sum_ = 0.0;
    }

    void end_stop() {
        in_stop_ = false;
        has_previous_ = false;
        rate_rad_s_ = rate_sigma_rad_s_ = 0.0;
    }

    bool moved(const Vector3& force, const Vector3& rate) const {
        return norm(force - reference_force_) > moving_force_m_s2 ||
               norm(rate - reference_rate_) > turning_rad_s;
    }

    // The stop's own gyro noise about down, read from its samples' spread: an IMU of a worse
    // grade, or one the engine shakes, widens the bound by what it shows.
    void judge(double time_s) {
        const double stood_s = time_s - stop_start_s_;
        if (stood_s < judged_from_s || samples_ < 2.0) return;
        constexpr double two_pi = 6.283185307179586;
        const double turned_rad = std::remainder(yaw_rad_ - yaw_at_start_rad_, two_pi);
        const double mean = down_sum_ / samples_;
        const double variance =
            std::fmax(0.0, (down_squares_ - samples_ * mean * mean) / (samples_ - 1.0));
        const double noise_density_squared = variance * dt_sum_ / samples_;
        rate_rad_s_ = turned_rad / stood_s;
        rate_sigma_rad_s_ =
            std::sqrt(bias_sigma_rad_s_ * bias_sigma_rad_s_ + noise_density_squared / stood_s);
        if (std::fabs(rate_rad_s_) > sigmas * rate_sigma_rad_s_) beyond_ = true;
    }

    double last_heard_s_ = -1e300;
    bool slow_ = false;
    double yaw_rad_ = 0.0;
    double bias_sigma_rad_s_ = 0.0;

    Vector3 block_force_{0.0}, block_rate_{0.0};
    double block_dt_s_ = 0.0;
    double block_down_rate_ = 0.0, block_down_rate_squared_ = 0.0, block_dt_sum_ = 0.0;
    int block_samples_ = 0;
    Vector3 previous_force_{0.0}, previous_rate_{0.0};
    bool has_previous_ = false;

    bool in_stop_ = false;
    Vector3 reference_force_{0.0}, reference_rate_{0.0};
    double stop_start_s_ = 0.0;
    double yaw_at_start_rad_ = 0.0;
    double down_sum_ = 0.0, down_squares_ = 0.0, samples_ = 0.0, dt_sum_ = 0.0;
    double rate_rad_s_ = 0.0, rate_sigma_rad_s_ = 0.0;
    bool beyond_ = false;
};

}  // namespace Navigation
