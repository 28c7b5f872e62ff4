/*
 * Compares an odometer speed with the forward velocity that the navigation state predicts at the
 * wheel, and adds one row for the difference. The state is taken at the record's time, and
 * vehicle_axes supplies the forward direction for the current misalignment totals.
 */
#include "sim/sarnex/ekf/speed_model.h"

#include "sim/sarnex/ekf/vehicle_axes.h"
#include "sim/sarnex/kernels/geometry/vector_geometry.h"
#include "sim/sarnex/navigator/history_ring.h"
#include "sim/sarnex/navigator/matrix3.h"

namespace sarnex {
namespace {

constexpr double kStandstill_mps = 0.01;

using m3::dot;

}  // namespace

void speed_update(ModelContext& context, SpeedRecord& record, double misalignment_1,
                  double misalignment_2, double scale_error,
                  const std::array<double, 3>& odometer_lever_arm) {
    if (!admit_measurement(context, record.status, record.valid != 0, record.time, 1)) {
        return;
    }
    // Applied once admitted; at a standstill the forward axis says nothing about the attitude,
    // and no row follows.
    record.status |= MEAS_APPLIED;
    const NavigationStateAtTime nav = state_at_time(context.history, record.time);
    if (norm3(nav.velocity) < kStandstill_mps) {
        return;
    }
    const m3::Mat& a = nav.attitude;
    const m3::Vec& v = nav.velocity;
    const m3::Vec& w = nav.angular_rate;
    const VehicleAxes axes = vehicle_axes(misalignment_1, misalignment_2, a);
    const m3::Vec forward{axes.ecef_to_vehicle[0], axes.ecef_to_vehicle[3],
                          axes.ecef_to_vehicle[6]};
    // The lever arm is in body axes, so the rate is brought there before the cross product.
    const m3::Vec body_rate = m3::mul_transposed(a, w);
    const double s = record.speed_mps;
    // With a scale error of 0.01, a reading of 10 m/s becomes 10.1; against a predicted 10.0 the
    // residual is 0.1, which a sigma of 0.05 keeps within the gate of 0.15.
    const double z =
        (1.0 + scale_error) * s - (dot(forward, v) + m3::cross(body_rate, odometer_lever_arm)[0]);

    const m3::Vec arm_across = m3::mul(a, m3::cross({1.0, 0.0, 0.0}, odometer_lever_arm));
    const m3::Vec attitude = m3::sub(m3::cross(forward, v), m3::cross(arm_across, w));
    const m3::Vec body_velocity = m3::mul_transposed(a, v);
    PerState h{};
    for (std::size_t i = 0; i < 3; ++i) {
        h[static_cast<std::size_t>(ES_ATTITUDE - 1) + i] = attitude[i];
        h[static_cast<std::size_t>(ES_VELOCITY - 1) + i] = forward[i];
    }
    h[ES_MISALIGNMENT - 1] = body_velocity[2];
    // The index without the -1 is the second misalignment state.
    h[ES_MISALIGNMENT] = -body_velocity[1];
    h[ES_SPEED_SCALE - 1] = -s;
    if (append_row(context, h, z, record.sigma, record.time - context.now, 3.0)) {
        record.status |= MEAS_OVER_GATE;
    }
    // The measured speed is lost here, so the same record must not be passed in again as a
    // measurement.
    record.speed_mps = z;
}

}  // namespace sarnex
