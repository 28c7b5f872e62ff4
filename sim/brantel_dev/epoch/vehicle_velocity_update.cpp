// The vehicle-velocity factor: a velocity measured in a sensor frame's own axes.
#include "sim/brantel_dev/epoch/aiding_factor.h"
#include "sim/brantel_dev/epoch/aiding_models.h"
#include "sim/brantel_dev/filter/nav_state_operations.h"
#include "sim/navigation/attitude.h"

namespace brantel_dev {

namespace {

// Picks the overflow flag of this input out of epoch_input_overflow for the summary entry.
constexpr std::uint16_t vehicle_velocity_ring_bit = 0x002;

}  // namespace

void BrantelNavFilter::vehicle_velocity_update(const QueuedVector& queued, bool enable) {
    const auto& sample = queued.sample;
    AidingSummaryEntry entry =
        make_summary_entry(clock_fit, epoch_solution_history, sample.time, sample.source_id,
                           sample.kind, (epoch_input_overflow & vehicle_velocity_ring_bit) != 0);
    if (enable && variable_exists(VariableType::Velocity) && sample.value.valid &&
        epoch.strapdown.velocity.valid) {
        entry.indicator |= indicator::enabled;
        const std::int64_t t = sample.time.ns;
        // The state is taken at the time of the sample, not of the epoch, so that the prediction
        // and the measurement describe the same instant. The columns below still refer to the
        // variables of the epoch, and the model bridges the gap with dts and mean_t.
        const AttitudeEstimate a_t = attitude_at_time(t);
        const VectorEstimate3 v_t = velocity_at_time(t);
        const VectorEstimate3 w_t = angular_rate_at_time(t);
        if (!a_t.valid || !v_t.valid || !w_t.valid) return;
        const EpochTerms terms = epoch_terms(epoch, epoch_interval_ns);
        const double dts = seconds_between_ns(epoch.strapdown.time.ns, t);
        const aiding::SampleFrame frame = aiding::sample_frame(*this, sample.source_id);
        // The element-wise mean of the epoch's rotation and the sample's stands for the attitude
        // between the two times. It is close to a rotation only while the turn between them is
        // small.
        const Matrix3 mean_t = Navigation::matrix_scale(
            matrix_add(Navigation::quaternion_to_dcm(epoch.strapdown.attitude.value),
                       Navigation::quaternion_to_dcm(a_t.value)),
            0.5);
        const VehicleVelocityModel model =
            vehicle_velocity_model(v_t.value, w_t.value, a_t.value, frame.rotation,
                                   frame.configured_lever_arm, mean_t, dts);
        // Room for five blocks of three columns: velocity, attitude, gyro bias, accelerometer bias
        // and frame rotation. A further block needs a larger size.
        aiding::Batch3<15> batch;
        const Vector3 r = sample.value.value - model.predicted;
        batch.residual = {r[0], r[1], r[2]};
        aiding::append_block(batch, model.velocity, VariableType::Velocity, 0, terms.time_ns, 3,
                             true);
        aiding::append_attitude(*this, batch, model.attitude, terms.time_ns);
        aiding::append_present(*this, batch, model.gyro_bias, VariableType::GyroBias, 0,
                               terms.time_ns);
        aiding::append_present(*this, batch, model.accel_bias, VariableType::AccelBias, 0,
                               terms.time_ns);
        // The frame index follows the layout used by the process factors: source 2 maps to indices
        // 3 to 5. The check keeps other source ids from producing indices outside that layout. The
        // lever arm is the configured one, and no frame offset column is added.
        if (is_aiding_frame(sample.source_id)) {
            aiding::append_present(*this, batch, model.frame_rotation, VariableType::FrameRotation,
                                   3 * (sample.source_id - 1), terms.time_ns);
        }
        aiding::whiten_and_add(*this, batch, in_use.vehicle_velocity_robust, sample.value.sigma,
                               entry);
    }
    aiding_summary.collecting().push_back(entry);
}

}  // namespace brantel_dev
