#pragma once
// How the IMU is turned about the vertical in the vehicle, as the drive shows it. A vehicle
// accelerates along its own axes: forwards and backwards along its track, sideways towards the
// centre of its turns. The receivers give that acceleration against the track (their velocity's
// change, split along and across their velocity); the IMU measures the same acceleration in its
// own axes, levelled by the roll and pitch found at the start. The angle that carries the one
// onto the other is the IMU's turn, whichever way the IMU faces: a quarter turn and an IMU
// facing backwards alike. It uses neither the filter's heading nor its estimates, which an IMU
// facing backwards drives to a solution that fits the receivers with arms metres off.

#include <optional>

namespace AntCal {

// The most the IMU may be turned about the vertical in the vehicle (deg): beyond a few degrees
// of misalignment (3° still calibrates within centimetres in the IMU's axes), short of where the
// arms in the IMU's axes stop being the vehicle's. A turn within it completes, and the caller
// says what it does to the arms.
inline constexpr double kMountingTurnLimitDeg = 10.0;

class ImuTurnEstimate {
  public:
    // Roll and pitch of the IMU (rad) against the local level, from the initialisation.
    void level(double roll_rad, double pitch_rad);
    // One IMU step: its delta velocity (m/s, the IMU's axes, gravity's reaction included),
    // ending at `time` (s).
    void add_imu(const double delta_velocity_m_s[3], double time);
    // The receivers' velocity (north and east, m/s) at `time`: the IMU steps up to it close an
    // interval, which counts once the steps have reached it.
    void add_receivers(double time, double north_m_s, double east_m_s);
    // The IMU's turn (deg, in (-180, 180]): the angle from the vehicle's forward axis to the
    // IMU's x axis, positive to the right (clockwise seen from above); none while the drive has
    // not accelerated enough to show it.
    std::optional<double> turn_deg() const;
    // The IMU's pitch (deg) in the levelling: beyond 45 deg its x axis lies nearer the vertical
    // than the level, and the turn is that of the axis the levelling laid horizontal instead.
    double pitch_deg() const { return pitch_deg_; }
    // The vehicle's forward direction in the IMU's axes for a turn of `turn_deg`: the unit
    // vector of the levelled axes the turn is measured in.
    void forward_in_imu_axes(double turn_deg, double forward[3]) const;

    // Acceleration the drive must show (the sum of its squared magnitude over time, m²/s³)
    // before it is judged: a few seconds of turning, or of speeding up from rest. Straight
    // driving at a steady speed shows nothing of the IMU's turn.
    static constexpr double kMinSignal = 20.0;
    // Below this speed (m/s) the receivers' track has no direction to split against.
    static constexpr double kMinSpeed = 2.0;
    // An interval longer than this (s) spans too much of a turn to split against one track.
    static constexpr double kMaxInterval = 2.0;

  private:
    void close_interval();
    double pitch_deg_ = 0.0;
    double level_x_[3] = {1.0, 0.0, 0.0};  // rows of the levelling: IMU axes to level x, y
    double level_y_[3] = {0.0, 1.0, 0.0};
    // The levelled IMU delta velocity and the time since the last receiver velocity reached.
    double sum_dv_[2] = {0.0, 0.0};
    double imu_time_ = 0.0;
    // The receivers' velocity that closes the pending interval, and the one that opened it.
    bool pending_ = false, have_previous_ = false;
    double pending_time_ = 0.0, pending_velocity_[2] = {0.0, 0.0};
    double previous_time_ = 0.0, previous_velocity_[2] = {0.0, 0.0};
    double interval_start_ = 0.0;
    // Σ |a|²·dt·f·conj(a)/|f·conj(a)| over the intervals (f the IMU's levelled acceleration, a
    // the receivers' along and across the track, as complex numbers) and Σ|a|²·dt.
    double sum_re_ = 0.0, sum_im_ = 0.0, signal_ = 0.0;
};

}  // namespace AntCal
