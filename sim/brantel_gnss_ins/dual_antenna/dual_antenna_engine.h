#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "sim/brantel_gnss_ins/dual_antenna/gnss_receiver_record.h"
#include "sim/brantel_gnss_ins/filter/measurement_records.h"
#include "sim/brantel_gnss_ins/filter/navigation_types.h"
#include "sim/brantel_gnss_ins/satellites/ephemeris_table.h"
#include "sim/brantel_gnss_ins/satellites/heading_tracker.h"
#include "sim/brantel_gnss_ins/satellites/phase_difference.h"
#include "sim/brantel_gnss_ins/satellites/satellite_state_cache.h"
#include "zeb/data_filter.h"
#include "zeb/data_gnss.h"

namespace brantel_gnss_ins {

class NavFilterOrvaneGnssIns;

// Between the recorded GNSS data of the two receivers (receiver 1 on antenna 1, receiver 2 on
// antenna 2) and the navigation filter: it turns the primary receiver's solutions into the
// filter's GNSS samples, keeps both receivers' clocks, and turns the raw carrier phases into
// delta-range sets (primary receiver, epoch to epoch), whitened double-difference sets (between
// the antennas) and the dual-antenna heading. Everything is held inline.
class DualAntennaEngine {
public:
    struct ReceiverClock {
        double bias = 0.0;            // s
        double drift = 0.0;           // s/s
        double bias_accuracy = 0.0;   // s
        double drift_accuracy = 0.0;  // s/s
        bool valid = false;
    };

    // Indexed by the protocol's constellation id; only GPS (1) and Galileo (3) are used.
    static constexpr int gps = 1;
    static constexpr int galileo = 3;

    // The owner sets both links before the engine is used; copies keep the source's links.
    NavFilterOrvaneGnssIns* filter = nullptr;
    GpsClockModel* clock_model = nullptr;
    std::uint8_t constellation_enabled[4] = {1, 0, 1, 0};  // GPS, GLONASS, Galileo, BeiDou
    std::int32_t clock_offset_modulus_ns = 1'000'000;
    std::int32_t epoch_period_ns = 500'000'000;
    std::uint8_t elevation_mask_deg = 10;
    std::uint8_t signal_strength_mask_dbhz = 36;
    std::uint8_t minimum_lock_time_s = 4;
    Timestamp filter_gps_time;
    VectorEstimate<double, 3> receiver_position;  // ECEF m, primary receiver
    ReceiverClock receiver_clocks[2];
    std::int64_t last_propagation_local_ns = 0;
    SatelliteStateCache satellite_states;
    // The primary receiver's observations of the previous epoch, differenced against the next.
    RingBuffer<zeb::data_gnss::Raw, 128> previous_observations;
    HeadingTracker heading_tracker;
    zeb::data_filter::GnssDualAntennaStatus status{};

    // The between-receiver single differences of one call.
    static constexpr std::size_t single_difference_capacity = 64;
    // Galileo records handed in per call; more than the adapter's ephemeris ring ever holds.
    static constexpr std::size_t galileo_ephemeris_capacity = 64;
    // Input that did not fit its list, counted since construction. A busy sky or a corrupt
    // recording shows here instead of writing past the lists.
    struct DroppedCounts {
        std::uint64_t single_differences = 0;
        std::uint64_t galileo_ephemerides = 0;
        std::uint64_t delta_ranges = 0;  // a full delta-range set overwrote its oldest record
    };
    DroppedCounts dropped;

    // The largest epoch period the engine can hold: it keeps the period in 32 bits, and the
    // epoch slots, rounding and interval tests need it positive.
    static constexpr std::int64_t max_epoch_period_ns = 2'147'483'647;

    void set_constellation(int constellation_id, bool enabled);
    bool constellation_on(int constellation_id) const;

    // Clears the time, receiver position and clocks, the satellite states and the heading
    // search; configuration, links, previous observations and status stay.
    void reset();

    void propagate_with_imu(std::int64_t local_ns, const Vector3& rotation);
    void process_epoch();

    // receiver is 1 or 2. Takes the parts that `record` marks as fresh; keeps no reference.
    void add_receiver_solution(std::uint8_t receiver, const GnssReceiverRecord& record);

    void add_raw_observations(const zeb::data_gnss::Raw* receiver1, std::uint32_t count1,
                              const zeb::data_gnss::Raw* receiver2, std::uint32_t count2,
                              const zeb::data_gnss::GpsEphemeris* gps_ephemerides,
                              std::uint32_t gps_count,
                              const zeb::data_gnss::GpsEphemeris* galileo_ephemerides,
                              std::uint32_t galileo_count,
                              const zeb::data_gnss::GpsEphemeris* further_ephemerides,
                              std::uint32_t further_count);

    // Carrier phase moved to the whole-millisecond receiver time and the time rounded to the
    // epoch period (both zero at or before the GPS time origin).
    zeb::data_gnss::Raw align_observation(const zeb::data_gnss::Raw& observation) const;
    // The GPS time of the aligned observation, ns.
    std::int64_t aligned_gps_ns(const zeb::data_gnss::Raw& observation) const;

    // The vector from antenna 2 to antenna 1 in body axes, m, from the filter's aiding frames.
    Vector3 antenna_baseline() const;

private:
    void add_delta_ranges(std::uint8_t receiver, const zeb::data_gnss::Raw* observations,
                          std::uint32_t count, const EphemerisTable& ephemerides);
    void add_single_differences(const zeb::data_gnss::Raw* receiver1, std::uint32_t count1,
                                const zeb::data_gnss::Raw* receiver2, std::uint32_t count2,
                                const EphemerisTable& ephemerides);
    void process_signal(std::span<const PhaseDifference* const> sorted_single_differences,
                        std::uint8_t signal_id);
    AttitudeEstimate filter_attitude() const;
    ObservationMasks masks() const;

    bool clock_valid() const;
    // The receiver that the filter's GNSS source setting names; 0 when none (external aiding).
    std::uint8_t primary_receiver() const;
};

}  // namespace brantel_gnss_ins
