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
namespace Navigation {

class CourseCheck {
  public:
    static constexpr double span_s = 4.0;
    static constexpr double least_speed_m_s = 3.0;
    static constexpr int least_epochs = 4;
    static constexpr double allowance_rad = 0.5 * 0.017453292519943295;

    // One receiver velocity at the IMU (north, east, m/s) and its one-sigma noise per axis, the
    // filter's forward axis in the level frame (north, east) and its heading sigma (rad) there.
    void add(double time_s, double velocity_north_m_s, double velocity_east_m_s,
             double sigma_m_s, double forward_north, double forward_east,
             double heading_sigma_rad);
    void restart() { *this = CourseCheck{}; }

    // Whether a judgement since the restart contradicted the heading.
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
    };
    // Two receivers at 20 Hz over the span.
    RingBuffer<Epoch, 512> window_;
    bool contradicted_ = false;
    double mean_rad_ = 0;
    double sigma_rad_ = 0;
    double judged_s_ = -1.0;

    void judge(double heading_sigma_rad);
};

}  // namespace Navigation
