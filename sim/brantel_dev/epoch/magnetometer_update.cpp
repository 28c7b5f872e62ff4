// The magnetometer factor: the horizontal direction of the measured field constrains the yaw.
#include <cmath>
#include <numbers>

#include "sim/brantel_dev/epoch/aiding_factor.h"
#include "sim/brantel_dev/filter/nav_state_operations.h"
#include "sim/navigation/attitude.h"

namespace brantel_dev {

namespace {

// Constrains the yaw with the horizontal direction of a measured magnetic field. The sample,
// turned by its aiding frame's rotation if it names one, is compared with the attitude at its own
// time and the declination to give a one-row residual. Yaw is its main column; gyro bias and the
// frame's rotation axes join where they exist. A sample that fails the first check still gets a
// summary entry, but one with no valid attitude or hardly any horizontal field returns without
// entry or factor.
constexpr std::uint16_t magnetometer_ring_bits = 0x040 | 0x080;
constexpr double min_horizontal_sq = 1e-4;

}  // namespace

void BrantelNavFilter::magnetometer_update(const QueuedVector& queued, bool enable) {
    const auto& sample = queued.sample;
    // Either of the two overflow bits marks the entry.
    AidingSummaryEntry entry = make_summary_entry(
        clock_fit, epoch_solution_history, sample.time, sample.source_id, sample.kind,
        (epoch_input_overflow & magnetometer_ring_bits) != 0, SummaryRules::early_only);
    if (enable && variable_exists(VariableType::Yaw) && epoch.strapdown.heading_valid()) {
        entry.indicator |= indicator::enabled;
        const std::int64_t t = sample.time.ns;
        const AttitudeEstimate a_t = attitude_at_time(t);
        if (!a_t.valid) return;
        const Matrix3 r_t = Navigation::quaternion_to_dcm(a_t.value);
        const Vector3 m_n = r_t * sample.value.value;
        const double h2 = m_n[0] * m_n[0] + m_n[1] * m_n[1];
        // A nearly vertical field has no usable horizontal direction, and h2 is a divisor further
        // down. The limit is on the square, so horizontal parts shorter than 0.01 in the sample's
        // units are dropped.
        if (h2 < min_horizontal_sq) return;
        // A source that names no aiding frame is measured in the body axes.
        const Quaternion q_f = is_aiding_frame(sample.source_id)
                                   ? aiding::sample_frame(*this, sample.source_id).rotation
                                   : Quaternion{};
        const Vector3 m_f = rotate(q_f, sample.value.value);
        const Matrix3 q = Navigation::matrix_multiply(r_t, Navigation::skew_matrix(m_f));
        // Only mode 3 applies a declination; the others use zero. fmod keeps the sign, so -7 rad
        // becomes about -0.72.
        const double declination = in_use.declination_mode == 3
                                       ? std::fmod(in_use.declination, 2 * std::numbers::pi)
                                       : 0.0;
        const double r = heading_difference(m_f, a_t.value, declination);
        const double field = Navigation::norm(m_n);
        // Noise relative to field strength approximates an angle in radians: a sigma norm of 0.02
        // on a field of 0.5 gives 0.04, so a weaker field weighs less.
        const double sigma = field > 0 ? Navigation::norm(sample.value.sigma) / field : 0.0;
        const double dts = seconds_between_ns(epoch.strapdown.time.ns, t);
        const Matrix3 mean_t = aiding::mean_rotation_at(*this, a_t.value);
        const std::int64_t t0 = epoch.step_time_ns;
        Navigation::TimedFactorBatch<1, 7> batch;
        batch.residual[0] = r;
        batch.append(epoch_key(VariableType::Yaw, 0, t0), {1.0}, true);
        if (variable_exists(VariableType::GyroBias)) {
            for (int k = 0; k < 3; ++k)
                batch.append(epoch_key(VariableType::GyroBias, k, t0), {-dts * mean_t(2, k)});
        }
        if (is_aiding_frame(sample.source_id)) {
            // All three frame axes are tried, since turning the sensor about a horizontal axis
            // also shifts the horizontal direction of an inclined field. With yaw and three bias
            // columns they fill the batch's seven places.
            for (int j = 0; j < 3; ++j) {
                const auto key =
                    epoch_key(VariableType::FrameRotation, 3 * (sample.source_id - 1) + j, t0);
                if (estimator.has_variable(key))
                    batch.append(key, {(m_n[0] * q(1, j) - m_n[1] * q(0, j)) / h2});
            }
        }
        batch.outlier_threshold = in_use.magnetometer_robust.a;
        batch.outlier_threshold_2 = in_use.magnetometer_robust.b;
        batch.deweight_power = in_use.magnetometer_robust.power;
        aiding::whiten_and_add_row(*this, batch, sigma, entry);
    }
    aiding_summary.collecting().push_back(entry);
}

}  // namespace brantel_dev
