#pragma once
// IMU increments as a device with full coning and sculling compensation reports them, from the
// exact trajectory, and the sensor errors laid over them.
//
// Delta-theta is the rotation vector of the body's turn relative to inertial space over the
// interval. Delta-velocity is the integral of specific force over the interval expressed in the
// body axes at the start of the interval. Both come from the exact inertial attitude and
// velocity at the interval ends (gravitation integrated with Simpson's rule over the interval),
// so they hold every coning and sculling effect of the motion.

#include "tools/drivegen/geometry.h"
#include "tools/drivegen/normal_random.h"
#include "tools/drivegen/scenario.h"
#include "tools/drivegen/trajectory.h"

namespace drivegen {

struct ImuIncrement {
  Vec3 delta_theta_rad;
  Vec3 delta_velocity_m_s;
};

// The inertial view of one trajectory instant. The inertial frame coincides with ECEF at the
// start of the drive.
struct InertialSnapshot {
  Quat body_to_inertial;
  Vec3 velocity_inertial_m_s;
  Vec3 gravitation_inertial_m_s2;
};

InertialSnapshot inertial_snapshot(const TrajectoryState& s);

ImuIncrement exact_increment(const InertialSnapshot& start, const InertialSnapshot& middle,
                             const InertialSnapshot& end, double interval_s);

struct ImuMeasurement {
  ImuIncrement increment;
  Vec3 angular_rate_rad_s;    // instantaneous, at the end of the interval
  Vec3 specific_force_m_s2;   // instantaneous, at the end of the interval
};

class ImuErrorModel {
 public:
  ImuErrorModel(const ImuErrors& errors, std::uint64_t seed) : errors_(errors), noise_(seed) {}

  // One noise draw per axis serves both the increment and the instantaneous value, so that the
  // two stay consistent.
  ImuMeasurement measure(const ImuIncrement& exact, const Vec3& angular_rate_rad_s,
                         const Vec3& specific_force_m_s2, double interval_s);

 private:
  ImuErrors errors_;
  NormalRandom noise_;
};

}  // namespace drivegen
