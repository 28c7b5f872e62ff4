#pragma once
// The exact trajectory of a drive: the motion profile carried over the WGS-84 ellipsoid. The
// position is integrated from the closed-form velocity with fourth-order Runge-Kutta steps that
// never cross a profile piece boundary, which keeps it exact to far below a millimetre.

#include "tools/drivegen/earth_model.h"
#include "tools/drivegen/geometry.h"
#include "tools/drivegen/motion_profile.h"

namespace drivegen {

struct TrajectoryState {
  double t_s = 0.0;  // since the start of the drive
  MotionSample motion;
  Geodetic position;
  Vec3 position_ecef_m;
  Vec3 velocity_ned_m_s;
  Vec3 velocity_ecef_m_s;
  Vec3 velocity_rate_ned_m_s2;  // time derivative of the NED velocity components
  Mat3 body_to_ned;
  Mat3 ned_to_ecef;
  Vec3 angular_rate_nb_body_rad_s;  // body relative to the local NED frame
};

class Trajectory {
 public:
  explicit Trajectory(const Scenario& scenario);

  // Moves forward to t (seconds since the start); t must not lie before the current time.
  void advance_to(double t_s);
  const TrajectoryState& state() const { return state_; }
  const MotionProfile& profile() const { return profile_; }

 private:
  void rk4_step(double t1);
  void refresh_state();

  MotionProfile profile_;
  double t_s_ = 0.0;
  Geodetic position_;
  TrajectoryState state_;
};

// Body turn rate relative to inertial space, in body axes (what a gyro senses).
Vec3 angular_rate_ib_body(const TrajectoryState& s);
// Body turn rate relative to the Earth, in body axes.
Vec3 angular_rate_eb_body(const TrajectoryState& s);
// Specific force (what an accelerometer senses), in body axes.
Vec3 specific_force_body(const TrajectoryState& s);

}  // namespace drivegen
