// The calibration takes the IMU's axes as the vehicle's: x forward, y right, z down. An IMU
// turned in the vehicle (yawed a quarter turn, or facing backwards) gives arms in axes the
// vehicle does not have, and the estimate can settle on them with small sigmas: facing
// backwards, metres off. The drive shows the turn (imu_turn.h); beyond a few degrees the run
// ends without a result that names it.

#include <cmath>
#include <cstdio>
#include <limits>

#include "antcal/calibration/calibration_run.h"
#include "antcal/ekf/propagation.h"

namespace AntCal {

void AntCalRun::note_vehicle_motion(std::uint64_t slot) {
    const AntCalSampleTime& t = buffer.minor.times.data[slot];
    if (!minor_cycle_interval_usable(t)) return;
    const double* raw = buffer.minor.samples[slot].increments.delta_velocity;
    const double dv[3] = {g_to_m_s2 * raw[0], g_to_m_s2 * raw[1], g_to_m_s2 * raw[2]};
    imu_turn.add_imu(dv, t.time);
}

void AntCalRun::note_receiver_motion() {
    double time = 0.0, north = 0.0, east = 0.0;
    int used = 0;
    const std::uint64_t slots[2] = {ekf.gnss1_epoch_index, ekf.gnss2_epoch_index};
    for (int k = 0; k < 2; ++k) {
        if (!(k == 0 ? engine.gnss1_used : engine.gnss2_used)) continue;
        const AntCalSampleRing<AntCalSampleGNSS>& ring = buffer.gnss(k);
        time += ring.times.data[slots[k]].time;
        north += ring.samples[slots[k]].vel_ned[0];
        east += ring.samples[slots[k]].vel_ned[1];
        ++used;
    }
    if (used > 0) imu_turn.add_receivers(time / used, north / used, east / used);
}

namespace {

// The IMU axis, with its sign, that a direction given in the IMU's axes lies nearest.
const char* nearest_axis(const double direction[3]) {
    static const char* const names[3][2] = {{"x", "-x"}, {"y", "-y"}, {"z", "-z"}};
    int axis = 0;
    for (int i = 1; i < 3; ++i)
        if (std::abs(direction[i]) > std::abs(direction[axis])) axis = i;
    return names[axis][direction[axis] < 0.0 ? 1 : 0];
}

}  // namespace

bool AntCalRun::imu_axes_not_vehicle() {
    const std::optional<double> turn = imu_turn.turn_deg();
    const double pitch = imu_turn.pitch_deg();
    const bool x_axis_level = std::abs(pitch) <= kMostPitchOfALevelXAxisDeg;
    // A turn within the limit is no fault, but it turns the arms: the caller says by how much.
    record::store(record.imu_turn,
                  turn && x_axis_level ? *turn : std::numeric_limits<double>::quiet_NaN());
    if (!turn || std::abs(*turn) <= kMountingTurnLimitDeg) return false;
    char text[256];
    if (!x_axis_level) {
        // The x axis stands nearer the vertical than the level: the turn found is that of the
        // axis the levelling laid horizontal in its place, which names nothing a user mounted.
        double forward[3];
        imu_turn.forward_in_imu_axes(*turn, forward);
        std::snprintf(text, sizeof text,
                      "CALIBRATION ERROR: IMU turned in the vehicle (x axis pitched %.0f deg, "
                      "straight driving along its %s axis), no valid result.",
                      std::round(pitch), nearest_axis(forward));
        failure_text = text;
        return true;
    }
    // Whole degrees in (-180, 180]: an IMU facing backwards reads 180 whichever side it leans.
    double degrees = std::round(*turn);
    if (degrees <= -180.0) degrees += 360.0;
    std::snprintf(text, sizeof text,
                  "CALIBRATION ERROR: IMU turned in the vehicle (straight driving %.0f deg off "
                  "its x axis), no valid result.",
                  degrees);
    failure_text = text;
    return true;
}

}  // namespace AntCal
