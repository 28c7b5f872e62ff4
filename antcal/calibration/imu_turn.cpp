#include "antcal/calibration/imu_turn.h"

#include <cmath>

namespace AntCal {

void ImuTurnEstimate::level(double roll_rad, double pitch_rad) {
    const double sr = std::sin(roll_rad), cr = std::cos(roll_rad);
    const double sp = std::sin(pitch_rad), cp = std::cos(pitch_rad);
    // The first two rows of the levelling (the transpose of the level-to-IMU rotation with no
    // heading): the IMU's x axis laid horizontal, z down.
    level_x_[0] = cp;
    level_x_[1] = sr * sp;
    level_x_[2] = cr * sp;
    level_y_[0] = 0.0;
    level_y_[1] = cr;
    level_y_[2] = -sr;
    pitch_deg_ = pitch_rad * 180.0 / M_PI;
}

void ImuTurnEstimate::forward_in_imu_axes(double turn_deg, double forward[3]) const {
    // The turn carries the vehicle's forward axis onto the levelled x axis, to the right:
    // forward lies that far to the left of it.
    const double c = std::cos(turn_deg * M_PI / 180.0), s = std::sin(turn_deg * M_PI / 180.0);
    for (int i = 0; i < 3; ++i) forward[i] = c * level_x_[i] - s * level_y_[i];
}

void ImuTurnEstimate::add_imu(const double dv[3], double time) {
    if (have_previous_) {
        sum_dv_[0] += level_x_[0] * dv[0] + level_x_[1] * dv[1] + level_x_[2] * dv[2];
        sum_dv_[1] += level_y_[0] * dv[0] + level_y_[1] * dv[1] + level_y_[2] * dv[2];
    }
    imu_time_ = time;
    if (pending_ && time >= pending_time_) close_interval();
}

void ImuTurnEstimate::add_receivers(double time, double north_m_s, double east_m_s) {
    if (!(std::isfinite(time) && std::isfinite(north_m_s) && std::isfinite(east_m_s))) return;
    pending_ = true;
    pending_time_ = time;
    pending_velocity_[0] = north_m_s;
    pending_velocity_[1] = east_m_s;
    if (imu_time_ >= pending_time_) close_interval();
}

void ImuTurnEstimate::close_interval() {
    const double receiver_dt = pending_time_ - previous_time_;
    const double imu_dt = imu_time_ - interval_start_;
    if (have_previous_ && receiver_dt > 0.0 && receiver_dt <= kMaxInterval && imu_dt > 0.0) {
        const double north = 0.5 * (previous_velocity_[0] + pending_velocity_[0]);
        const double east = 0.5 * (previous_velocity_[1] + pending_velocity_[1]);
        const double speed = std::hypot(north, east);
        if (speed >= kMinSpeed) {
            const double un = north / speed, ue = east / speed;
            const double an = (pending_velocity_[0] - previous_velocity_[0]) / receiver_dt;
            const double ae = (pending_velocity_[1] - previous_velocity_[1]) / receiver_dt;
            const double along = an * un + ae * ue;
            const double across = -an * ue + ae * un;  // to the right of the track
            const double fx = sum_dv_[0] / imu_dt, fy = sum_dv_[1] / imu_dt;
            const double re = fx * along + fy * across, im = fy * along - fx * across;
            const double size = std::hypot(re, im);
            // Each interval gives its angle, weighed by what the receivers saw: one absurd IMU
            // sample (a device glitch) turns one interval's angle, not the sum.
            const double weight = (along * along + across * across) * receiver_dt;
            if (size > 0.0 && std::isfinite(size)) {
                sum_re_ += re / size * weight;
                sum_im_ += im / size * weight;
                signal_ += weight;
            }
        }
    }
    have_previous_ = true;
    pending_ = false;
    previous_time_ = pending_time_;
    previous_velocity_[0] = pending_velocity_[0];
    previous_velocity_[1] = pending_velocity_[1];
    sum_dv_[0] = sum_dv_[1] = 0.0;
    interval_start_ = imu_time_;
}

std::optional<double> ImuTurnEstimate::turn_deg() const {
    if (!(signal_ >= kMinSignal)) return std::nullopt;
    // The vehicle's forward axis lies at atan2(im, re) in the IMU's levelled axes, counted from
    // x towards y; the IMU's x axis is turned the other way from it.
    const double turn = -std::atan2(sum_im_, sum_re_) * 180.0 / M_PI;
    return turn <= -180.0 ? turn + 360.0 : turn;
}

}  // namespace AntCal
