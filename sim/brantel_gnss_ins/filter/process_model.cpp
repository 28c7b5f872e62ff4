/*
 * Carries the filter's error variables from the old epoch to the next one. advance_epoch walks the
 * old variables from the front of the estimator; the first one of a kind can trigger a process
 * factor that ties that kind to its new-epoch variables, and each old variable is then
 * marginalised so that its information passes on through that tie. Priors supply a type the
 * estimator does not hold at all when a factor needs it. The process factors share one batch,
 * filled and handed to the estimator before the next one starts, and those for position, velocity
 * and attitude use the strapdown increment between the two epochs.
 */
#include <array>
#include <cmath>

#include "sim/brantel_gnss_ins/filter/nav_filter.h"

namespace brantel_gnss_ins {

namespace {

// Bounds B of the pull factor l = 1 + σ√T / B: the process factors pull each error slightly
// towards zero, more strongly the smaller the bound.
constexpr double position_bound = 10.0;
constexpr double velocity_bound = 1.0;
constexpr double attitude_bound = 0.1;
constexpr double accel_bias_bound = 0.1;
constexpr double gyro_bias_bound = 0.002;
constexpr double clock_drift_bound = 1e-9;
constexpr double pressure_bias_bound = 0.05;
constexpr double odometer_scale_bound = 0.05;
// Serves frame rotations and frame offsets alike, so a change here alters the pull on both.
constexpr double frame_bound = 0.05;

VariableKey key_of(VariableType type, std::uint64_t epoch, int index) {
    return VariableKey(type, epoch, static_cast<std::int16_t>(index));
}

// A process factor written into the filter's one batch: it is whitened by the weight passed to
// add_factor, so coefficients and residuals go in unscaled.
class ProcessFactor {
public:
    // Clears the shared batch, so one ProcessFactor may be in use at a time and its batch must
    // reach add_factor before the next is constructed. The batch must also outlive this object,
    // which holds just a reference.
    ProcessFactor(FactorBatch& batch, std::size_t rows) : batch_(batch) {
        batch_.clear();
        batch_.set_row_count(rows);
    }
    void column(const VariableKey& key) { batch_.add_column(key); }
    void columns(VariableType type, std::uint64_t epoch, int first, int count) {
        for (int i = 0; i < count; ++i) batch_.add_column(key_of(type, epoch, first + i));
    }
    void coefficient(std::size_t row, const VariableKey& key, double value) {
        batch_.column_entry(key, row) = value;
    }
    void residual(std::size_t row, double value) { batch_.right_hand_side_entry(row) = value; }

private:
    FactorBatch& batch_;
};

// A random walk of zero (or a NaN from the settings) would give an infinite weight; such a
// factor is left out rather than letting it poison the whole factorisation.
bool usable_noise(double sigma_sqrt_t) { return sigma_sqrt_t > 0.0 && std::isfinite(sigma_sqrt_t); }

double pull_factor(double sigma_sqrt_t, double bound) { return 1.0 + sigma_sqrt_t / bound; }

// Tilt and yaw errors turn the mean specific force, an accelerometer bias adds to it; the
// position and velocity factors carry that force error over the epoch into their own quantity.
void add_force_error_columns(ProcessFactor& factor, std::uint64_t epoch) {
    factor.columns(VariableType::Tilt, epoch, 0, 2);
    factor.columns(VariableType::Yaw, epoch, 0, 1);
    factor.columns(VariableType::AccelBias, epoch, 0, 3);
}

// gain: the pull factor times what turns a force error into the factor's quantity (Δt²/2
// into position, Δt into velocity).
void set_force_error_coefficients(ProcessFactor& factor, std::uint64_t epoch, int row, double gain,
                                  const Matrix3& force_skew, const Matrix3& mean_rotation_ned) {
    const auto r = static_cast<std::size_t>(row);
    // The first two columns of the skew matrix belong to tilt, the third to yaw. That third column
    // holds the horizontal force components, so a body at rest, whose mean force is vertical, gets
    // no yaw coupling here.
    factor.coefficient(r, key_of(VariableType::Tilt, epoch, 0), -gain * force_skew(row, 0));
    factor.coefficient(r, key_of(VariableType::Tilt, epoch, 1), -gain * force_skew(row, 1));
    factor.coefficient(r, key_of(VariableType::Yaw, epoch, 0), -gain * force_skew(row, 2));
    for (int j = 0; j < 3; ++j) {
        factor.coefficient(r, key_of(VariableType::AccelBias, epoch, j),
                           -gain * mean_rotation_ned(row, j));
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Priors

namespace {

// Adds N zero-mean priors at consecutive indices starting from first. The sigma travels with each
// estimate, so the factor itself goes in with weight 1.
template <std::size_t N>
void add_prior(MainEstimator& estimator, VariableType type, std::uint64_t epoch, int first,
               double sigma) {
    const auto keys = make_keys<N>(type, epoch, static_cast<std::int16_t>(first));
    RingBuffer<VariableEstimate, N> priors;
    for (std::size_t i = 0; i < N; ++i) priors.push_back(VariableEstimate{0.0, sigma, keys.at(i), true});
    estimator.add_factor(make_prior_factor(priors), 1.0);
}

}  // namespace

void NavFilterOrvaneGnssIns::add_position_variables() {
    add_prior<3>(estimator, VariableType::Position, next_epoch(), 0, epoch_settings.initial_position_sigma);
}

void NavFilterOrvaneGnssIns::add_velocity_variables() {
    add_prior<3>(estimator, VariableType::Velocity, next_epoch(), 0, epoch_settings.initial_velocity_sigma);
}

void NavFilterOrvaneGnssIns::add_tilt_variables() {
    add_prior<2>(estimator, VariableType::Tilt, next_epoch(), 0, epoch_settings.initial_attitude_sigma);
}

void NavFilterOrvaneGnssIns::add_yaw_variable() {
    add_prior<1>(estimator, VariableType::Yaw, next_epoch(), 0, epoch_settings.initial_attitude_sigma);
}

void NavFilterOrvaneGnssIns::add_accel_bias_variables() {
    add_prior<3>(estimator, VariableType::AccelBias, next_epoch(), 0,
                 epoch_settings.initial_accel_bias_sigma);
}

void NavFilterOrvaneGnssIns::add_gyro_bias_variables() {
    add_prior<3>(estimator, VariableType::GyroBias, next_epoch(), 0,
                 epoch_settings.initial_gyro_bias_sigma);
}

void NavFilterOrvaneGnssIns::add_clock_drift_variable(int receiver) {
    add_prior<1>(estimator, VariableType::ClockDrift, next_epoch(), receiver - 1,
                 epoch_settings.initial_clock_drift_sigma);
}

// Each frame owns three consecutive indices: frame 1 has 0 to 2, frame 4 has 9 to 11, frame 10 has
// 27 to 29. add_frame_process repeats this layout and advance_epoch inverts it, so they must
// change together.
void NavFilterOrvaneGnssIns::add_frame_rotation_variables(int frame_id) {
    if (frame_id < 1 || frame_id > 10) return;  // the frame table has ten entries
    add_prior<3>(estimator, VariableType::FrameRotation, next_epoch(), 3 * (frame_id - 1),
                 epoch_settings.aiding_frames[frame_id - 1].rotation_prior_sigma);
}

void NavFilterOrvaneGnssIns::add_frame_offset_variables(int frame_id) {
    if (frame_id < 1 || frame_id > 10) return;
    add_prior<3>(estimator, VariableType::FrameOffset, next_epoch(), 3 * (frame_id - 1),
                 epoch_settings.aiding_frames[frame_id - 1].offset_prior_sigma);
}

// ---------------------------------------------------------------------------------------------
// Process factors

bool NavFilterOrvaneGnssIns::has_variable_of_type(VariableType type) const {
    // Compares just the low byte of the type, as add_process_factor and advance_epoch do, and
    // ignores the epoch: a variable of the old or the new epoch counts as present.
    const auto wanted = static_cast<std::uint8_t>(static_cast<std::int32_t>(type));
    for (std::size_t i = 0; i < estimator.variable_count(); ++i) {
        if (static_cast<std::uint8_t>(estimator.row_at(i).key.type) == wanted) return true;
    }
    return false;
}

// find_estimate_index returns the size of the list for a missing key. One missing component makes
// the whole answer false.
bool NavFilterOrvaneGnssIns::has_estimates(VariableType type, std::uint64_t epoch, int first,
                                           int count) const {
    for (int i = 0; i < count; ++i) {
        const VariableKey key = key_of(type, epoch, first + i);
        if (estimator.find_estimate_index(key) == estimator.estimates().size()) return false;
    }
    return true;
}

double NavFilterOrvaneGnssIns::old_estimate(VariableType type, int index) const {
    return estimator.get_estimate(key_of(type, static_cast<std::uint64_t>(epoch_counter), index)).value;
}

// Adds a prior when the type is wholly absent, so that a new variable named by a factor is not
// left without information of its own. If the old epoch already holds the type, nothing is added:
// its own process factor is what ties the new variable to the old.
void NavFilterOrvaneGnssIns::ensure_variables(VariableType type) {
    if (has_variable_of_type(type)) return;
    switch (type) {
    case VariableType::Velocity: add_velocity_variables(); break;
    case VariableType::Tilt: add_tilt_variables(); break;
    case VariableType::Yaw: add_yaw_variable(); break;
    case VariableType::AccelBias: add_accel_bias_variables(); break;
    case VariableType::GyroBias: add_gyro_bias_variables(); break;
    default: break;
    }
}

bool NavFilterOrvaneGnssIns::backward_increment(BackwardIncrement& out) const {
    const NavState& state = epoch_solution.state;
    const Timestamp t_a = state.time;
    Timestamp t_b = t_a;
    // Amounts to adding epoch_interval: with −0.5 s, 0.5 s is subtracted and t_b lies half a
    // second before the state's time.
    t_b.ns = t_a.ns - truncate_to_nanoseconds(-epoch_interval);
    const DeltaState delta = state_at_time(t_a, t_b);
    if (delta.duration == 0.0) return false;

    const Quaternion body_to_ned = product(state.frame_attitude.value, state.attitude.value);
    out.mean_rotation_ned = matrix_multiply(quaternion_to_dcm(body_to_ned), delta.mean_rotation);
    const Vector3 mean_force_ned =
        quaternion_rotate(body_to_ned, delta.velocity_change / delta.duration);
    out.force_skew = skew_matrix(mean_force_ned);
    return true;
}

// False when the increment is missing or the noise over the interval is unusable: the row is
// then left out rather than added with a meaningless weight.
bool NavFilterOrvaneGnssIns::strapdown_process_terms(double sigma, double bound,
                                                     StrapdownProcessTerms& out) const {
    if (!backward_increment(out.increment)) return false;
    // dt keeps its sign because the factors write the old error as the new error plus dt times its
    // rate. The noise grows with the length of the interval, so T drops the sign.
    out.dt = epoch_interval;
    out.T = std::fabs(out.dt);
    if (!usable_noise(sigma * std::sqrt(out.T))) return false;
    out.pull = pull_factor(sigma * std::sqrt(out.T), bound);
    return true;
}

// Squared length of the monitored noise vector, so (0.1, 0.1, 0.1) gives 0.03. Zero, when switched
// off or not valid, leaves just the random walk in the position and velocity weights.
double NavFilterOrvaneGnssIns::vibration_variance() const {
    const auto& level = epoch_input.monitor.noise_level;
    if (epoch_settings.vibration_process_noise == 0 || !level.valid) return 0.0;
    return dot(level.value, level.value);
}

// Ties the old position to the new position, velocity, attitude and accelerometer bias: old −
// estimate = l · (new + dt · velocity + dt²/2 · force error). With dt = −0.5 s, a new velocity
// error of 0.2 m/s puts the old position error 0.1 m below the new one, before the pull.
void NavFilterOrvaneGnssIns::add_position_process() {
    const std::uint64_t k = static_cast<std::uint64_t>(epoch_counter);
    if (!has_estimates(VariableType::Position, k, 0, 3)) return;
    // These priors go straight to the estimator and not through batch, so they stay even if the
    // factor is dropped further down.
    ensure_variables(VariableType::Velocity);
    ensure_variables(VariableType::Tilt);
    ensure_variables(VariableType::Yaw);
    ensure_variables(VariableType::AccelBias);

    ProcessFactor factor(batch, 3);
    factor.columns(VariableType::Position, k, 0, 3);
    factor.columns(VariableType::Position, k + 1, 0, 3);
    factor.columns(VariableType::Velocity, k + 1, 0, 3);
    add_force_error_columns(factor, k + 1);

    const double sigma = epoch_settings.position_random_walk;
    StrapdownProcessTerms terms;
    if (!strapdown_process_terms(sigma, position_bound, terms)) return;
    const BackwardIncrement& increment = terms.increment;
    const double dt = terms.dt;
    const double T = terms.T;
    const double l = terms.pull;
    const double half_dt2 = dt * dt / 2.0;
    for (int i = 0; i < 3; ++i) {
        factor.coefficient(i, key_of(VariableType::Position, k, i), -1.0);
        factor.coefficient(i, key_of(VariableType::Position, k + 1, i), l);
        factor.coefficient(i, key_of(VariableType::Velocity, k + 1, i), l * dt);
        set_force_error_coefficients(factor, k + 1, i, l * half_dt2, increment.force_skew,
                                     increment.mean_rotation_ned);
        factor.residual(i, -old_estimate(VariableType::Position, i));
    }
    // White acceleration noise grows with T in the velocity variance but with T³ in the position
    // variance. For σ = 0.1, T = 0.5, a vibration variance of 0.04 and a coefficient of 1, this is
    // 0.005 + 0.005 = 0.01, so the weight is 10.
    const double variance = sigma * sigma * T +
                            T * T * T * vibration_variance() * epoch_settings.vibration_position_coefficient;
    estimator.add_factor(batch, 1.0 / std::sqrt(variance));
}

// Same scheme as for position, one integration lower: the force error enters through dt, not
// dt²/2, and position plays no part.
void NavFilterOrvaneGnssIns::add_velocity_process() {
    const std::uint64_t k = static_cast<std::uint64_t>(epoch_counter);
    if (!has_estimates(VariableType::Velocity, k, 0, 3)) return;
    ensure_variables(VariableType::Tilt);
    ensure_variables(VariableType::Yaw);
    ensure_variables(VariableType::AccelBias);

    ProcessFactor factor(batch, 3);
    factor.columns(VariableType::Velocity, k, 0, 3);
    factor.columns(VariableType::Velocity, k + 1, 0, 3);
    add_force_error_columns(factor, k + 1);

    const double sigma = epoch_settings.velocity_random_walk;
    StrapdownProcessTerms terms;
    if (!strapdown_process_terms(sigma, velocity_bound, terms)) return;
    const BackwardIncrement& increment = terms.increment;
    const double dt = terms.dt;
    const double T = terms.T;
    const double l = terms.pull;
    for (int i = 0; i < 3; ++i) {
        factor.coefficient(i, key_of(VariableType::Velocity, k, i), -1.0);
        factor.coefficient(i, key_of(VariableType::Velocity, k + 1, i), l);
        set_force_error_coefficients(factor, k + 1, i, l * dt, increment.force_skew,
                                     increment.mean_rotation_ned);
        factor.residual(i, -old_estimate(VariableType::Velocity, i));
    }
    // With the same numbers as for position, 0.005 + 0.02 = 0.025 gives a weight of about 6.3.
    const double variance =
        sigma * sigma * T + T * vibration_variance() * epoch_settings.vibration_velocity_coefficient;
    estimator.add_factor(batch, 1.0 / std::sqrt(variance));
}

void NavFilterOrvaneGnssIns::add_attitude_process(VariableType type) {
    const std::uint64_t k = static_cast<std::uint64_t>(epoch_counter);
    const bool tilt = type == VariableType::Tilt;
    const int count = tilt ? 2 : 1;
    // The yaw factor has no presence test: an old yaw without estimate gets residual 0.
    if (tilt && !has_estimates(VariableType::Tilt, k, 0, 2)) return;
    ensure_variables(VariableType::GyroBias);

    ProcessFactor factor(batch, static_cast<std::size_t>(count));
    factor.columns(type, k, 0, count);
    factor.columns(type, k + 1, 0, count);
    factor.columns(VariableType::GyroBias, k + 1, 0, 3);

    const double sigma = epoch_settings.angle_random_walk;
    StrapdownProcessTerms terms;
    if (!strapdown_process_terms(sigma, attitude_bound, terms)) return;
    const BackwardIncrement& increment = terms.increment;
    const double dt = terms.dt;
    const double T = terms.T;
    const double l = terms.pull;
    for (int i = 0; i < count; ++i) {
        const int axis = tilt ? i : 2;
        factor.coefficient(i, key_of(type, k, i), -1.0);
        factor.coefficient(i, key_of(type, k + 1, i), l);
        // For a level body with dt = −0.5 and l near 1, the yaw row gets about +0.5 for the third
        // gyro bias, so 0.01 rad/s of bias stands for 0.005 rad of yaw.
        for (int j = 0; j < 3; ++j) {
            factor.coefficient(i, key_of(VariableType::GyroBias, k + 1, j),
                               l * (-dt) * increment.mean_rotation_ned(axis, j));
        }
        factor.residual(i, -old_estimate(type, i));
    }
    estimator.add_factor(batch, 1.0 / (sigma * std::sqrt(T)));
}

// Rows are independent: each ties one index to itself across the epochs, with no strapdown
// increment, so it suits values that change just by noise. Whether the old variables are present
// is left to the caller.
void NavFilterOrvaneGnssIns::add_random_walk_process(VariableType type, int first, int count,
                                                     double sigma, double bound) {
    const std::uint64_t k = static_cast<std::uint64_t>(epoch_counter);
    const double T = std::fabs(epoch_interval);
    if (!usable_noise(sigma * std::sqrt(T))) return;
    const double l = pull_factor(sigma * std::sqrt(T), bound);

    ProcessFactor factor(batch, static_cast<std::size_t>(count));
    factor.columns(type, k, first, count);
    factor.columns(type, k + 1, first, count);
    for (int i = 0; i < count; ++i) {
        factor.coefficient(i, key_of(type, k, first + i), -1.0);
        factor.coefficient(i, key_of(type, k + 1, first + i), l);
        factor.residual(i, -old_estimate(type, first + i));
    }
    estimator.add_factor(batch, 1.0 / (sigma * std::sqrt(T)));
}

// Expects a frame_id from 1 to 10, which advance_epoch checks, because it indexes the frame table
// directly.
void NavFilterOrvaneGnssIns::add_frame_process(VariableType type, int frame_id) {
    const std::uint64_t k = static_cast<std::uint64_t>(epoch_counter);
    const AidingFrame& frame = epoch_settings.aiding_frames[frame_id - 1];
    const double sigma = type == VariableType::FrameRotation ? frame.rotation_random_walk
                                                             : frame.offset_random_walk;
    // The test is written as !(sigma > 0.0) so that NaN is rejected along with zero and negative
    // values.
    if (!frame_pose_from_aiding_frame(frame).tracked || frame.error_tracking == 0 ||
        !(sigma > 0.0)) {
        return;
    }
    // One single-row factor per axis, so an axis without an estimate is skipped without losing the
    // other two.
    for (int axis = 0; axis < 3; ++axis) {
        const int index = 3 * (frame_id - 1) + axis;
        if (!has_estimates(type, k, index, 1)) continue;
        add_random_walk_process(type, index, 1, sigma, frame_bound);
    }
}

void NavFilterOrvaneGnssIns::add_process_factor(const VariableKey& key) {
    const FilterSettings& s = epoch_settings;
    const std::uint64_t k = static_cast<std::uint64_t>(epoch_counter);
    switch (static_cast<VariableType>(static_cast<std::uint8_t>(key.type))) {
    case VariableType::Position: add_position_process(); break;
    case VariableType::Velocity: add_velocity_process(); break;
    case VariableType::Tilt: add_attitude_process(VariableType::Tilt); break;
    case VariableType::Yaw: add_attitude_process(VariableType::Yaw); break;
    case VariableType::AccelBias:
        if (has_estimates(VariableType::AccelBias, k, 0, 3)) {
            add_random_walk_process(VariableType::AccelBias, 0, 3, s.accel_bias_random_walk,
                                    accel_bias_bound);
        }
        break;
    case VariableType::GyroBias:
        if (has_estimates(VariableType::GyroBias, k, 0, 3)) {
            add_random_walk_process(VariableType::GyroBias, 0, 3, s.gyro_bias_random_walk,
                                    gyro_bias_bound);
        }
        break;
    case VariableType::ClockDrift:
        // Looks among the estimator's variables, not its estimates, so a drift without an estimate
        // can still get its factor.
        if (MainEstimator::contains_key(estimator.variable_keys(),
                                        key_of(VariableType::ClockDrift, k, 0))) {
            add_random_walk_process(VariableType::ClockDrift, 0, 1, s.clock_drift_random_walk,
                                    clock_drift_bound);
        }
        break;
    case VariableType::PressureBias:
        if (has_estimates(VariableType::PressureBias, k, 0, 1)) {
            add_random_walk_process(VariableType::PressureBias, 0, 1, s.pressure_bias_random_walk,
                                    pressure_bias_bound);
        }
        break;
    case VariableType::OdometerScale:
        if (has_estimates(VariableType::OdometerScale, k, 0, 1)) {
            add_random_walk_process(VariableType::OdometerScale, 0, 1,
                                    s.odometer_scale_random_walk, odometer_scale_bound);
        }
        break;
    default: break;
    }
}

void NavFilterOrvaneGnssIns::advance_epoch() {
    if (estimator.variable_count() == 0) return;
    const auto next = static_cast<std::int64_t>(next_epoch());
    std::array<bool, 256> type_done{};
    std::array<bool, 10> rotation_done{};
    std::array<bool, 10> offset_done{};

    while (estimator.variable_count() > 0) {
        const VariableKey front = estimator.row_at(0).key;
        // Relies on the old variables standing ahead of the new ones: the first variable of the
        // new epoch ends the walk.
        if (static_cast<std::int64_t>(front.epoch) >= next) break;
        const auto type = static_cast<std::uint8_t>(front.type);
        if (type == static_cast<std::uint8_t>(VariableType::FrameRotation) ||
            type == static_cast<std::uint8_t>(VariableType::FrameOffset)) {
            // Inverts 3 · (frame_id − 1) + axis: index 10 gives 10 / 3 + 1 = 4, the second axis of
            // frame 4.
            const int frame_id = front.index / 3 + 1;
            auto& done = type == static_cast<std::uint8_t>(VariableType::FrameRotation)
                             ? rotation_done
                             : offset_done;
            if (frame_id >= 1 && frame_id <= 10 && !done[frame_id - 1]) {
                done[frame_id - 1] = true;
                add_frame_process(static_cast<VariableType>(type), frame_id);
            }
        } else if (!type_done[type]) {
            // One factor covers all components of a type such as Position, so a second would count
            // the same link twice. With Position at epoch 7, component 0 adds the factor to epoch
            // 8, and components 1 and 2 are just marginalised.
            type_done[type] = true;
            add_process_factor(front);
        }
        // Must come after the process factor: once the old variable is eliminated, there is
        // nothing left to tie to the new epoch. A variable whose factor was left out is removed
        // too.
        estimator.marginalize_front_variable();
    }
}

}  // namespace brantel_gnss_ins
