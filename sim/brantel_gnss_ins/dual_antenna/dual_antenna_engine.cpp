/*
 * Carries receiver solutions into the filter's input queues, and the heading tracker's result into
 * the same input and the status message. Each IMU step hands the tracker the filter's GPS time and
 * attitude; process_epoch takes a heading out once the tracker's histogram has shifted.
 * receiver_position and receiver_clocks are shared state: add_receiver_solution writes them, the
 * raw-observation processing needs them for lines of sight and phase alignment, and process_epoch
 * tests the position's sigma. The status flags are shared as well: add_raw_observations keeps bits
 * 0x1 and 0x2, process_epoch keeps 0x4.
 */
#include "sim/brantel_gnss_ins/dual_antenna/dual_antenna_engine.h"

#include "sim/brantel_gnss_ins/dual_antenna/gps_stamp_time.h"
#include "sim/brantel_gnss_ins/filter/nav_filter.h"

namespace brantel_gnss_ins {

namespace {

constexpr double radians_per_degree = 0.017453292519943295;

// The filter's GNSS sample source id of a receiver: aiding frames 6 and 7 are the antennas.
std::uint8_t source_of(std::uint8_t receiver) { return static_cast<std::uint8_t>(receiver + 5); }

std::int64_t gps_time_ns(const zeb::data_shared::GpsTimestamp& stamp) {
    return gps_stamp_ns(stamp.week_number, stamp.tow);
}

}  // namespace

// Ids are one-based, so Galileo (3) sits in slot 2; an id outside 1 to 4 is ignored.
void DualAntennaEngine::set_constellation(int constellation_id, bool enabled) {
    if (constellation_id >= 1 && constellation_id <= 4) {
        constellation_enabled[constellation_id - 1] = enabled ? 1 : 0;
    }
}

// An id outside 1 to 4 reads as off, so observations that carry one are skipped.
bool DualAntennaEngine::constellation_on(int constellation_id) const {
    return constellation_id >= 1 && constellation_id <= 4 &&
           constellation_enabled[constellation_id - 1] != 0;
}

void DualAntennaEngine::reset() {
    filter_gps_time = Timestamp{};
    receiver_position = VectorEstimate<double, 3>{};
    // A default clock has bias 0, so align_observation leaves the phase as it is until the next
    // clock part arrives.
    receiver_clocks[0] = ReceiverClock{};
    receiver_clocks[1] = ReceiverClock{};
    last_propagation_local_ns = 0;
    satellite_states.clear();
    heading_tracker.reset();
}

bool DualAntennaEngine::clock_valid() const {
    return clock_model != nullptr && clock_model->is_valid();
}

// The result 0 matches neither receiver: solutions then update only the clocks, and raw
// observations only the status flags.
std::uint8_t DualAntennaEngine::primary_receiver() const {
    if (filter == nullptr) return 0;
    const std::uint8_t source = filter->settings.aiding_source_mode;
    return (source == 1 || source == 2) ? source : 0;
}

Vector3 DualAntennaEngine::antenna_baseline() const {
    // A zero baseline fails the length test in process_epoch, so without a filter the offsets
    // never count as valid.
    if (filter == nullptr) return Vector3(0.0);
    const FilterSettings& settings = filter->settings;
    return frame_pose_from_aiding_frame(settings.aiding_frames[5]).translation -
           frame_pose_from_aiding_frame(settings.aiding_frames[6]).translation;
}

// Body to local north-east-down, as the filter composes its heading output.
AttitudeEstimate DualAntennaEngine::filter_attitude() const {
    // Reads the filter without a null test; the caller must have made it, as propagate_with_imu
    // does.
    const NavState& state = filter->solution.state;
    AttitudeEstimate attitude = state.attitude;
    attitude.value = product(state.frame_attitude.value, state.attitude.value);
    attitude.valid = state.frame_attitude.valid && state.attitude.valid;
    return attitude;
}

void DualAntennaEngine::propagate_with_imu(std::int64_t local_ns, const Vector3& rotation) {
    // Noted before the test below, so it advances even while the clock model is not valid.
    last_propagation_local_ns = local_ns;
    if (!clock_valid() || filter == nullptr) return;
    // The tracker runs on the time of the filter's solution, converted to GPS time, and not on
    // local_ns.
    filter_gps_time = Timestamp{clock_model->to_gps_time(filter->solution.time), 0, true};
    heading_tracker.propagate(filter_gps_time, filter_attitude(), antenna_baseline(), rotation,
                              epoch_period_ns);
}

void DualAntennaEngine::process_epoch() {
    // Until the histogram shifts, no heading is queued and the status keeps its previous values.
    if (!heading_tracker.shift_heading_histogram()) return;
    const Sampled<Heading> sample = heading_tracker.heading_sample();
    // Only a valid heading reaches the filter; the status below is updated either way.
    if (sample.value.valid && filter != nullptr) {
        QueuedHeadingSample queued;
        queued.queue_time_ns = filter->solution.time;
        queued.sample = sample;
        filter->input.dual_antenna_headings.push_back(queued);
    }

    const std::int64_t epoch_ns = sample.time.ns;
    // Time within the GPS week of 604800 s: an epoch at 604801.5 s gives 1.5.
    status.time_of_week =
        epoch_ns > 0 ? static_cast<float>(static_cast<double>(epoch_ns % nanoseconds_per_gps_week) * 1e-9)
                     : 0.0F;
    status.heading = static_cast<float>(sample.value.heading);
    status.heading_unc = static_cast<float>(sample.value.sigma);

    const double baseline_m = norm(antenna_baseline());
    const bool offsets_valid = baseline_m >= 0.25 && baseline_m <= 5.0;
    // Only bit 0x4 changes; 0x1 and 0x2 hold which receivers delivered observations and must
    // survive.
    status.status_flags = static_cast<std::uint16_t>(
        offsets_valid ? status.status_flags | 0x4 : status.status_flags & ~0x4);

    // Whole seconds plus the remainder, so that the age keeps its nanoseconds at any epoch time.
    const std::int64_t age_ns = epoch_ns - heading_tracker.epoch().last_solve_time.ns;
    const double age_s = static_cast<double>(age_ns / 1'000'000'000) +
                         static_cast<double>(age_ns % 1'000'000'000) * 1e-9;
    // Needs observations from both receivers and a plausible baseline.
    const bool flags_complete = (status.status_flags & 0x7) == 0x7;
    // The limit applies to the length of the sigma vector, not to each axis: sigmas of 10, 10 and
    // 15 m give about 20.6 and fail. A sigma that is not a number fails too, since its comparison
    // is false.
    const bool usable = age_s <= 10.0 && norm(receiver_position.sigma) <= 20.0 &&
                        sample.value.sigma > 0.0 && flags_complete;
    using FixType = zeb::data_filter::GnssDualAntennaStatus::FixType;
    // A float fix is a usable solution whose heading sample is not valid. The tests here affect
    // only the status: a valid heading queued above stays queued even when the fix is none.
    const FixType fix = !usable              ? FixType::FIX_NONE
                        : sample.value.valid ? FixType::FIX_DA_FIXED
                                             : FixType::FIX_DA_FLOAT;
    status.fix_type = static_cast<std::uint8_t>(fix);
    status.valid_flags = 1;
}

// A sample counts only when its flags vouch for it and its numbers are all finite: a damaged
// record may carry set flags over numbers that are not.
void DualAntennaEngine::add_receiver_solution(std::uint8_t receiver,
                                              const GnssReceiverRecord& record) {
    // The number also indexes receiver_clocks, so others must stop here.
    if (receiver != 1 && receiver != 2) return;
    const bool clock_ok = clock_valid();
    // Comes before the primary-receiver test because align_observation needs the clock of either
    // receiver.
    if (record.has(GnssReceiverRecord::clock_info_2_part)) {
        const zeb::data_gnss::ClockInfo2& c = record.clock_info_2;
        receiver_clocks[receiver - 1] = ReceiverClock{c.bias, c.drift, c.bias_accuracy_estimate,
                                                      c.drift_accuracy_estimate, clock_ok};
    }
    if (filter == nullptr || receiver != primary_receiver()) return;

    SensorInput& input = filter->input;
    const std::int64_t queue_time = filter->solution.time;
    // Stays 0 without a clock model; clock_ok is then false, so no sample of this record is marked
    // valid.
    std::int64_t t_local = 0;
    if (clock_model != nullptr)
        t_local = clock_model->to_local_time(gps_time_ns(record.gps_timestamp));
    // Common head of all samples of this record; receiver 1 becomes source 6 and receiver 2 source
    // 7.
    auto header = [&](auto& sample) {
        sample.source_id = source_of(receiver);
        sample.kind = 1;
        sample.time = Timestamp{t_local, 0, true};
        sample.second_time = Timestamp{};
    };

    if (record.has(GnssReceiverRecord::pos_llh_part)) {
        const zeb::data_gnss::PosLlh& p = record.pos_llh;
        Sampled<Llh> sample;
        header(sample);
        sample.value.latitude = p.latitude * radians_per_degree;
        sample.value.longitude = p.longitude * radians_per_degree;
        sample.value.height = p.ellipsoid_height;
        sample.value.sigma = Vector3(static_cast<double>(p.horizontal_accuracy),
                                     static_cast<double>(p.horizontal_accuracy),
                                     static_cast<double>(p.vertical_accuracy));
        // An invalid sample is queued all the same and carries its state in this flag.
        sample.value.valid = clock_ok && position_fixed(p) && all_finite(sample.value);
        NavFilterOrvaneGnssIns::push_vector_sample(input.gnss_llh_position, queue_time, sample);
    }
    if (record.has(GnssReceiverRecord::vel_ned_part)) {
        const zeb::data_gnss::VelNed& v = record.vel_ned;
        Sampled<VectorEstimate<double, 3>> sample;
        header(sample);
        sample.value.value = Vector3(static_cast<double>(v.v.x), static_cast<double>(v.v.y),
                                     static_cast<double>(v.v.z));
        sample.value.sigma = Vector3(static_cast<double>(v.speed_accuracy));
        // Kept apart from clock_ok because a speed needs no time stamp: it is vouched for even
        // while the clock model is not valid.
        const bool vouched = v.valid_flags == 0x3F && all_finite(sample.value);
        sample.value.valid = clock_ok && vouched;
        if (vouched) input.vouch_receiver_speed(norm(sample.value.value));
        NavFilterOrvaneGnssIns::push_vector_sample(input.gnss_ned_velocity, queue_time, sample);
    }
    if (record.has(GnssReceiverRecord::clock_info_2_part)) {
        const zeb::data_gnss::ClockInfo2& c = record.clock_info_2;
        QueuedReceiverClockSample queued;
        queued.queue_time_ns = queue_time;
        header(queued.sample);
        queued.sample.value.value = Matrix<double, 2, 1>(c.bias, c.drift);
        queued.sample.value.sigma =
            Matrix<double, 2, 1>(c.bias_accuracy_estimate, c.drift_accuracy_estimate);
        queued.sample.value.valid = clock_ok;
        input.clock_drift_inputs.push_back(queued);
    }
    if (record.has(GnssReceiverRecord::pos_ecef_part)) {
        const zeb::data_gnss::PosEcef& p = record.pos_ecef;
        Sampled<VectorEstimate<double, 3>> sample;
        header(sample);
        sample.value.value = Vector3(p.x.x, p.x.y, p.x.z);
        sample.value.sigma = Vector3(static_cast<double>(p.x_accuracy));
        sample.value.valid = clock_ok && p.valid_flags == 3 && all_finite(sample.value);
        // Taken over even when invalid, so a lost fix also stops the raw-observation processing
        // instead of leaving it on an old position.
        receiver_position = sample.value;
        NavFilterOrvaneGnssIns::push_vector_sample(input.gnss_ecef_position, queue_time, sample);
    } else if (record.has(GnssReceiverRecord::pos_llh_part)) {
        // A receiver without a fix records zeros with its flags clear: the origin of the lines
        // of sight is only what the receiver vouches for.
        const zeb::data_gnss::PosLlh& p = record.pos_llh;
        // The geodetic position stands in only when the record has no fresh ECEF part.
        const Llh llh = llh_from_degrees(p.latitude, p.longitude, p.ellipsoid_height, 0.0, 0.0, 0.0,
                                         position_fixed(p));
        receiver_position = llh_to_ecef(llh);
        // Finite values are required before and after the conversion.
        receiver_position.valid =
            clock_ok && llh.valid && all_finite(llh) && all_finite(receiver_position);
    } else {
        // A record of the primary receiver without a position part drops the earlier position
        // rather than keeping it.
        receiver_position = VectorEstimate<double, 3>{};
    }
    if (record.has(GnssReceiverRecord::vel_ecef_part)) {
        const zeb::data_gnss::VelEcef& v = record.vel_ecef;
        Sampled<VectorEstimate<double, 3>> sample;
        header(sample);
        sample.value.value = Vector3(static_cast<double>(v.v.x), static_cast<double>(v.v.y),
                                     static_cast<double>(v.v.z));
        sample.value.sigma = Vector3(static_cast<double>(v.v_accuracy));
        // The flags must equal 3 exactly; as with the north-east-down velocity, the clock decides
        // only the sample's validity, not the vouched speed.
        const bool vouched = v.valid_flags == 3 && all_finite(sample.value);
        sample.value.valid = clock_ok && vouched;
        if (vouched) input.vouch_receiver_speed(norm(sample.value.value));
        NavFilterOrvaneGnssIns::push_vector_sample(input.gnss_ecef_velocity, queue_time, sample);
    }
}

}  // namespace brantel_gnss_ins
