// The epoch's own IMU increments as factors: the horizontal specific force levels the tilt, and
// a device that does not turn shows the gyro bias.
#include <cmath>

#include "sim/brantel_dev/epoch/aiding_factor.h"
#include "sim/navigation/attitude.h"

namespace brantel_dev {

namespace {

// Uses the IMU increments of a single epoch as measurements. gravity_tilt_update rotates the
// velocity increment by the start attitude and takes its two horizontal components as residuals on
// tilt and accelerometer bias, then pulls that bias towards zero. angular_zupt_update reads a
// small enough rotation increment as pure gyro bias. Both add nothing when the epoch's duration is
// not positive.
constexpr double accel_bias_pull = 10.0;               // 1 / 0.1 m/s²
constexpr double zero_rate_weight = 5882.35294117647;  // 1 / 0.00017 rad
constexpr double rotation_norm_limit = 2.220446049250313e-16;

}  // namespace

void BrantelNavFilter::gravity_tilt_update(bool enable) {
    if (!enable || !variable_exists(VariableType::Tilt)) return;
    const double duration = epoch.epoch_delta.duration;
    if (duration <= 0) return;
    const EpochTerms terms = epoch_terms(epoch, epoch_interval_ns);
    const Vector3 f = rotate(terms.start_attitude, epoch.epoch_delta.velocity.value);
    const Matrix3 skew = Navigation::skew_matrix(f);
    const Matrix3& b = terms.mean_rotation;
    const bool accel_bias = variable_exists(VariableType::AccelBias);
    const std::int64_t t0 = epoch.step_time_ns;
    const double w = 1.0 / in_use.tilt_sigma;

    Navigation::TimedFactorBatch<2, 5> batch;
    // Residual and columns carry the same weight, so the row is in units of its sigma: with a tilt
    // sigma of 0.1, a horizontal increment of 0.02 gives a residual of magnitude 0.2.
    batch.residual = {-f[0] * w, -f[1] * w};
    // The skew matrix has a zero diagonal, so with a purely vertical increment each tilt axis
    // shows only in the other axis's residual.
    for (int k = 0; k < 2; ++k)
        batch.append(epoch_key(VariableType::Tilt, k, t0), {-skew(0, k) * w, -skew(1, k) * w},
                     true);
    if (accel_bias) {
        // A constant bias grows into the velocity increment in proportion to the duration. All
        // three body axes are needed because a tilted device mixes its third axis into the
        // horizontal.
        for (int k = 0; k < 3; ++k)
            batch.append(epoch_key(VariableType::AccelBias, k, t0),
                         {-duration * b(0, k) * w, -duration * b(1, k) * w});
    }
    batch.outlier_threshold = in_use.tilt_robust.a;
    batch.outlier_threshold_2 = in_use.tilt_robust.b;
    batch.deweight_power = in_use.tilt_robust.power;
    gravity_residual_ring.push_back(estimator.add_factor(batch));

    Navigation::TimedFactorBatch<3, 3> prior;
    if (accel_bias) {
        for (int k = 0; k < 3; ++k) {
            std::array<double, 3> column{};
            column[static_cast<std::size_t>(k)] = accel_bias_pull;
            prior.append(epoch_key(VariableType::AccelBias, k, t0), column);
            // The variable is a correction to the present estimate, so the pull towards zero bias
            // enters as minus that estimate: a bias of 0.02 gives a residual of -0.2.
            prior.residual[static_cast<std::size_t>(k)] =
                -epoch.accel_bias.value[k] * accel_bias_pull;
        }
    }
    estimator.add_factor(prior);
}

void BrantelNavFilter::angular_zupt_update(bool enable) {
    if (!enable || !variable_exists(VariableType::GyroBias)) return;
    const double duration = epoch.epoch_delta.duration;
    if (duration <= 0) return;
    const Quaternion& q = epoch.epoch_delta.attitude.value;
    const double n = q.vector_norm;
    // Turns the quaternion into a rotation vector by scaling its vector part with angle over norm.
    // For a turn of 0.02 rad the norm is about 0.01 and k about 2; a vanishing norm gives 0
    // instead of a division by zero.
    const double k = std::fabs(n) < rotation_norm_limit ? 0.0 : 2.0 * std::atan2(n, q.w) / n;
    const Vector3 theta{k * q.x, k * q.y, k * q.z};
    // The test is on the angle turned in the epoch, not on the rate, so the same threshold admits
    // a faster turn when the epoch is shorter.
    if (Navigation::norm(theta) > in_use.angular_zupt_threshold) return;
    const std::int64_t t0 = epoch.step_time_ns;
    Navigation::TimedFactorBatch<3, 3> batch;
    for (int i = 0; i < 3; ++i) {
        std::array<double, 3> column{};
        column[static_cast<std::size_t>(i)] = duration * zero_rate_weight;
        batch.append(epoch_key(VariableType::GyroBias, i, t0), column);
        batch.residual[static_cast<std::size_t>(i)] = theta[i] * zero_rate_weight;
    }
    estimator.add_factor(batch);
}

}  // namespace brantel_dev
