// Variables created when aiding data can first observe them, each with its prior.
#include <algorithm>
#include <array>

#include "sim/brantel_dev/epoch/epoch_terms.h"
#include "sim/brantel_dev/filter/nav_filter.h"

namespace brantel_dev {

namespace {

// Creates estimator variables at the epoch's step time once queued samples can observe them, with
// a starting value of zero and a prior sigma. Separate methods serve the vehicle sensors, the GNSS
// samples and the magnetometers. They create navigation variables only where these do not exist
// yet, then go through the valid source ids in ascending order to create frame variables. The
// newest sample of a ring mostly decides whether a navigation variable may start, while one valid
// sample anywhere in a ring admits its source's frame. add_bias_priors uses factors instead, for
// biases not yet present.
template <class Ring>
const typename Ring::value_type* newest(const Ring& ring) {
    return ring.empty() ? nullptr : &ring.back();
}

// Only the last sample counts: an empty ring is refused, and so is one whose newest sample is
// invalid, even if older ones are valid.
template <class Ring>
bool newest_valid(const Ring& ring) {
    const auto* s = newest(ring);
    return s != nullptr && s->sample.value.valid;
}

// Source ids of the valid samples of the rings, as an ascending set over 0..255.
struct SourceSet {
    // Flags rather than a list, so a source with ten samples in the ring has its frame creator
    // called once. A repeated call could add the prior again.
    std::array<bool, 256> present{};
    template <class Ring>
    void add(const Ring& ring) {
        for (std::size_t i = 0; i < ring.size(); ++i) {
            if (ring.at(i).sample.value.valid) present[ring.at(i).sample.source_id] = true;
        }
    }
};

}  // namespace

// Depends on what exists when it runs: gyro bias waits for tilt or yaw, accelerometer bias for
// velocity. Variables of those types created later in the epoch are not seen here.
void BrantelNavFilter::add_bias_priors() {
    const std::int64_t t0 = epoch.step_time_ns;
    const auto unit_prior = [this, t0](VariableType type, double sigma) {
        Navigation::TimedFactorBatch<3, 3> batch;
        // The weight is the inverse of the sigma, so 0.01 gives 100. A sigma of zero or less gives
        // weight 0 instead of a division by zero, and the factor then does not constrain the bias.
        const double w = sigma > 0 ? 1.0 / sigma : 0.0;
        for (int i = 0; i < 3; ++i) {
            std::array<double, 3> col{};
            col[static_cast<std::size_t>(i)] = w;
            batch.append(epoch_key(type, i, t0), col);
        }
        estimator.add_factor(batch);
    };
    if (!variable_exists(VariableType::GyroBias) &&
        (variable_exists(VariableType::Tilt) || variable_exists(VariableType::Yaw))) {
        unit_prior(VariableType::GyroBias, configured.gyro_bias_prior_sigma);
    }
    if (!variable_exists(VariableType::AccelBias) && variable_exists(VariableType::Velocity)) {
        unit_prior(VariableType::AccelBias, configured.accel_bias_prior_sigma);
    }
}

void BrantelNavFilter::create_sensor_aiding_variables() {
    const std::int64_t t0 = epoch.step_time_ns;
    const NavState& sd = epoch.strapdown;
    const SensorInput& in = epoch_input;
    if (!variable_exists(VariableType::Tilt) && in_use.vert_gyro_enabled) {
        for (int i = 0; i < 2; ++i)
            estimator.add_variable(epoch_key(VariableType::Tilt, i, t0), 0,
                                   in_use.tilt_prior_sigma);
    }
    // Here the accelerometer bias starts with the tilt, not with the velocity. Once it exists,
    // add_bias_priors leaves it alone.
    if (!variable_exists(VariableType::AccelBias) && in_use.vert_gyro_enabled) {
        for (int i = 0; i < 3; ++i)
            estimator.add_variable(epoch_key(VariableType::AccelBias, i, t0), 0,
                                   in_use.accel_bias_prior_sigma);
    }
    // The yaw takes the tilt's prior sigma here, while the GNSS and magnetometer methods take the
    // strapdown's own sigma. Whichever creates the variable first decides its prior.
    if (!variable_exists(VariableType::Yaw) && newest_valid(in.heading_inputs)) {
        estimator.add_variable(epoch_key(VariableType::Yaw, 0, t0), 0, in_use.tilt_prior_sigma);
    }
    if (!variable_exists(VariableType::Velocity) && in_use.vehicle_velocity_enabled &&
        !in.vehicle_velocity_inputs.empty() && sd.velocity.valid) {
        for (int i = 0; i < 3; ++i)
            estimator.add_variable(epoch_key(VariableType::Velocity, i, t0), 0,
                                   sd.velocity.sigma[i]);
    }
    SourceSet heading;
    heading.add(in.heading_inputs);
    for (int id = 0; id < 256; ++id)
        if (heading.present[static_cast<std::size_t>(id)])
            add_frame_rotation_variables(static_cast<std::uint8_t>(id));
    SourceSet vehicle;
    vehicle.add(in.vehicle_velocity_inputs);
    for (int id = 0; id < 256; ++id)
        if (vehicle.present[static_cast<std::size_t>(id)])
            add_frame_variables(static_cast<std::uint8_t>(id));
}

void BrantelNavFilter::create_aiding_variables() {
    const std::int64_t t0 = epoch.step_time_ns;
    const NavState& sd = epoch.strapdown;
    const SensorInput& in = epoch_input;
    const bool vel_ok = newest_valid(in.velocity_inputs) || newest_valid(in.velocity2_inputs);
    const bool pos_ok = newest_valid(in.position_inputs) || newest_valid(in.position2_inputs);
    // A valid sample of either kind is enough to start tilt, yaw and velocity together, but only
    // from a complete strapdown solution, because two of the priors are its attitude sigmas.
    if ((in_use.gnss_velocity_enabled || in_use.gnss_position_enabled) && (vel_ok || pos_ok) &&
        sd.attitude.valid && sd.heading_valid() && sd.velocity.valid) {
        if (!variable_exists(VariableType::Tilt)) {
            for (int i = 0; i < 2; ++i)
                estimator.add_variable(epoch_key(VariableType::Tilt, i, t0), 0,
                                       sd.attitude.sigma[i]);
        }
        if (!variable_exists(VariableType::Yaw)) {
            estimator.add_variable(epoch_key(VariableType::Yaw, 0, t0), 0, sd.attitude.sigma[2]);
        }
        if (!variable_exists(VariableType::Velocity)) {
            // The first velocity ring wins over the second. Null means that just a position is
            // valid, and the velocity then starts with the fixed sigma of 0.5.
            const QueuedVector* v = newest_valid(in.velocity_inputs) ? newest(in.velocity_inputs)
                                    : newest_valid(in.velocity2_inputs)
                                        ? newest(in.velocity2_inputs)
                                        : nullptr;
            for (int i = 0; i < 3; ++i) {
                double sigma = 0.5;
                if (v != nullptr) {
                    // The floor is applied last and so wins over the configured maximum. With a
                    // maximum of 1, a sample sigma of 3 becomes 1 and one of 0.05 becomes 0.2.
                    sigma = std::max(
                        std::min(v->sample.value.sigma[i], in_use.velocity_prior_sigma_max), 0.2);
                } else if (!pos_ok) {
                    continue;
                }
                estimator.add_variable(epoch_key(VariableType::Velocity, i, t0), 0, sigma);
            }
        }
    }
    if (in_use.gnss_position_enabled && sd.attitude.valid && sd.heading_valid() &&
        sd.velocity.valid && sd.position.valid && pos_ok &&
        !variable_exists(VariableType::Position)) {
        // The second branch needs no null check: pos_ok holds, so if the first ring has no valid
        // newest sample, the second one does.
        const QueuedLlh* p = newest_valid(in.position_inputs) ? newest(in.position_inputs)
                                                              : newest(in.position2_inputs);
        const double limit = in_use.position_prior_sigma_max;
        for (int i = 0; i < 3; ++i) {
            // Here the limit wins over the floor, the reverse of the velocity prior. With a limit
            // of 10, a sigma of 0.02 becomes 0.1; with a limit of 0.05, it becomes 0.05.
            const double sigma =
                std::min(limit, std::max(std::min(p->sample.value.sigma[i], limit), 0.1));
            estimator.add_variable(epoch_key(VariableType::Position, i, t0), 0, sigma);
        }
    }
    // An antenna is a point, so its frame gets offset variables and no rotation.
    SourceSet gnss;
    gnss.add(in.position_inputs);
    gnss.add(in.velocity_inputs);
    for (int id = 0; id < 256; ++id)
        if (gnss.present[static_cast<std::size_t>(id)])
            add_frame_offset_variables(static_cast<std::uint8_t>(id));
}

void BrantelNavFilter::create_magnetometer_variables() {
    const SensorInput& in = epoch_input;
    // Switch and sample are paired ring by ring, so a valid sample from a disabled magnetometer
    // cannot start the yaw.
    const bool m_ok = (in_use.magnetometer_enabled && newest_valid(in.magnetometer_inputs)) ||
                      (in_use.magnetometer2_enabled && newest_valid(in.magnetometer2_inputs));
    const NavState& sd = epoch.strapdown;
    // heading_valid has to be tested before the sigma is read through the heading's attitude
    // pointer.
    if (m_ok && !variable_exists(VariableType::Yaw) && sd.heading_valid()) {
        estimator.add_variable(epoch_key(VariableType::Yaw, 0, epoch.step_time_ns), 0,
                               sd.heading.attitude->sigma[2]);
    }
    SourceSet mag;
    mag.add(in.magnetometer2_inputs);
    for (int id = 0; id < 256; ++id)
        if (mag.present[static_cast<std::size_t>(id)])
            add_frame_variables(static_cast<std::uint8_t>(id));
}

namespace {

// The size of a rotation's prior depends on its creator: 0.005 from add_frame_rotation_variables,
// 0.001 from add_frame_variables, which uses one sigma for both kinds.
constexpr double frame_rotation_prior_sigma = 0.005;
constexpr double frame_offset_prior_sigma = 0.001;
constexpr double frame_pair_prior_sigma = 0.001;

}  // namespace

// A variable of a tracked frame gets its prior unless the previous epoch had it; a frame new
// in this epoch thus gets one prior per creator that names it.
#define BRANTEL_DEV_FRAME_GUARD(id) \
    if ((id) < 1 || (id) > aiding_frame_count || !in_use.frame_tracking_enabled[(id)-1]) return

void BrantelNavFilter::add_frame_rotation_variables(std::uint8_t id) {
    BRANTEL_DEV_FRAME_GUARD(id);
    const std::int64_t t0 = epoch.step_time_ns;
    // Keys carry the epoch's time, so whether the last epoch had the variable is asked with the
    // step time less one interval.
    const std::int64_t old = t0 - epoch_interval_ns;
    for (int axis = 0; axis < 3; ++axis) {
        // Three consecutive indices for each frame: frame 2 has 3, 4 and 5. The factors compute
        // the same index from the source id, so the two must change together.
        const int x = 3 * (id - 1) + axis;
        if (!Navigation::find_estimate(estimator.estimates(),
                                       epoch_key(VariableType::FrameRotation, x, old)))
            estimator.add_variable(epoch_key(VariableType::FrameRotation, x, t0), 0,
                                   frame_rotation_prior_sigma);
    }
}

void BrantelNavFilter::add_frame_offset_variables(std::uint8_t id) {
    BRANTEL_DEV_FRAME_GUARD(id);
    const std::int64_t t0 = epoch.step_time_ns;
    const std::int64_t old = t0 - epoch_interval_ns;
    for (int axis = 0; axis < 3; ++axis) {
        const int x = 3 * (id - 1) + axis;
        if (!Navigation::find_estimate(estimator.estimates(),
                                       epoch_key(VariableType::FrameOffset, x, old)))
            estimator.add_variable(epoch_key(VariableType::FrameOffset, x, t0), 0,
                                   frame_offset_prior_sigma);
    }
}

void BrantelNavFilter::add_frame_variables(std::uint8_t id) {
    BRANTEL_DEV_FRAME_GUARD(id);
    const std::int64_t t0 = epoch.step_time_ns;
    const std::int64_t old = t0 - epoch_interval_ns;
    for (int axis = 0; axis < 3; ++axis) {
        const int x = 3 * (id - 1) + axis;
        // Each kind is looked up by itself, so a frame that had only its offset in the previous
        // epoch, say from a GNSS sample, gains just the rotation.
        for (VariableType type : {VariableType::FrameRotation, VariableType::FrameOffset}) {
            if (!Navigation::find_estimate(estimator.estimates(), epoch_key(type, x, old)))
                estimator.add_variable(epoch_key(type, x, t0), 0, frame_pair_prior_sigma);
        }
    }
}

#undef BRANTEL_DEV_FRAME_GUARD

}  // namespace brantel_dev
