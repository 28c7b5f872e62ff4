#pragma once
// What the two GNSS receivers report at each 5-Hz epoch: the position and velocity of their own
// antenna, their clock, and no fix during an outage. The solution carries the antenna's true
// geometry so that raw observations can later be formed from the same epoch.

#include <cstdint>

#include "tools/drivegen/earth_model.h"
#include "tools/drivegen/geometry.h"
#include "tools/drivegen/normal_random.h"
#include "tools/drivegen/scenario.h"
#include "tools/drivegen/trajectory.h"

namespace drivegen {

struct GnssSolution {
    int receiver = 1;  // 1 or 2
    std::uint16_t gps_week = 0;
    std::int64_t time_of_week_ms = 0;
    bool fix = false;
    int satellites = 0;
    // Reported solution (with noise); meaningful only with a fix.
    Geodetic position;
    Vec3 position_ecef_m;
    Vec3 velocity_ned_m_s;
    Vec3 velocity_ecef_m_s;
    double horizontal_accuracy_m = 0.0;
    double vertical_accuracy_m = 0.0;
    double speed_accuracy_m_s = 0.0;
    double clock_bias_s = 0.0;
    double clock_drift_s_s = 0.0;
    // The antenna's exact position and velocity, whatever the fix.
    Vec3 true_antenna_ecef_m;
    Vec3 true_antenna_velocity_ecef_m_s;
};

// The receiver's clock bias as its measurement times carry it: folded into ±0.5 ms, receivers
// steering their clocks in whole milliseconds.
double folded_clock_bias_s(double bias_s);

// Exact antenna position and Earth-relative velocity in ECEF for a body-frame lever arm.
Vec3 antenna_position_ecef(const TrajectoryState& s, const Vec3& lever_arm_m);
Vec3 antenna_velocity_ecef(const TrajectoryState& s, const Vec3& lever_arm_m);

class GnssModel {
  public:
    GnssModel(const GnssSettings& settings, std::uint64_t seed)
        : settings_(settings), noise_(seed) {}

    // Whether the receiver (0 or 1) has no fix at t_s for an outage.
    bool in_outage(double t_s, int receiver_index) const;
    // The most satellites a receiver tracks at time t_s; no_tracking_limit outside every limit.
    static constexpr int no_tracking_limit = -1;
    int tracking_limit(double t_s) const;
    // The displacement of the reported positions at the epoch of time t_s (zero for most).
    Vec3 jump_at(double t_s) const;
    // receiver_index 0 or 1 selects the antenna; the result names receiver 1 or 2.
    GnssSolution solve(int receiver_index, const TrajectoryState& s, std::uint16_t gps_week,
                       std::int64_t time_of_week_ms);

  private:
    GnssSettings settings_;
    NormalRandom noise_;
};

}  // namespace drivegen
