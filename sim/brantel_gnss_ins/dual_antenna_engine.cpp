/*
 * Feeds the navigation filter from recorded GNSS solutions. A record first updates its receiver's
 * stored clock; only if it comes from the primary receiver do its parts go on, each converted to
 * filter units, stamped in local time through the clock model and queued in the filter's input.
 * Samples taken while the clock model is missing or invalid are still queued, but marked invalid.
 * IMU propagation runs beside this and keeps the filter's time in GPS terms. The filter and clock
 * links may be null, and every path that uses them tests for that.
 */
#include "sim/brantel_gnss_ins/dual_antenna_engine.h"

#include "sim/brantel_gnss_ins/gps_stamp_time.h"
#include "sim/brantel_gnss_ins/nav_filter.h"

namespace brantel_gnss_ins {

namespace {

constexpr double radians_per_degree = 0.017453292519943295;

// The filter's GNSS sample source id of a receiver: aiding frames 6 and 7 are the antennas.
std::uint8_t source_of(std::uint8_t receiver) { return static_cast<std::uint8_t>(receiver + 5); }

std::int64_t gps_time_ns(const zeb::data_shared::GpsTimestamp& stamp) {
    return gps_stamp_ns(stamp.week_number, stamp.tow);
}

// All four bits must be set (together 0x1B) and others are ignored: flags 0x1F pass, 0x0B fail for
// want of 0x10.
constexpr std::uint16_t pos_llh_required = 0x1 | 0x2 | 0x8 | 0x10;

}  // namespace

// Ids count from 1 and the array from 0, so id 3 writes element 2. An id outside 1 to 4 changes
// nothing.
void DualAntennaEngine::set_constellation(int constellation_id, bool enabled) {
    if (constellation_id >= 1 && constellation_id <= 4) {
        constellation_enabled[constellation_id - 1] = enabled ? 1 : 0;
    }
}

// The range test comes first because it guards the array index; an unknown id reads as off.
bool DualAntennaEngine::constellation_on(int constellation_id) const {
    return constellation_id >= 1 && constellation_id <= 4 &&
           constellation_enabled[constellation_id - 1] != 0;
}

void DualAntennaEngine::reset() {
    filter_gps_time = Timestamp{};
    receiver_position = VectorEstimate<double, 3>{};
    receiver_clocks[0] = ReceiverClock{};
    receiver_clocks[1] = ReceiverClock{};
    last_propagation_local_ns = 0;
}

bool DualAntennaEngine::clock_valid() const {
    return clock_model != nullptr && clock_model->is_valid();
}

// The 0 returned for other modes or a missing filter equals no accepted receiver number, so
// add_receiver_solution then queues nothing.
std::uint8_t DualAntennaEngine::primary_receiver() const {
    if (filter == nullptr) return 0;
    const std::uint8_t source = filter->settings.aiding_source_mode;
    return (source == 1 || source == 2) ? source : 0;
}

// The local time is noted even without a usable clock, while filter_gps_time then keeps its last
// value. The time converted is that of the filter's solution, not local_ns.
void DualAntennaEngine::propagate_with_imu(std::int64_t local_ns, const Vector3&) {
    last_propagation_local_ns = local_ns;
    if (!clock_valid() || filter == nullptr) return;
    filter_gps_time = Timestamp{clock_model->to_gps_time(filter->solution.time), 0, true};
}

void DualAntennaEngine::process_epoch() {
    // Without the heading search there is never a new heading epoch, and the status record
    // keeps its content.
}

void DualAntennaEngine::add_receiver_solution(std::uint8_t receiver,
                                              const GnssReceiverRecord& record) {
    if (receiver != 1 && receiver != 2) return;
    const bool clock_ok = clock_valid();
    if (record.has(GnssReceiverRecord::clock_info_2_part)) {
        const zeb::data_gnss::ClockInfo2& c = record.clock_info_2;
        // The valid flag records whether the clock model was usable when the record arrived.
        receiver_clocks[receiver - 1] = ReceiverClock{
            c.bias, c.drift, c.bias_accuracy_estimate, c.drift_accuracy_estimate, clock_ok};
    }
    // This test must stay below the clock update, or the other receiver's clock would never be
    // stored.
    if (filter == nullptr || receiver != primary_receiver()) return;

    SensorInput& input = filter->input;
    // Two times go with a sample: the filter's solution time at queueing, and the measurement's
    // own time in t_local.
    const std::int64_t queue_time = filter->solution.time;
    std::int64_t t_local = 0;
    // Without a clock model the time stays 0, which does no harm as clock_ok is then false and
    // marks each sample invalid.
    if (clock_model != nullptr) t_local = clock_model->to_local_time(gps_time_ns(record.gps_timestamp));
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
        sample.value.valid = clock_ok && (p.valid_flags & pos_llh_required) == pos_llh_required;
        NavFilterOrvaneGnssIns::push_vector_sample(input.gnss_llh_position, queue_time, sample);
    }
    if (record.has(GnssReceiverRecord::vel_ned_part)) {
        const zeb::data_gnss::VelNed& v = record.vel_ned;
        Sampled<VectorEstimate<double, 3>> sample;
        header(sample);
        sample.value.value = Vector3(static_cast<double>(v.v.x), static_cast<double>(v.v.y),
                                     static_cast<double>(v.v.z));
        sample.value.sigma = Vector3(static_cast<double>(v.speed_accuracy));
        // An exact match, unlike the bit test for the position above: any further bit set also
        // makes the sample invalid.
        sample.value.valid = clock_ok && v.valid_flags == 0x3F;
        NavFilterOrvaneGnssIns::push_vector_sample(input.gnss_ned_velocity, queue_time, sample);
    }
    if (record.has(GnssReceiverRecord::clock_info_2_part)) {
        const zeb::data_gnss::ClockInfo2& c = record.clock_info_2;
        QueuedReceiverClockSample queued;
        // The clock sample is appended directly, so its queue time is filled in here instead of
        // being passed to push_vector_sample.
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
        sample.value.valid = clock_ok && p.valid_flags == 3;
        receiver_position = sample.value;
        NavFilterOrvaneGnssIns::push_vector_sample(input.gnss_ecef_position, queue_time, sample);
    } else if (record.has(GnssReceiverRecord::pos_llh_part)) {
        const zeb::data_gnss::PosLlh& p = record.pos_llh;
        // The conversion takes degrees, so the record's own values go in, not the radians queued
        // above.
        receiver_position = llh_to_ecef(
            llh_from_degrees(p.latitude, p.longitude, p.ellipsoid_height, 0.0, 0.0, 0.0, true));
    } else {
        // With no position in the record the old one is dropped, so that it can't pass for the
        // current one.
        receiver_position = VectorEstimate<double, 3>{};
    }
    if (record.has(GnssReceiverRecord::vel_ecef_part)) {
        const zeb::data_gnss::VelEcef& v = record.vel_ecef;
        Sampled<VectorEstimate<double, 3>> sample;
        header(sample);
        sample.value.value = Vector3(static_cast<double>(v.v.x), static_cast<double>(v.v.y),
                                     static_cast<double>(v.v.z));
        sample.value.sigma = Vector3(static_cast<double>(v.v_accuracy));
        sample.value.valid = clock_ok && v.valid_flags == 3;
        NavFilterOrvaneGnssIns::push_vector_sample(input.gnss_ecef_velocity, queue_time, sample);
    }
}

void DualAntennaEngine::add_raw_observations(const zeb::data_gnss::Raw*, std::uint32_t count1,
                                             const zeb::data_gnss::Raw*, std::uint32_t count2,
                                             const zeb::data_gnss::GpsEphemeris*, std::uint32_t,
                                             const zeb::data_gnss::GpsEphemeris*, std::uint32_t,
                                             const zeb::data_gnss::GpsEphemeris*, std::uint32_t) {
    // Which receivers delivered observations is noted on every call, before any test.
    std::uint16_t flags = status.status_flags;
    // Each bit follows the latest call and the other bits are kept: from 0x5 with counts 0 and 12,
    // the flags go to 0x4, then 0x6.
    flags = static_cast<std::uint16_t>(count1 != 0 ? flags | 0x1 : flags & ~0x1);
    flags = static_cast<std::uint16_t>(count2 != 0 ? flags | 0x2 : flags & ~0x2);
    status.status_flags = flags;
}

}  // namespace brantel_gnss_ins
