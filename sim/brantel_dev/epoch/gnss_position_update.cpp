// GNSS position factors: a geodetic sample and an ECEF sample of the antenna position.
#include <cmath>

#include "sim/brantel_dev/epoch/aiding_factor.h"
#include "sim/brantel_dev/epoch/aiding_models.h"
#include "sim/brantel_dev/filter/nav_state_operations.h"
#include "sim/navigation/attitude.h"

namespace brantel_dev {

namespace aiding {

SampleFrame sample_frame(const BrantelNavFilter& f, std::uint8_t id) {
    SampleFrame frame;
    if (!is_aiding_frame(id)) return frame;
    const FramePose configured = frame_pose_from_aiding_frame(f.configured.aiding_frames[id - 1]);
    const FramePose& estimated = f.epoch.frames[id - 1];
    frame.configured_lever_arm = configured.translation;
    frame.lever_arm = configured.translation + estimated.translation;
    frame.rotation = quaternion_product(estimated.rotation, configured.rotation);
    return frame;
}

}  // namespace aiding

namespace {

constexpr std::uint16_t position_ring_bit = 0x004;
// How far beyond its horizontal one-sigma the Earth rate left out may have carried the solution
// before the first position after the loss is one the update cannot take. Its gain puts what the
// covariance cannot explain into the gyro biases at sigmas it shrinks: after 10 minutes at rest
// at 47 deg N (17.9 km at a one-sigma of 4.6 km, 3.9 sigmas) the first 1-Hz position moved the
// gyro bias about the pitch axis by 1.6e-4 rad/s to a sigma of 1.2e-5, the estimate about down
// followed to 3.5e-4 off as the yaw went wrong, and the yaw ran off at 0.02 deg/s, beyond three
// sigma at every valid output to the end (at 52 deg N, 3.3 sigmas, the same). After 5 minutes
// (2.0 km at 1.0 km) the update took it and the yaw came back within its sigma.
constexpr double far_loss_sigmas = 3.0;
constexpr std::uint16_t position2_ring_bit = 0x010;

}  // namespace

double BrantelNavFilter::horizontal_sigma_m(const Vector3& s) {
    return std::sqrt((s[0] * s[0] + s[1] * s[1]) / 2.0);
}

// A receiver position that aids the filter, for the Earth rate the strapdown leaves out.
// A position that ends a far loss, and those after it until the new alignment, are left out of
// the update: what it cannot explain it puts into the attitude and biases, which the new
// alignment keeps.
void BrantelNavFilter::position_aided(std::int64_t t, double cos_latitude, const Vector3& residual,
                                      const Vector3& sample_sigma, const Vector3& filter_sigma) {
    uncovered_earth_rate.position_residual(
        static_cast<double>(t) * 1e-9,
        Navigation::agreement_residual(residual, sample_sigma, filter_sigma),
        in_use.gnss_velocity_enabled != 0);
    if (uncovered_earth_rate.position_aided(t, cos_latitude, horizontal_sigma_m(filter_sigma),
                                            filter_sigma[2], far_loss_sigmas)) {
        realign_after_loss_pending = true;
        biases_before_loss = LearntBiases{current.accel_bias.value, current.gyro_bias.value};
    }
    standing_drift.receiver_position(static_cast<double>(t) * 1e-9);
}

void BrantelNavFilter::gnss_position_llh_update(const QueuedLlh& queued, bool enable) {
    const auto& sample = queued.sample;
    AidingSummaryEntry entry =
        make_summary_entry(clock_fit, epoch_solution_history, sample.time, sample.source_id,
                           sample.kind, (epoch_input_overflow & position_ring_bit) != 0);
    const std::int64_t t = sample.time.ns;
    if (enable && variable_exists(VariableType::Position) && epoch.strapdown.position.valid) {
        entry.indicator |= indicator::enabled;
        const VectorEstimate3 m = inverse_transform_vector_estimate(
            epoch.local_frame, brantel_dev::llh_to_ecef(sample.value));
        const AttitudeEstimate a_t = attitude_at_time(t);
        const VectorEstimate3 p_t = position_at_time(t);
        if (!a_t.valid || !p_t.valid) return;
        const EpochTerms terms = epoch_terms(epoch, epoch_interval_ns);
        const double dts = seconds_between_ns(epoch.strapdown.time.ns, t);
        const aiding::SampleFrame frame = aiding::sample_frame(*this, sample.source_id);
        const PositionModel model =
            gnss_position_model(p_t.value, a_t.value, frame.lever_arm, terms.specific_force, dts);
        aiding::Batch3<15> batch;
        const Vector3 r = m.value - model.predicted;
        batch.residual = {r[0], r[1], r[2]};
        aiding::append_block(batch, model.position, VariableType::Position, 0, terms.time_ns, 3,
                             true);
        if (variable_exists(VariableType::Velocity))
            aiding::append_block(batch, model.velocity, VariableType::Velocity, 0, terms.time_ns);
        aiding::append_attitude(*this, batch, model.attitude, terms.time_ns);
        if (is_aiding_frame(sample.source_id)) {
            aiding::append_present(*this, batch, model.offset, VariableType::FrameOffset,
                                   3 * (sample.source_id - 1), terms.time_ns);
        }
        Vector3 sigma{sample.value.sigma[0], sample.value.sigma[1], sample.value.sigma[2]};
        receiver_agreement.position.add(t * 1e-9, r, sigma, p_t.sigma);
        position_aided(t, std::cos(sample.value.latitude), r, sigma, p_t.sigma);
        if (!realign_after_loss_pending)
            aiding::whiten_and_add(*this, batch, in_use.position_robust, sigma, entry);
    }
    aiding_summary.collecting().push_back(entry);
}

void BrantelNavFilter::gnss_position_ecef_update(const QueuedLlh& queued, bool enable) {
    const auto& sample = queued.sample;
    AidingSummaryEntry entry =
        make_summary_entry(clock_fit, epoch_solution_history, sample.time, sample.source_id,
                           sample.kind, (epoch_input_overflow & position2_ring_bit) != 0);
    const std::int64_t t = sample.time.ns;
    if (enable && variable_exists(VariableType::Position) && epoch.strapdown.position.valid) {
        entry.indicator |= indicator::enabled;
        const AttitudeEstimate a_t = attitude_at_time(t);
        const VectorEstimate3 p_t = position_at_time(t);
        if (!a_t.valid || !p_t.valid) return;
        const EpochTerms terms = epoch_terms(epoch, epoch_interval_ns);
        const double dts = seconds_between_ns(epoch.strapdown.time.ns, t);
        const aiding::SampleFrame frame = aiding::sample_frame(*this, sample.source_id);
        const PositionModel model =
            gnss_position_model(p_t.value, a_t.value, frame.lever_arm, terms.specific_force, dts);
        const Matrix3 r_l = Navigation::quaternion_to_dcm(epoch.local_frame.rotation);
        const Vector3 predicted =
            epoch.local_frame.translation + rotate(epoch.local_frame.rotation, p_t.value) +
            rotate(quaternion_product(epoch.local_frame.rotation, a_t.value), frame.lever_arm);
        const Vector3 measured{sample.value.latitude, sample.value.longitude, sample.value.height};
        aiding::Batch3<15> batch;
        const Vector3 r = measured - predicted;
        batch.residual = {r[0], r[1], r[2]};
        using Navigation::matrix_multiply;
        aiding::append_block(batch, r_l, VariableType::Position, 0, terms.time_ns, 3, true);
        if (variable_exists(VariableType::Velocity))
            aiding::append_block(batch, matrix_multiply(r_l, model.velocity),
                                 VariableType::Velocity, 0, terms.time_ns);
        aiding::append_attitude(*this, batch, matrix_multiply(r_l, model.attitude), terms.time_ns);
        if (is_aiding_frame(sample.source_id)) {
            aiding::append_present(*this, batch, matrix_multiply(r_l, model.offset),
                                   VariableType::FrameOffset, 3 * (sample.source_id - 1),
                                   terms.time_ns);
        }
        // The residual on the local axes; the sample's ECEF sigmas as one figure for each of them.
        const Vector3& s = sample.value.sigma;
        const double sigma = std::sqrt((s[0] * s[0] + s[1] * s[1] + s[2] * s[2]) / 3.0);
        const Vector3 local_r = epoch.local_frame.rotation.rotate_by_conjugate(r);
        receiver_agreement.position.add(t * 1e-9, local_r, Vector3(sigma), p_t.sigma);
        const double equatorial_m = std::hypot(measured[0], measured[1]);
        const double radius_m = std::hypot(equatorial_m, measured[2]);
        position_aided(t, radius_m > 0 ? equatorial_m / radius_m : 0.0, local_r, Vector3(sigma),
                       p_t.sigma);
        if (!realign_after_loss_pending)
            aiding::whiten_and_add(*this, batch, in_use.position_robust, sample.value.sigma, entry);
    }
    aiding_summary.collecting().push_back(entry);
}

}  // namespace brantel_dev
