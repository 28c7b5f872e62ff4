// The dual-antenna engine's carrier-phase side: one GNSS epoch of raw observations of both
// receivers becomes a delta-range set of the primary receiver and, per signal, a set of whitened
// double differences between the antennas, which also feed the heading search.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <optional>
#include <type_traits>

#include "sim/brantel_gnss_ins/dual_antenna/dual_antenna_engine.h"
#include "sim/brantel_gnss_ins/filter/nav_filter.h"

namespace brantel_gnss_ins {
namespace {

using zeb::data_gnss::GnssSignalId;
using zeb::data_gnss::Raw;

// The signals differenced between the receivers, in the order their sets reach the filter.
constexpr std::array<GnssSignalId, 6> between_receiver_signals = {
    GnssSignalId::GPS_L1CA,    GnssSignalId::GPS_L2CL,     GnssSignalId::GPS_L5Q,
    GnssSignalId::GALILEO_E1C, GnssSignalId::GALILEO_E5BQ, GnssSignalId::GALILEO_E5AQ};

bool same_signal(const Raw& a, const Raw& b) {
    return a.gnss_id == b.gnss_id && a.satellite_id == b.satellite_id && a.signal_id == b.signal_id;
}


// The set's records, oldest first, in the ring's next set; the oldest set goes when it is full.
template <class Set, std::size_t N>
void push_measurement_set(RingBuffer<Set, N>& ring, const Set& set) {
    Set next;
    next.queue_time_ns = set.queue_time_ns;
    next.records.clear();
    for (std::size_t i = 0; i < set.records.size(); ++i) next.records.push_back(set.records.at(i));
    ring.push_back(next);
}

// The Galileo records arrive in the GPS layout (the adapter keeps both kinds in one ring type);
// the satellite states read them as what they are.
std::size_t galileo_records(const zeb::data_gnss::GpsEphemeris* records, std::uint32_t count,
                            std::array<zeb::data_gnss::GalileoEphemeris,
                                       DualAntennaEngine::galileo_ephemeris_capacity>& out) {
    static_assert(sizeof(zeb::data_gnss::GalileoEphemeris) == sizeof(zeb::data_gnss::GpsEphemeris));
    static_assert(std::is_trivially_copyable_v<zeb::data_gnss::GalileoEphemeris>);
    if (records == nullptr) return 0;
    const std::size_t n = std::min<std::size_t>(count, out.size());
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = std::bit_cast<zeb::data_gnss::GalileoEphemeris>(records[i]);
    }
    return n;
}

}  // namespace

ObservationMasks DualAntennaEngine::masks() const {
    return ObservationMasks{elevation_mask_deg, signal_strength_mask_dbhz};
}

// Kept in integers: read back from the aligned time of week (a double), an epoch time can come
// out one nanosecond short and then never match the heading search's epoch.
std::int64_t DualAntennaEngine::aligned_gps_ns(const Raw& observation) const {
    // A time that no week count can hold reads as zero, which is no epoch of the search.
    std::int64_t t = gps_time_ns(observation.week_number, observation.time_of_week).value_or(0);
    round_to_period(t, epoch_period_ns);
    return t > 0 ? t : 0;
}

Raw DualAntennaEngine::align_observation(const Raw& observation) const {
    Raw aligned = observation;
    // The receivers stamp their observations on their own clock, which steers to GPS time in
    // whole-millisecond jumps; the residual part of the bias is taken out of the phase.
    double g = 0.0;
    if (observation.receiver_id == 1 || observation.receiver_id == 2) {
        const double modulus_s = static_cast<double>(clock_offset_modulus_ns) * 1e-9;
        g = std::fmod(receiver_clocks[observation.receiver_id - 1].bias, modulus_s);
        if (g > 0.5 * modulus_s) {
            g -= modulus_s;
        } else if (g < -0.5 * modulus_s) {
            g += modulus_s;
        }
    }
    aligned.carrier_phase = observation.carrier_phase - static_cast<double>(observation.doppler) * g;

    const std::int64_t t = aligned_gps_ns(observation);
    if (t > 0) {
        aligned.time_of_week = static_cast<double>(t % nanoseconds_per_gps_week) * 1e-9;
        // A week past the 16-bit count is no time a receiver reports; it reads as no time.
        const std::int64_t week = t / nanoseconds_per_gps_week;
        aligned.week_number = static_cast<std::uint16_t>(week <= 0xFFFF ? week : 0);
        if (week > 0xFFFF) aligned.time_of_week = 0.0;
    } else {
        aligned.time_of_week = 0.0;
        aligned.week_number = 0;
    }
    return aligned;
}

void DualAntennaEngine::add_raw_observations(
    const zeb::data_gnss::Raw* receiver1, std::uint32_t count1, const zeb::data_gnss::Raw* receiver2,
    std::uint32_t count2, const zeb::data_gnss::GpsEphemeris* gps_ephemerides,
    std::uint32_t gps_count, const zeb::data_gnss::GpsEphemeris* galileo_ephemerides,
    std::uint32_t galileo_count, const zeb::data_gnss::GpsEphemeris*, std::uint32_t) {
    // A missing array is no observations, whatever its count says.
    if (receiver1 == nullptr) count1 = 0;
    if (receiver2 == nullptr) count2 = 0;
    // Which receivers delivered observations is noted on every call, before any test.
    std::uint16_t flags = status.status_flags;
    flags = static_cast<std::uint16_t>(count1 != 0 ? flags | 0x1 : flags & ~0x1);
    flags = static_cast<std::uint16_t>(count2 != 0 ? flags | 0x2 : flags & ~0x2);
    status.status_flags = flags;

    if (!clock_valid() || filter == nullptr || !receiver_position.valid) return;

    std::array<zeb::data_gnss::GalileoEphemeris, galileo_ephemeris_capacity> galileo{};
    const std::size_t galileo_kept = galileo_records(galileo_ephemerides, galileo_count, galileo);
    if (galileo_ephemerides != nullptr) dropped.galileo_ephemerides += galileo_count - galileo_kept;
    EphemerisTable ephemerides;
    if (gps_ephemerides != nullptr) ephemerides.gps = {gps_ephemerides, gps_count};
    ephemerides.galileo = {galileo.data(), galileo_kept};

    switch (primary_receiver()) {
        case 1:
            if (count1 == 0) return;
            add_delta_ranges(1, receiver1, count1, ephemerides);
            break;
        case 2:
            if (count2 == 0) return;
            add_delta_ranges(2, receiver2, count2, ephemerides);
            if (count1 == 0) return;
            break;
        default:
            return;
    }
    if (count2 == 0) return;
    add_single_differences(receiver1, count1, receiver2, count2, ephemerides);
}

void DualAntennaEngine::add_delta_ranges(std::uint8_t receiver, const Raw* observations,
                                         std::uint32_t count, const EphemerisTable& ephemerides) {
    DeltaRangeSet set;
    set.queue_time_ns = filter->solution.time;
    const Quaternion q = ecef_to_ned_rotation(receiver_position).value;
    const std::int64_t epoch_period = epoch_period_ns;

    for (std::uint32_t i = 0; i < count; ++i) {
        const Raw& c = observations[i];
        if (!constellation_on(c.gnss_id)) continue;
        const Raw* p = nullptr;
        for (std::size_t k = 0; k < previous_observations.size() && p == nullptr; ++k) {
            if (same_signal(previous_observations.at(k), c)) p = &previous_observations.at(k);
        }
        if (p == nullptr) continue;

        const Raw current = align_observation(c);
        const Raw previous = align_observation(*p);
        const std::int64_t current_ns = aligned_gps_ns(c);
        const std::int64_t interval_ns = current_ns - aligned_gps_ns(*p);
        // An interval that is not positive (the same epoch again, or a replay started over
        // earlier) is no time difference at all.
        if (!(interval_ns > 0 && interval_ns <= 2 * epoch_period &&
              c.lock_time >= minimum_lock_time_s &&
              c.lock_time >= p->lock_time)) {
            continue;
        }
        const KinematicState satellite =
            satellite_states.satellite_state(current, ephemerides, epoch_period);
        const PhaseDifference d =
            phase_difference(satellite, current, previous, receiver_position.value, q, masks());
        if (!d.valid) continue;

        DeltaRangeRecord record;
        record.source_id = static_cast<std::uint8_t>(receiver + 5);
        record.kind = 1;
        record.time = Timestamp{clock_model->to_local_time(current_ns), 0, true};
        record.second_time = Timestamp{interval_ns, 0, true};
        record.value = d;
        if (set.records.full()) ++dropped.delta_ranges;
        set.records.push_back(record);
    }
    push_measurement_set(filter->input.delta_range_sets, set);

    // Of more than the ring holds, the last ones stay.
    previous_observations.clear();
    for (std::uint32_t i = 0; i < count; ++i) previous_observations.push_back(observations[i]);
}

void DualAntennaEngine::add_single_differences(const Raw* receiver1, std::uint32_t count1,
                                               const Raw* receiver2, std::uint32_t count2,
                                               const EphemerisTable& ephemerides) {
    const Quaternion q = ecef_to_ned_rotation(receiver_position).value;
    if (!heading_tracker.epoch().time.valid) return;
    const std::int64_t epoch_ns = heading_tracker.epoch().time.ns;
    std::array<PhaseDifference, single_difference_capacity> singles{};
    std::size_t count = 0;

    for (std::uint32_t i = 0; i < count1; ++i) {
        const Raw& a = receiver1[i];
        if (!constellation_on(a.gnss_id)) continue;
        const Raw* b = nullptr;
        for (std::uint32_t k = 0; k < count2 && b == nullptr; ++k) {
            if (same_signal(receiver2[k], a)) b = &receiver2[k];
        }
        if (b == nullptr) continue;
        if (!(a.lock_time >= minimum_lock_time_s && b->lock_time >= minimum_lock_time_s)) continue;

        const Raw aligned_a = align_observation(a);
        const Raw aligned_b = align_observation(*b);
        if (aligned_gps_ns(a) != epoch_ns || aligned_gps_ns(*b) != epoch_ns) {
            continue;
        }
        const KinematicState satellite =
            satellite_states.satellite_state(aligned_a, ephemerides, epoch_period_ns);
        const PhaseDifference d =
            phase_difference(satellite, aligned_a, aligned_b, receiver_position.value, q, masks());
        if (!d.valid) continue;
        // The list keeps the first ones in receiver 1's order; the rest are counted.
        if (count == singles.size()) {
            ++dropped.single_differences;
            continue;
        }
        singles[count++] = d;
    }

    std::array<const PhaseDifference*, single_difference_capacity> sorted{};
    for (std::size_t i = 0; i < count; ++i) sorted[i] = &singles[i];
    std::stable_sort(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(count),
                     [](const PhaseDifference* x, const PhaseDifference* y) {
                         return satellite_elevation(*x) > satellite_elevation(*y);
                     });
    const std::span<const PhaseDifference* const> list(sorted.data(), count);
    for (const GnssSignalId signal : between_receiver_signals) {
        process_signal(list, static_cast<std::uint8_t>(signal));
    }
}

void DualAntennaEngine::process_signal(std::span<const PhaseDifference* const> sorted_single_differences,
                                       std::uint8_t signal_id) {
    const RingBuffer<PhaseDifference, max_double_differences> double_differences =
        heading_tracker.solve_signal(sorted_single_differences, signal_id);
    if (double_differences.empty()) return;

    DualAntennaSet set;
    set.queue_time_ns = filter->solution.time;
    const Timestamp time{clock_model->to_local_time(heading_tracker.epoch().time.ns), 0, true};
    for (std::size_t i = 0; i < double_differences.size(); ++i) {
        DeltaRangeRecord record;
        record.source_id = 6;
        record.kind = 2;
        record.time = time;
        record.second_time = Timestamp{};
        record.value = double_differences.at(i);
        set.records.push_back(record);
    }
    push_measurement_set(filter->input.dual_antenna_sets, set);
}

}  // namespace brantel_gnss_ins
