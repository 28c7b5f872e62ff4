/*
 * Adds rows that follow from an assumed state of motion instead of a sensor reading. Each update
 * confirms room for all its rows before adding the first, so a constraint never enters the stack
 * in part. All but the vertical gyro update evaluate the navigation state at the epoch itself and
 * therefore pass a time offset of zero. The gate is passed as zero and its result ignored, since
 * there is no status byte to mark.
 */
#include "sim/sarnex/ekf/pseudo_measurements.h"

#include <cmath>

#include "sim/sarnex/ekf/time_update.h"
#include "sim/sarnex/ekf/vehicle_axes.h"
#include "sim/sarnex/kernels/geometry/vector_geometry.h"
#include "sim/sarnex/navigator/history_ring.h"
#include "sim/sarnex/navigator/matrix3.h"

namespace sarnex {
namespace {

constexpr double kZeroVelocitySigma_mps = 0.1;
constexpr double kWheeledMinimumSpeed_mps = 0.5;
constexpr double kVerticalGyroNoise = 0.08;  // m/s per √s of the interval

using m3::dot;

std::size_t column(int state, std::size_t offset) {
    return static_cast<std::size_t>(state - 1) + offset;
}

// Row r (0-based) of a column-major 3×3 matrix.
m3::Vec row_of(const m3::Mat& m, std::size_t r) { return {m[r], m[3 + r], m[6 + r]}; }

}  // namespace

// One valid receiver below the threshold is enough: when receiver 1 is valid but too fast,
// receiver 2 is still tested. With neither valid the answer is false.
bool zero_velocity_test(const GnssVelocityRecord& receiver_1, const GnssVelocityRecord& receiver_2,
                        double threshold_mps) {
    if (receiver_1.valid != 0 && threshold_mps > norm3(receiver_1.value)) {
        return true;
    }
    return receiver_2.valid != 0 && threshold_mps > norm3(receiver_2.value);
}

void zero_velocity_update(ModelContext& context) {
    if (!has_room(context.stack, 3)) {
        return;
    }
    const NavigationStateAtTime nav = state_at_time(context.history, context.now);
    for (std::size_t k = 0; k < 3; ++k) {
        PerState h{};
        h[column(ES_VELOCITY, k)] = 1.0;
        append_row(context, h, -nav.velocity[k], kZeroVelocitySigma_mps, 0.0, 0.0);
    }
}

// The threshold serves twice, as the limit on the rate and as the sigma of the rows, so raising it
// admits more motion and weakens the rows at the same time.
void angular_rate_zupt_update(ModelContext& context, double threshold_radps) {
    if (!has_room(context.stack, 3)) {
        return;
    }
    const NavigationStateAtTime nav = state_at_time(context.history, context.now);
    const m3::Vec& w = nav.angular_rate;
    if (norm3(w) > threshold_radps) {
        return;
    }
    for (std::size_t k = 0; k < 3; ++k) {
        PerState h{};
        const m3::Vec a_row = row_of(nav.attitude, k);
        for (std::size_t c = 0; c < 3; ++c) {
            // The bias is in body axes and the rate in ECEF axes, so the attitude row carries the
            // bias over.
            h[column(ES_GYRO_BIAS, c)] = -a_row[c];
        }
        append_row(context, h, -w[k], threshold_radps, 0.0, 0.0);
    }
}

void wheeled_vehicle_constraint_update(ModelContext& context, double misalignment_1,
                                       double misalignment_2,
                                       const std::array<double, 3>& reference_point) {
    if (!has_room(context.stack, 2)) {
        return;
    }
    const NavigationStateAtTime nav = state_at_time(context.history, context.now);
    const m3::Vec& v = nav.velocity;
    // At low speed the direction of travel is poorly defined, so no row is added.
    if (norm3(v) < kWheeledMinimumSpeed_mps) {
        return;
    }
    const m3::Mat& a = nav.attitude;
    const m3::Vec& w = nav.mean_angular_rate;
    const VehicleAxes axes = vehicle_axes(misalignment_1, misalignment_2, a);
    const m3::Mat& vehicle = axes.ecef_to_vehicle;
    const m3::Vec body_rate = m3::mul_transposed(a, w);
    const m3::Vec arm_velocity = m3::cross(body_rate, reference_point);
    const m3::Vec vehicle_velocity = m3::mul(vehicle, v);
    const m3::Vec body_velocity = m3::mul_transposed(a, v);
    // The device carries the arm's rate term in the velocity columns; it is part of its filter.
    const m3::Mat g = m3::mul(m3::mul(m3::skew(reference_point), m3::transpose(a)), m3::skew(w));
    const m3::Mat attitude = m3::mul(vehicle, m3::skew(v));
    // The noise grows with the turn rate, which loosens the constraint in curves: 0.1 m/s when
    // driving straight, 0.4 m/s at 0.2 rad/s.
    const double sigma = 1.5 * norm3(w) + 0.1;
    // Row 0 of the vehicle matrix is the forward axis, which stays free; rows 1 and 2 are
    // constrained.
    for (std::size_t k = 1; k <= 2; ++k) {
        PerState h{};
        const m3::Vec velocity_row = m3::add(row_of(vehicle, k), row_of(g, k));
        const m3::Vec attitude_row = row_of(attitude, k);
        for (std::size_t c = 0; c < 3; ++c) {
            h[column(ES_VELOCITY, c)] = velocity_row[c];
            h[column(ES_ATTITUDE, c)] = attitude_row[c];
        }
        // A misalignment turns part of the forward speed into the other two axes, so at 10 m/s an
        // error of 0.01 rad shows as 0.1 m/s. The lateral row sees the second angle and the
        // vertical row the first.
        if (k == 1) {
            h[column(ES_MISALIGNMENT, 1)] = body_velocity[0];
        } else {
            h[column(ES_MISALIGNMENT, 0)] = -body_velocity[0];
        }
        append_row(context, h, arm_velocity[k] - vehicle_velocity[k], sigma, 0.0, 0.0);
    }
}

void vertical_gyro_update(ModelContext& context, double previous_epoch_time,
                          const LocalFrameRecord& frame) {
    if (!has_room(context.stack, 2)) {
        return;
    }
    const MeanAttitude mean =
        mean_attitude_between(previous_epoch_time, context.now, context.history, MeanAttitude{});
    // The other mean values are usable only with a positive span; the negated test also turns away
    // NaN.
    if (!(mean.span > 0.0)) {
        return;
    }
    const m3::Vec& dv = mean.velocity_difference;
    // Removing gravity over the span leaves the velocity change due to specific force, which is
    // what an attitude error would tilt.
    const m3::Vec specific_force = m3::sub(dv, m3::scale(mean.span, frame.gravity_ecef_mps2));
    const m3::Mat& l = frame.ecef_to_ned;
    // The noise grows with the square root of the span, so 0.25 s gives 0.04 m/s.
    const double sigma = kVerticalGyroNoise * std::sqrt(mean.span);
    // The rows describe the middle of the interval, so they are referred from there to the epoch.
    const double dt = mean.mid_time - context.now;
    for (std::size_t axis = 0; axis < 2; ++axis) {  // north, then east
        const m3::Vec u = row_of(l, axis);
        const m3::Vec attitude = m3::cross(specific_force, u);
        const m3::Vec accel_bias = m3::mul_transposed(mean.attitude_sum, u);
        PerState h{};
        for (std::size_t c = 0; c < 3; ++c) {
            h[column(ES_ATTITUDE, c)] = attitude[c];
            h[column(ES_ACCEL_BIAS, c)] = -accel_bias[c];
        }
        append_row(context, h, -dot(u, dv), sigma, dt, 0.0);
    }
}

}  // namespace sarnex
