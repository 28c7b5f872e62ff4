// GNSS velocity factors: a north-east-down sample and an ECEF sample of the antenna velocity.
#include "sim/brantel_dev/epoch/aiding_factor.h"
#include "sim/brantel_dev/epoch/aiding_models.h"
#include "sim/brantel_dev/filter/nav_state_operations.h"
#include "sim/navigation/attitude.h"

namespace brantel_dev {

namespace {

// Turns queued antenna-velocity samples into three-row factors for the estimator. Both update
// methods build a summary entry, check that a velocity variable and a valid strapdown velocity
// exist, and hand over to add_velocity_factor with the rotation from local axes to the
// measurement's axes. That function predicts the antenna velocity at the sample time, feeds the
// residual to the agreement, Earth-rate and heading trackers, and then adds the factor unless a
// realignment is pending. The entry is pushed last, so a sample whose states at its own time are
// not valid leaves no entry.
constexpr std::uint16_t velocity_ring_bit = 0x008;
constexpr std::uint16_t velocity2_ring_bit = 0x020;

}  // namespace

namespace aiding {

// The velocity factor in the local frame, its rows rotated by `rows` (identity or local→ECEF).
void add_velocity_factor(BrantelNavFilter& f, const Sampled<VectorEstimate3>& sample,
                         const Vector3& measured, const Matrix3& rows, AidingSummaryEntry& entry,
                         bool& stopped) {
    const std::int64_t t = sample.time.ns;
    const AttitudeEstimate a_t = f.attitude_at_time(t);
    const VectorEstimate3 v_t = f.velocity_at_time(t);
    const VectorEstimate3 w_t = f.angular_rate_at_time(t);
    // Without attitude, velocity and angular rate at the sample time there is no prediction. The
    // flag makes the caller return before it pushes the summary entry, so the sample leaves
    // neither residual nor factor.
    if (!a_t.valid || !v_t.valid || !w_t.valid) {
        stopped = true;
        return;
    }
    const EpochTerms terms = epoch_terms(f.epoch, f.epoch_interval_ns);
    const double dts = seconds_between_ns(f.epoch.strapdown.time.ns, t);
    const SampleFrame frame = sample_frame(f, sample.source_id);
    // Element-wise mean of the attitude matrices at the strapdown time and at the sample time.
    // Unless the two attitudes agree, the result is not exactly a rotation, so it must not be
    // inverted by transposing it.
    const Matrix3 mean_t = Navigation::matrix_scale(
        matrix_add(Navigation::quaternion_to_dcm(f.epoch.strapdown.attitude.value),
                   Navigation::quaternion_to_dcm(a_t.value)),
        0.5);
    const VelocityModel model = gnss_velocity_model(
        v_t.value, w_t.value, a_t.value, frame.lever_arm, terms.specific_force, mean_t, dts);
    using Navigation::matrix_multiply;
    Batch3<15> batch;
    // The model works on local axes. The same rows multiply the prediction here and each block of
    // columns below, which keeps residual and columns on the axes of the measurement; a block
    // appended without them would be wrong for ECEF samples.
    const Vector3 r = measured - rows * model.predicted;
    batch.residual = {r[0], r[1], r[2]};
    append_block(batch, matrix_multiply(rows, model.velocity), VariableType::Velocity, 0,
                 terms.time_ns, 3, true);
    append_attitude(f, batch, matrix_multiply(rows, model.attitude), terms.time_ns);
    append_present(f, batch, matrix_multiply(rows, model.gyro_bias), VariableType::GyroBias, 0,
                   terms.time_ns);
    append_present(f, batch, matrix_multiply(rows, model.accel_bias), VariableType::AccelBias, 0,
                   terms.time_ns);
    // Source ids of aiding frames start at 1 and each frame owns three offset columns, so frame 2
    // begins at index 3.
    if (is_aiding_frame(sample.source_id)) {
        append_present(f, batch, matrix_multiply(rows, model.offset), VariableType::FrameOffset,
                       3 * (sample.source_id - 1), terms.time_ns);
    }
    // The residual on the local axes, the sample's sigmas as one figure for each.
    const Vector3 local_r = Navigation::transpose(rows) * r;
    const Vector3 sample_sigma = Navigation::rms_on_each_axis(sample.value.sigma);
    // The trackers receive the residual whether or not the factor is added below, so they keep
    // following the receiver while a realignment is pending.
    f.receiver_agreement.velocity.add(t * 1e-9, local_r, sample_sigma, v_t.sigma);
    f.uncovered_earth_rate.velocity_residual(
        static_cast<double>(t) * 1e-9,
        Navigation::agreement_residual(local_r, sample_sigma, v_t.sigma));
    f.uncovered_earth_rate.down_velocity_residual(static_cast<double>(t) * 1e-9, local_r[2]);
    if (f.receiver_agreement.heading_from_course) {
        // The IMU's velocity, which its specific force integrates: in a steady turn the
        // antenna's part turns with the vehicle and leans the receiver's velocity change by the
        // lever arm over the turn's radius.
        f.receiver_agreement.heading.add_velocity(
            sample.source_id, static_cast<double>(t) * 1e-9,
            Navigation::transpose(rows) * measured - model.lever_arm_velocity,
            Navigation::rms_on_each_axis(sample.value.sigma)[0]);
    }
    // Until the new alignment after a far loss the velocity carries the loss's drift as well.
    if (!f.realign_after_loss_pending)
        whiten_and_add(f, batch, f.in_use.velocity_robust, sample.value.sigma, entry);
}

}  // namespace aiding

void BrantelNavFilter::gnss_velocity_ned_update(const QueuedVector& queued, bool enable) {
    const auto& sample = queued.sample;
    AidingSummaryEntry entry =
        make_summary_entry(clock_fit, epoch_solution_history, sample.time, sample.source_id,
                           sample.kind, (epoch_input_overflow & velocity_ring_bit) != 0);
    if (enable && variable_exists(VariableType::Velocity) && sample.value.valid &&
        epoch.strapdown.velocity.valid) {
        entry.indicator |= indicator::enabled;
        // The inverse of the NED frame's rotation brings the measurement onto the local axes,
        // which is why the identity can serve as rows in the call below.
        const Vector3 measured = epoch.ned_frame.rotation.rotate_by_conjugate(sample.value.value);
        bool stopped = false;
        aiding::add_velocity_factor(*this, sample, measured, Matrix3::identity(), entry, stopped);
        if (stopped) return;
    }
    aiding_summary.collecting().push_back(entry);
}

void BrantelNavFilter::gnss_velocity_ecef_update(const QueuedVector& queued, bool enable) {
    const auto& sample = queued.sample;
    AidingSummaryEntry entry =
        make_summary_entry(clock_fit, epoch_solution_history, sample.time, sample.source_id,
                           sample.kind, (epoch_input_overflow & velocity2_ring_bit) != 0);
    // Unlike the north-east-down sample, this one also needs a tracked local frame: its rotation
    // to ECEF is the only link between the measured axes and the filter's. A sample refused here
    // still gets its summary entry, without the enabled mark.
    if (enable && variable_exists(VariableType::Velocity) && sample.value.valid &&
        epoch.strapdown.velocity.valid && epoch.local_frame.tracked) {
        entry.indicator |= indicator::enabled;
        bool stopped = false;
        aiding::add_velocity_factor(*this, sample, sample.value.value,
                                    Navigation::quaternion_to_dcm(epoch.local_frame.rotation),
                                    entry, stopped);
        if (stopped) return;
    }
    aiding_summary.collecting().push_back(entry);
}

}  // namespace brantel_dev
