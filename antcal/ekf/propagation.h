#pragma once
// The calibration EKF's IMU-rate side: one minor cycle's prepared increments, the ECEF
// strapdown step, the antennas' position and velocity, the body integrals the epoch uses, a
// minor cycle interpolated inside a step, and the earth model. The filter works in ECEF with
// normal gravity alone: Earth rotation is not modelled.

#include "antcal/ekf/records.h"

namespace AntCal {

inline constexpr double g_to_m_s2 = 9.80665;
inline constexpr double wgs84_a_m = 6378137.0;
inline constexpr double wgs84_b_m = 6356752.3142;
// The two squared eccentricities differ in the last digit on purpose: the geodetic conversion
// and the refresh test use the first, normal gravity the second.
inline constexpr double wgs84_e2 = 0.00669437999014;
inline constexpr double wgs84_e2_gravity = 0.00669437999013;
inline constexpr double wgs84_ep2 = 0.00673949674228;

// Whether a minor cycle can be propagated: its interval is positive and finite.
bool minor_cycle_interval_usable(const AntCalSampleTime& t);

// Fills the prepared increments from the raw ones and the inherited state. A cycle whose
// interval is not usable gets all-zero prepared increments and false: its rate would be
// infinite or meaningless.
bool minor_cycle_prepare(AntCalSampleMinorCycle& cycle, const AntCalSampleTime& time);

// Carries the cycle's p, v and R over its step with the earth model's gravity. False, and the
// state left as inherited, when the interval is not usable.
bool minor_cycle_propagate(AntCalSampleMinorCycle& cycle, const AntCalSampleTime& time,
                           const AntCalEarthModel& earth);

// Antenna k: position p + R^T a_k, velocity v + R^T (omega x a_k).
void antenna_state_update(AntCalState& state, const double omega[3]);

// The minor cycle at fraction f of slot s's step, from s and the slot before it (s_prev): the
// increments of s scaled by f, its rate, p, v, R and the body integrals blended between the two.
void minor_cycle_interpolate(AntCalSampleMinorCycle& out, AntCalSampleTime& out_time,
                             const AntCalSampleMinorCycle& s_prev, const AntCalSampleMinorCycle& s,
                             const AntCalSampleTime& s_time, double f);

// Normal gravity at geodetic latitude phi (rad), m/s^2.
double normal_gravity(double latitude_rad);

// Refreshes the earth model when the point on the ellipsoid below p lies at least
// sqrt(refresh_dist2) from the stored reference point; true when it refreshed.
bool earth_model_update(AntCalEarthModel& earth, double refresh_dist2, const double p[3]);

// Latitude and longitude in degrees, ellipsoid height in metres (closed form).
void ecef_to_llh(const double p[3], double llh[3]);

}  // namespace AntCal
