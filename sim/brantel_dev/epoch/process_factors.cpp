// The process factors that carry each variable group from the previous epoch to this one.
#include <array>
#include <cmath>

#include "sim/brantel_dev/epoch/epoch_terms.h"
#include "sim/brantel_dev/epoch/process_noise.h"
#include "sim/brantel_dev/filter/nav_filter.h"
#include "sim/navigation/attitude.h"

namespace brantel_dev {

namespace {

using Navigation::TimedVariableKey;
template <std::size_t R, std::size_t K>
using Batch = Navigation::TimedFactorBatch<R, K>;

// A group's factor under construction: the old keys found, with their negated estimates as the
// residual, and the new keys with the carry-over coefficient c.
template <std::size_t R, std::size_t K>
struct ProcessFactor {
    Batch<R, K> batch;
    // Only the first found entries are filled; add() hands just that part to the estimator.
    std::array<TimedVariableKey, R> old_keys{};
    std::size_t found = 0;

    // Old and new columns of rows 0..R−1 for indices first..first+R−1. When only_found is set
    // a row whose old key is missing gets no new column either.
    void link(const BrantelNavFilter& f, const EpochTerms& t, VariableType type, int first,
              double c, bool only_found) {
        // Row i reads -old + c * new = -estimate, that is c * new = old - estimate. With an old
        // estimate of 0.3, an old value of exactly 0.3 gives a new value of 0, so the new copy
        // starts centred on zero and only the uncertainty of the old one is carried over.
        for (std::size_t i = 0; i < R; ++i) {
            const TimedVariableKey old_key =
                epoch_key(type, first + static_cast<int>(i), t.old_time_ns);
            std::array<double, R> unit{};
            if (const auto* e = Navigation::find_estimate(f.estimator.estimates(), old_key)) {
                batch.residual[i] = -e->value;
                unit[i] = -1.0;
                batch.append(old_key, unit);
                old_keys[found++] = old_key;
            } else if (only_found) {
                // The row stays empty, so an index the estimator did not hold is not brought in by
                // this factor.
                continue;
            }
            // Overwrites the -1 of the old column, since the same array now serves the new one.
            // Without an old key and with only_found false, the row holds the new variable alone
            // and acts as a prior on it with the sigma given to add().
            unit[i] = c;
            batch.append(epoch_key(type, first + static_cast<int>(i), t.time_ns), unit);
        }
    }

    // Adds a column for a variable of another group. K must leave room for these columns beside
    // the R old and R new ones.
    void couple(const TimedVariableKey& key, const std::array<double, R>& column) {
        batch.append(key, column);
    }

    // Dividing the columns and the residual by sigma gives rows of unit variance, so sigma must be
    // above zero. Call it last, after link() and the couplings, because columns appended later
    // would miss the weighting. The old keys can be marginalised at once: couplings use keys of
    // the new epoch, so an old key occurs only in the process factor of its own group.
    void add(BrantelNavFilter& f, double sigma) {
        const double w = 1.0 / sigma;
        for (std::size_t c = 0; c < batch.column_count; ++c) {
            for (double& v : batch.column(c)) v *= w;
        }
        for (double& v : batch.residual) v *= w;
        f.estimator.add_factor_and_marginalize(
            batch, std::span<const TimedVariableKey>(old_keys.data(), found));
    }
};

std::array<double, 3> scaled_column(const Navigation::Matrix3& m, int k, double s) {
    return {m(0, k) * s, m(1, k) * s, m(2, k) * s};
}

double squared_norm(const Vector3& v) { return v[0] * v[0] + v[1] * v[1] + v[2] * v[2]; }

}  // namespace

// Random walks grow with the square root of time, so each sigma is root_dt times its walk, and the
// position sigma is dt^1.5 times the velocity walk. With dt = 0.04, a velocity walk of 0.5 and no
// vibration, velocity_sigma is 0.2 * 0.5 = 0.1 and velocity_c is 1.1, while position_sigma is
// 0.008 * 0.5 = 0.004. A coefficient above 1 shrinks the new copy slightly towards zero, which
// keeps its variance from growing without limit.
ProcessNoise process_noise(const FilterSettings& s, double dt, bool vibration,
                           double vibration_sq) {
    ProcessNoise n;
    const double root_dt = std::sqrt(dt);
    const double dt3 = dt * dt * dt;
    const double vrw = s.velocity_random_walk;
    n.position_c = 1.0 + std::pow(dt, 1.5) * vrw * 0.5 / 15.0;
    double variance = dt3 * vrw * vrw;
    // Vibration is added to the variance before the root is taken, as an independent noise source;
    // adding it to the sigma would overstate the total.
    if (vibration) variance += dt3 * vibration_sq * s.vibration_noise_scale;
    n.position_sigma = std::sqrt(variance);
    n.velocity_c = 1.0 + root_dt * vrw;
    variance = dt * vrw * vrw;
    if (vibration) variance += dt * vibration_sq * s.vibration_noise_gain;
    n.velocity_sigma = std::sqrt(variance);
    // Equals 1 + attitude_sigma / 0.1: a sigma of 0.002 gives 1.02.
    n.attitude_c = 1.0 + root_dt * s.yaw_random_walk / 0.1;
    n.attitude_sigma = root_dt * s.yaw_random_walk;
    n.accel_bias_sigma = root_dt * s.accel_bias_random_walk;
    n.gyro_bias_sigma = root_dt * s.gyro_bias_random_walk;
    // Frame errors are carried over as constants: a tiny process noise that only keeps the
    // old and new copies apart.
    n.frame_sigma = root_dt * 1e-9;
    n.pressure_bias_c = 1.0 + root_dt * s.pressure_bias_random_walk / 3.0;
    n.pressure_bias_sigma = root_dt * s.pressure_bias_random_walk;
    return n;
}

// Looks at the estimates of the last solve and matches the type alone, so one entry of the type is
// enough, whatever its index or epoch.
bool BrantelNavFilter::variable_exists(VariableType type) const {
    const auto& ring = estimator.estimates();
    for (std::size_t i = 0; i < ring.size(); ++i) {
        if (ring.at(i).key.type == static_cast<std::int32_t>(type)) return true;
    }
    return false;
}

// Builds one factor per variable group, each linking the old copy to the new one through link(),
// with couplings to the groups that drive it. An interval of zero or less adds nothing, which also
// keeps dt out of the zero case where the sigmas would vanish and add() would divide by zero.
void BrantelNavFilter::add_process_factors() {
    if (epoch_interval_ns <= 0) return;
    const EpochTerms t = epoch_terms(epoch, epoch_interval_ns);
    const double dt = t.dt;
    const FilterSettings& s = in_use;
    const bool velocity = variable_exists(VariableType::Velocity);
    const bool tilt = variable_exists(VariableType::Tilt);
    const bool yaw = variable_exists(VariableType::Yaw);
    const bool accel_bias = variable_exists(VariableType::AccelBias);
    const bool gyro_bias = variable_exists(VariableType::GyroBias);
    const bool vibration = s.vibration_adaptation_enabled != 0 && epoch_input.vibration_level.valid;
    const ProcessNoise noise =
        process_noise(s, dt, vibration, squared_norm(epoch_input.vibration_level.value));

    if (variable_exists(VariableType::Position) && t.duration > 0) {
        // Old and new position, velocity, two tilt, yaw and three bias columns.
        ProcessFactor<3, 15> p;
        const double c = noise.position_c;
        p.link(*this, t, VariableType::Position, 0, c, false);
        if (velocity) {
            for (int i = 0; i < 3; ++i) {
                std::array<double, 3> col{};
                // Position moves by velocity times dt. The velocity is the one at the new epoch,
                // so the row reads c * (new position - dt * new velocity) against the old
                // position.
                col[static_cast<std::size_t>(i)] = -c * dt;
                p.couple(epoch_key(VariableType::Velocity, i, t.time_ns), col);
            }
        }
        // Going back from the new velocity, the acceleration term enters with half dt squared and
        // with the sign opposite to the one in the velocity factor. For dt = 0.1 and c = 1 the
        // factor k is -0.005 here and +0.1 there.
        const double k = -0.5 * dt * dt * c;
        // The attitude error is split over two variable types: columns 0 and 1 of force_skew
        // belong to tilt and column 2 to yaw.
        if (tilt) {
            for (int i = 0; i < 2; ++i)
                p.couple(epoch_key(VariableType::Tilt, i, t.time_ns),
                         scaled_column(t.force_skew, i, k));
        }
        if (yaw)
            p.couple(epoch_key(VariableType::Yaw, 0, t.time_ns), scaled_column(t.force_skew, 2, k));
        if (accel_bias) {
            for (int i = 0; i < 3; ++i)
                p.couple(epoch_key(VariableType::AccelBias, i, t.time_ns),
                         scaled_column(t.mean_rotation, i, k));
        }
        p.add(*this, noise.position_sigma);
    }

    if (velocity && t.duration > 0) {
        // Old and new velocity, two tilt, yaw and three bias columns.
        ProcessFactor<3, 12> p;
        const double c = noise.velocity_c;
        p.link(*this, t, VariableType::Velocity, 0, c, false);
        // One integration of the acceleration error over the epoch, hence dt and not half its
        // square.
        const double k = dt * c;
        if (tilt) {
            for (int i = 0; i < 2; ++i)
                p.couple(epoch_key(VariableType::Tilt, i, t.time_ns),
                         scaled_column(t.force_skew, i, k));
        }
        if (yaw)
            p.couple(epoch_key(VariableType::Yaw, 0, t.time_ns), scaled_column(t.force_skew, 2, k));
        if (accel_bias) {
            for (int i = 0; i < 3; ++i)
                p.couple(epoch_key(VariableType::AccelBias, i, t.time_ns),
                         scaled_column(t.mean_rotation, i, k));
        }
        p.add(*this, noise.velocity_sigma);
    }

    const double attitude_c = noise.attitude_c;
    const double attitude_sigma = noise.attitude_sigma;
    if (tilt) {
        // Tilt takes rows 0 and 1 of the mean rotation and yaw takes row 2, so together the two
        // factors cover the full turn of the gyro bias from body axes into the local frame.
        ProcessFactor<2, 7> p;
        p.link(*this, t, VariableType::Tilt, 0, attitude_c, false);
        if (gyro_bias) {
            for (int k = 0; k < 3; ++k) {
                p.couple(epoch_key(VariableType::GyroBias, k, t.time_ns),
                         {dt * attitude_c * t.mean_rotation(0, k),
                          dt * attitude_c * t.mean_rotation(1, k)});
            }
        }
        p.add(*this, attitude_sigma);
    }
    if (yaw) {
        ProcessFactor<1, 5> p;
        p.link(*this, t, VariableType::Yaw, 0, attitude_c, false);
        if (gyro_bias) {
            for (int k = 0; k < 3; ++k) {
                p.couple(epoch_key(VariableType::GyroBias, k, t.time_ns),
                         {dt * attitude_c * t.mean_rotation(2, k)});
            }
        }
        p.add(*this, attitude_sigma);
    }
    if (accel_bias) {
        ProcessFactor<3, 6> p;
        // The biases use a coefficient of exactly 1, a plain random walk with no pull towards
        // zero.
        p.link(*this, t, VariableType::AccelBias, 0, 1.0, false);
        p.add(*this, noise.accel_bias_sigma);
    }
    if (gyro_bias) {
        ProcessFactor<3, 6> p;
        p.link(*this, t, VariableType::GyroBias, 0, 1.0, false);
        p.add(*this, noise.gyro_bias_sigma);
    }
    for (int f = 1; f <= aiding_frame_count; ++f) {
        for (VariableType type : {VariableType::FrameRotation, VariableType::FrameOffset}) {
            ProcessFactor<3, 6> p;
            // Each frame owns three consecutive indices, so frame 2 has 3 to 5. Only rows with an
            // old copy are linked; a frame the estimator does not hold yields found == 0 and must
            // be skipped, or an empty factor would be added.
            p.link(*this, t, type, 3 * (f - 1), 1.0, true);
            if (p.found == 0) continue;
            p.add(*this, noise.frame_sigma);
        }
    }
    if (variable_exists(VariableType::PressureBias)) {
        ProcessFactor<1, 2> p;
        p.link(*this, t, VariableType::PressureBias, 0, noise.pressure_bias_c, false);
        p.add(*this, noise.pressure_bias_sigma);
    }
}

// Removes variables that have no copy at the current step time, such as those of an older epoch
// that no process factor carried over. It compares each key with the one the same type and index
// would have now.
void BrantelNavFilter::marginalise_orphans() {
    std::array<Navigation::TimedVariableKey, 64> orphans{};
    std::size_t n = 0;
    for (std::size_t k = 0; k < estimator.variable_count(); ++k) {
        const auto& key = estimator.key_at(k);
        if (!(epoch_key(static_cast<VariableType>(key.type), key.index, epoch.step_time_ns) == key))
            orphans[n++] = key;
    }
    if (n == 0) return;
    // The order matters: remove_last_variables drops from the end only, so the orphans are placed
    // there first and the triangular form is restored before they are cut off. The count removed
    // is the count placed, not n.
    const auto placed =
        estimator.add_variables(std::span<const Navigation::TimedVariableKey>(orphans.data(), n));
    if (placed <= 0) return;
    estimator.triangularize();
    estimator.remove_last_variables(static_cast<std::size_t>(placed));
}

}  // namespace brantel_dev
