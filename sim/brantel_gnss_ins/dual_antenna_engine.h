#pragma once

#include <cstdint>

#include "sim/brantel_gnss_ins/gnss_receiver_record.h"
#include "sim/brantel_gnss_ins/navigation_types.h"
#include "zeb/data_filter.h"
#include "zeb/data_gnss.h"

namespace brantel_gnss_ins {

class NavFilterOrvaneGnssIns;

// Between the recorded GNSS data of the two receivers (receiver 1 on antenna 1, receiver 2 on
// antenna 2) and the navigation filter: it turns the primary receiver's solutions into the
// filter's GNSS samples and keeps both receivers' clocks. Everything is held inline.
//
// The carrier-phase side (delta ranges, double differences and the heading search) is not in
// this build yet: process_epoch finds no new heading epoch, and add_raw_observations only notes
// which receivers delivered observations.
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
    zeb::data_filter::GnssDualAntennaStatus status{};

    void set_constellation(int constellation_id, bool enabled);
    bool constellation_on(int constellation_id) const;

    // Clears the time, receiver position and clocks; configuration, links and status stay.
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

private:
    bool clock_valid() const;
    // The receiver that the filter's GNSS source setting names; 0 when none (external aiding).
    std::uint8_t primary_receiver() const;
};

}  // namespace brantel_gnss_ins
