#pragma once

#include "sim/navigation/ring_buffer.h"

// Whether the receivers' course confirms a heading that nothing else holds to its sigma. With
// the filter's GNSS velocity updates off only the positions pull on the heading, and in a turn
// it wandered 4.4 deg off at a sigma of 0.45 deg while the accelerations (`HeadingCheck`)
// judged it only to 1.5 deg. The course the receivers' velocity points along, at the IMU, is the
// heading of its forward axis while the vehicle drives forward: over `span_s` of epochs the two
// differ by the course's noise (0.36 deg an epoch at 8 m/s with 0.05 m/s of velocity noise,
// 0.08 deg over 10 s of 2-Hz epochs) and by the filter's heading error, which its sigma claims.
//
// The heading is contradicted where the mean of (course less heading) lies beyond three combined
// sigmas (the mean's and the filter's heading sigma) and `allowance_rad`: a vehicle's slip in a
// turn and a mounting a fraction of a degree off that the settings do not give. Epochs below
// `least_speed_m_s` say little of the heading, and those half a turn from it (a vehicle backing)
// are not its course. A heading once contradicted was off, and the filter took it into its
// positions and tilt (7 m off at a one-sigma of 0.1 m, the roll 1.1 deg off at 0.06 deg, while
// the course agreed again): the contradiction holds until a new heading (`restart`).
//
// A heading the receivers' velocity solutions aid (taken from the course) needs the course as
// much on a long straight: the velocity updates hold it only through the accelerations, and on
// a highway at 30 m/s the yaw drifted beyond three of its sigmas while the turns and braking
// that judge it were minutes apart (2.3 deg off at 0.3 deg). There the course judges it on
// straights alone (`restart_on_straights`): turning faster than `straight_turn_rate_rad_s` the
// receiver's latency against the filter's epoch and the antenna's motion about the IMU lean the
// course by more than the yaw's sigma. The vehicle runs along its forward axis there, so no
// allowance is left: a tenth of a degree let yaws out 0.25-0.45 deg off at sigmas of 0.08-0.10
// deg on 1-Hz highways, and the stands after them kept them. The velocity updates keep pulling
// the heading back: the contradiction holds while the latest judgement finds it (the filter
// aligns no new heading to end it), and a judgement within ends it. The straights pool
// `straight_span_s`: over 4 s of 1-Hz epochs the mean's own sigma matched the yaw's and hid the
// offsets the stands kept. A turn restarts the pool, as its accelerations move the yaw and its
// sigma. The pool is judged at the heading sigma the filter holds now, and every epoch up to the
// last one from before a correction that shrank it by a third leaves the pool (an epoch taken
// before the filter gave the course heading a sigma stands at the front of it and must not hold
// the ones behind it in the pool): judged at the smaller sigma those epochs called right a yaw
// the correction had mended (0.42 deg off at 0.17 deg, mended to 0.15 deg at 0.10 deg), or
// called a yaw the correction had brought within its sigma wrong (2.8 deg off at 0.54 deg,
// mended to 0.64 deg at 0.30 deg, the contradiction then held through minutes of turns);
// judged at the largest sigma the pool saw, a course heading's first wide sigma hid a yaw 3-4
// of its sigmas off for the pool's span (gross outputs on an IMU worse than its priors). A yaw
// over `straight_far_rad` off the course has not drifted there on a straight: an IMU turned in
// the vehicle or a course taken backing, which the accelerations judge (`HeadingCheck`).
namespace Navigation {

class CourseCheck {
  public:
    static constexpr double span_s = 4.0;
    static constexpr double least_speed_m_s = 3.0;
    static constexpr int least_epochs = 4;
    static constexpr double allowance_rad = 0.5 * 0.017453292519943295;
    static constexpr double straight_turn_rate_rad_s = 2.0 * 0.017453292519943295;
    static constexpr double straight_span_s = 12.0;
    static constexpr double corrected_sigma_ratio = 1.5;
    static constexpr double straight_far_rad = 10.0 * 0.017453292519943295;

    // One receiver velocity at the IMU (north, east, m/s) and its one-sigma noise per axis, the
    // filter's forward axis in the level frame (north, east), its heading sigma (rad) there and
    // its turn rate about down (rad/s).
    void add(double time_s, double velocity_north_m_s, double velocity_east_m_s,
             double sigma_m_s, double forward_north, double forward_east,
             double heading_sigma_rad, double turn_rate_rad_s);
    void restart() { *this = CourseCheck{}; }
    // A new heading that the velocity solutions aid: judged on straights alone, contradicted
    // while the latest judgement finds it so.
    void restart_on_straights() {
        *this = CourseCheck{};
        on_straights_ = true;
    }

    // Whether a judgement since the restart contradicted the heading (on straights: the latest).
    bool contradicted() const { return contradicted_; }
    // The latest judgement: the mean course less heading (rad) and its sigma.
    double course_less_heading_rad() const { return mean_rad_; }
    double sigma_rad() const { return sigma_rad_; }
    // The latest epoch's time where the span held enough epochs to judge (s); negative before.
    double judged_s() const { return judged_s_; }

  private:
    struct Epoch {
        double time_s = 0;
        double angle_rad = 0;  // course less heading
        double weight = 0;     // over the angle's variance
        double heading_sigma_rad = 0;
    };
    // Two receivers at 20 Hz over the straights' span.
    RingBuffer<Epoch, 512> window_;
    bool on_straights_ = false;
    bool contradicted_ = false;
    double mean_rad_ = 0;
    double sigma_rad_ = 0;
    double judged_s_ = -1.0;

    void drop_epochs_before_a_correction(double heading_sigma_rad);
    void judge();
};

}  // namespace Navigation
