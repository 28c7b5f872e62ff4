// The external-heading factor: a heading sample constrains the yaw error.
#include <numbers>

#include "sim/brantel_dev/epoch/aiding_factor.h"
#include "sim/brantel_dev/filter/nav_state_operations.h"
#include "sim/navigation/attitude.h"

namespace brantel_dev {

namespace aiding {

// Constrains the yaw error with an external heading sample. mean_rotation_at averages the attitude
// matrices at the strapdown time and at a sample time element by element, and
// external_heading_update takes the third row of that mean for its gyro-bias columns. The residual
// is the measured heading less the frame's yaw and the filter's heading at the sample time. Yaw
// must exist for a factor to be built, while gyro bias and frame rotation join only where they are
// present. A sample that is not used still gets its summary entry.
Matrix3 mean_rotation_at(const BrantelNavFilter& f, const Quaternion& attitude_t) {
    return Navigation::matrix_scale(
        matrix_add(Navigation::quaternion_to_dcm(f.epoch.strapdown.attitude.value),
                   Navigation::quaternion_to_dcm(attitude_t)),
        0.5);
}

}  // namespace aiding

namespace {

constexpr std::uint16_t heading_ring_bit = 0x001;

}  // namespace

void BrantelNavFilter::external_heading_update(const QueuedHeading& queued, bool enable) {
    const auto& sample = queued.sample;
    AidingSummaryEntry entry = make_summary_entry(
        clock_fit, epoch_solution_history, sample.time, sample.source_id, sample.kind,
        (epoch_input_overflow & heading_ring_bit) != 0, SummaryRules::no_source_check);
    if (enable && variable_exists(VariableType::Yaw) && sample.value.valid &&
        epoch.strapdown.heading_valid()) {
        entry.indicator |= indicator::enabled;
        const std::int64_t t = sample.time.ns;
        const Navigation::Heading h_t = heading_at_time(t);
        const AttitudeEstimate a_t = attitude_at_time(t);
        const aiding::SampleFrame frame = aiding::sample_frame(*this, sample.source_id);
        const double frame_yaw = Navigation::quaternion_to_euler(frame.rotation)[2];
        // Wrapped once, as the device does: a residual off by more than a turn stays off.
        double r = sample.value.heading - frame_yaw - h_t.heading;
        // Headings on either side of the half-turn differ by almost a full turn: 3.1 measured
        // against -3.1 predicted gives 6.2, which becomes about -0.083.
        if (r > std::numbers::pi) {
            r -= 2 * std::numbers::pi;
        } else if (r < -std::numbers::pi) {
            r += 2 * std::numbers::pi;
        }
        const double dts = seconds_between_ns(epoch.strapdown.time.ns, t);
        const Matrix3 mean_t = aiding::mean_rotation_at(*this, a_t.value);
        const std::int64_t t0 = epoch.step_time_ns;
        // Yaw, three gyro-bias columns and the frame's third rotation axis.
        Navigation::TimedFactorBatch<1, 5> batch;
        batch.residual[0] = r;
        batch.append(epoch_key(VariableType::Yaw, 0, t0), {1.0}, true);
        if (variable_exists(VariableType::GyroBias)) {
            // A gyro bias reaches the yaw only over the time between sample and epoch, and through
            // the vertical row of the mean rotation. With dts at 0.05 and a level device, the
            // third column is -0.05 and the other two are 0.
            for (int k = 0; k < 3; ++k)
                batch.append(epoch_key(VariableType::GyroBias, k, t0), {-dts * mean_t(2, k)});
        }
        if (is_aiding_frame(sample.source_id)) {
            // Of the frame's three rotation variables only the one about its third axis is used,
            // index 5 for frame 2. It may not exist, for instance when the frame is not tracked,
            // so the estimator is asked first.
            const auto key =
                epoch_key(VariableType::FrameRotation, 3 * (sample.source_id - 1) + 2, t0);
            if (estimator.has_variable(key)) batch.append(key, {1.0});
        }
        batch.outlier_threshold = in_use.heading_robust.a;
        batch.outlier_threshold_2 = in_use.heading_robust.b;
        batch.deweight_power = in_use.heading_robust.power;
        aiding::whiten_and_add_row(*this, batch, sample.value.sigma, entry);
    }
    aiding_summary.collecting().push_back(entry);
}

}  // namespace brantel_dev
