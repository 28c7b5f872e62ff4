// Initialisation after a reset: heading, local frame, velocity and position from the aiding
// inputs, the newest GNSS sample times, and the pressure and altitude references.
#include <cmath>
#include <numbers>

#include "sim/brantel_dev/filter/nav_filter.h"
#include "sim/brantel_dev/filter/nav_state_operations.h"

namespace brantel_dev {

namespace {

// Looks at the newest entry only: if that one is invalid the result is null, even when older
// entries are valid. The pointer refers into the ring, so use it before the ring changes.
template <class Ring>
const auto* newest_valid(const Ring& ring) {
    using Sample = decltype(&ring.back().sample);
    // The cast gives both return statements the same pointer type, which the deduced return type
    // requires.
    if (ring.empty() || !ring.back().sample.value.valid) return static_cast<Sample>(nullptr);
    return &ring.back().sample;
}

// The lever arm of the antenna frame with this id (frames 1 to 3), from the settings.
Vector3 lever_arm(const FilterSettings& settings, std::uint8_t source_id) {
    // An id outside the table gets a zero lever arm, as if the antenna sat at the vehicle's
    // origin; the check also protects the index id - 1 below.
    if (source_id < 1 || source_id > 3) return Vector3(0);
    return frame_pose_from_aiding_frame(settings.aiding_frames[source_id - 1]).translation;
}

// Raises the two times to the newest queue time found and never lowers them, so repeated calls
// over the same ring are harmless. A sample with sigmas (1, 1, 0) moves the horizontal time only;
// one with three positive sigmas moves both.
template <class Ring>
void track_sample_times(const Ring& ring, std::int64_t& horizontal_ns, std::int64_t& full_ns) {
    for (std::size_t i = 0; i < ring.size(); ++i) {
        const auto& queued = ring.at(i);
        const auto& value = queued.sample.value;
        if (!value.valid) continue;
        if (value.sigma[0] > 0 && value.sigma[1] > 0) {
            if (queued.queue_time_ns > horizontal_ns) horizontal_ns = queued.queue_time_ns;
            if (value.sigma[2] > 0 && queued.queue_time_ns > full_ns)
                full_ns = queued.queue_time_ns;
        }
    }
}

}  // namespace

// Fills heading and velocity only where they are still invalid, so a running solution is not
// overwritten. Both steps need a valid attitude.
void BrantelNavFilter::initialise_from_heading_and_vehicle_velocity() {
    NavState& sd = current.strapdown;
    if (!sd.heading_valid() && sd.attitude.valid && configured.heading_from_external) {
        if (const auto* heading = newest_valid(live.heading_inputs)) {
            set_heading(sd, heading->value.heading, heading->value.sigma, heading->value.valid);
        }
    }
    if (!sd.velocity.valid && sd.attitude.valid && configured.vehicle_velocity_enabled) {
        if (const auto* sample = newest_valid(live.vehicle_velocity_inputs)) {
            // The attitude turns vehicle (body) axes into the local frame, so a vehicle-frame
            // velocity reaches the local frame through it, not through its inverse.
            sd.velocity.value = rotate(sd.attitude.value, sample->value.value);
            // The norm of the three sigmas is used for each local axis, because the rotation mixes
            // the axes and no single one can be kept apart. Sigmas of (0.1, 0.2, 0.2) give 0.3 on
            // each axis, which is not less than the sigma along any direction.
            const double sigma = Navigation::norm(sample->value.sigma);
            sd.velocity.sigma = Vector3{sigma, sigma, sigma};
            sd.velocity.valid = true;
        }
    }
}

// The steps build on each other: heading first, then the local frame, then velocity, which needs
// the heading, and last position, which counts as valid only when all of these are there. In this
// order one call can complete the whole alignment; otherwise the missing parts are tried again at
// the next call.
void BrantelNavFilter::run_alignment() {
    NavState& sd = current.strapdown;
    if (!sd.heading_valid() && sd.attitude.valid &&
        (configured.heading_from_gnss_velocity || heading_from_course_after_loss) &&
        !live.velocity_inputs.empty()) {
        // The course stands in for the heading, which holds only when the vehicle moves along its
        // own forward axis; the speed threshold is passed so that the helper can reject a course
        // from too slow a motion.
        const Navigation::Heading course = heading_from_velocity(
            live.velocity_inputs.back().sample.value, configured.heading_speed_sq_threshold);
        if (course.valid) {
            set_heading(sd, course.heading, 0.05, true);
            // Only velocity solutions that aid the filter confirm the course.
            if (in_use.gnss_velocity_enabled != 0) receiver_agreement.course_heading_set();
        }
    }

    // The frame is set once, at the first usable fix, and later fixes do not move it while it
    // stays tracked. The second position input counts only when the newest sample of the first is
    // missing or invalid.
    if (!current.local_frame.tracked) {
        VectorEstimate3 origin;
        if (const auto* llh = newest_valid(live.position_inputs)) {
            origin = brantel_dev::llh_to_ecef(llh->value);
        } else if (const auto* second = newest_valid(live.position2_inputs)) {
            origin = brantel_dev::llh_to_ecef(second->value);
        }
        if (origin.valid) {
            const AttitudeEstimate to_ned = Navigation::ecef_to_ned_rotation(origin);
            current.local_frame = FramePose{};
            current.local_frame.translation = origin.value;
            // The helper's rotation goes from ECEF to north-east-down, while the frame stores the
            // way from local axes to ECEF, hence the conjugate.
            current.local_frame.rotation = to_ned.value.conjugate();
            current.local_frame.tracked = true;
        }
    }

    if (!sd.velocity.valid && configured.init_velocity_from_gnss && sd.attitude.valid &&
        sd.heading_valid()) {
        if (const auto* ned = newest_valid(live.velocity_inputs)) {
            // The first input is already in north-east-down axes and is copied with its sigma. The
            // second is in ECEF, so it also needs a tracked frame, whose conjugate rotation brings
            // it into local axes.
            sd.velocity = ned->value;
        } else if (const auto* ecef = newest_valid(live.velocity2_inputs);
                   ecef != nullptr && current.local_frame.tracked) {
            sd.velocity = {rotate(current.local_frame.rotation.conjugate(), ecef->value.value),
                           Vector3(0), true};
        }
    }

    if (!sd.position.valid && configured.init_position_from_gnss) {
        std::uint8_t source = 0;
        bool found = false;
        if (const auto* llh = newest_valid(live.position_inputs)) {
            source = llh->source_id;
            found = true;
        } else if (const auto* second = newest_valid(live.position2_inputs)) {
            source = second->source_id;
            found = true;
        }
        if (found) {
            // The frame's origin lies at the antenna fix, so the vehicle sits at minus the lever
            // arm turned into local axes. With a level attitude and an antenna 1 m above the
            // vehicle, lever arm (0, 0, -1), the position is (0, 0, 1), 1 m below the origin. Only
            // the source id of the fix is needed here.
            sd.position.value = rotate(sd.attitude.value, -lever_arm(configured, source));
            // The value is written in either case, but while a prerequisite is missing it stays
            // invalid and is computed afresh at the next call.
            sd.position.valid = sd.heading_valid() && sd.attitude.valid && sd.velocity.valid &&
                                current.local_frame.tracked;
        }
    }

    track_sample_times(live.position_inputs, current.last_horizontal_position_ns,
                       current.last_3d_position_ns);
    track_sample_times(live.velocity_inputs, current.last_horizontal_velocity_ns,
                       current.last_3d_velocity_ns);
}

// Reads the magnetometer samples of the epoch input, not the live rings used by the other steps.
// The second magnetometer is tried only when the first has no valid newest sample.
void BrantelNavFilter::initialise_heading_from_magnetometer() {
    NavState& sd = current.strapdown;
    if (sd.heading_valid() || !sd.attitude.valid || !configured.heading_from_magnetometer) return;
    const auto* sample = newest_valid(epoch_input.magnetometer_inputs);
    if (sample == nullptr) sample = newest_valid(epoch_input.magnetometer2_inputs);
    if (sample == nullptr) return;
    // The configured declination is used in mode 3 only; fmod keeps its sign and brings it within
    // one turn.
    const double declination =
        in_use.declination_mode == 3 ? std::fmod(in_use.declination, 2 * std::numbers::pi) : 0.0;
    const double d = heading_difference(sample->value.value, sd.attitude.value, declination);
    const double yaw = Navigation::quaternion_to_euler(sd.attitude.value)[2];
    // The helper returns a difference, so it is added to the present yaw to give the absolute
    // heading.
    set_heading(sd, yaw + d, 0.05, true);
}

// Sets both references together, once: a valid pressure reference ends the call. It needs a height
// with a sigma below 2, and adds the correction remainder to the position because that part has
// not yet been moved into the strapdown state.
void BrantelNavFilter::initialise_altitude_references() {
    const NavState& sd = current.strapdown;
    const NavState& rem = current.correction_remainder;
    // The ECEF conversion turns the local sigmas with the frame's rotation.
    const VectorEstimate3 local{
        sd.position.value + rem.position.value, sd.position.sigma,
        sd.position.valid && rem.position.valid && current.local_frame.tracked};
    const Llh llh = Navigation::ecef_to_llh(transform_vector_estimate(current.local_frame, local));
    // A sigma turned as a vector can come out negative; its size is what counts.
    const double height_sigma = std::fabs(llh.sigma[2]);
    const bool height_known = llh.valid && height_sigma < 2.0;
    if (current.pressure_reference.valid || !height_known) return;

    const QueuedScalar* sample = nullptr;
    // The first sensor wins when it is enabled and its newest sample is valid; otherwise the
    // second is tried.
    if (configured.pressure1_enabled && !live.pressure_inputs.empty() &&
        live.pressure_inputs.back().sample.value.valid) {
        sample = &live.pressure_inputs.back();
    } else if (configured.pressure2_enabled && !live.pressure2_inputs.empty() &&
               live.pressure2_inputs.back().sample.value.valid) {
        sample = &live.pressure2_inputs.back();
    }
    if (sample == nullptr) return;
    // The two references are chosen so that the pressure prediction starts at the measurement. At
    // this height the exponent in pressure_update is zero, and a reading of 1003.25 against a sea
    // level pressure of 1013.25 gives a reference of -10, so the prediction is 1013.25 - 10 =
    // 1003.25, provided both settings copies agree.
    current.pressure_reference = {sample->sample.value.value - configured.sea_level_pressure_hpa,
                                  configured.pressure_reference_sigma, true};
    current.altitude_reference = {llh.height - configured.altitude_offset, height_sigma, true};
}

}  // namespace brantel_dev
