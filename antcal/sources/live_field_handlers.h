#pragma once
// What the device's field handlers fill during a live run: the staging rings the engine takes
// complete records from, and the store of every field received, which becomes the run's
// ".live.bin". A packet arrives one field per call, all fields of one packet with the same
// reference timestamp, so the handlers gather a packet into one ring slot by that key.
//
// The handlers run on whatever thread drives the device's update callback; the store's mutex
// serialises them with each other and with the engine's transfer out of the rings.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "antcal/buffers/staging_store.h"
#include "antcal/engine/appending_recording.h"
#include "harlow/device/link_records.h"
#include "zeb/data_filter.h"
#include "zeb/data_gnss.h"
#include "zeb/data_sensor.h"
#include "zeb/data_shared.h"
#include "zeb/field_view.h"
#include "zebdata/zeb_data.h"

namespace AntCal {

// Bytes a field struct occupies on the wire: a field payload shorter than this cannot fill it.
template <class T>
std::size_t field_wire_size() {
    static const std::size_t size = [] {
        const T value{};
        velkor::Serializer counter{nullptr, 0, 0};
        value.insert(counter);
        return static_cast<std::size_t>(counter.offset);
    }();
    return size;
}

// Extracts a field's struct from its payload, from a value-initialised struct: a payload shorter
// than the struct leaves the members beyond its end at zero (a device's 4-byte FixInfo, say, has
// no valid flags). A longer payload is read up to the struct's end (a newer device may append
// members). Returns whether the payload held the whole struct.
template <class T>
bool extract_field(const zeb_field_view& field, T& value) {
    value = T{};
    if (field.payload == nullptr) return false;
    velkor::Serializer reader{field.payload, field.payload_length, 0};
    value.extract(reader);
    return field.payload_length >= field_wire_size<T>();
}

// The host's clock (100-ns ticks since 1970-01-01 UTC) as seconds of GPS time, with the GPS–UTC
// leap-second difference taken as 18 s.
double host_receive_gps_time(uint64_t unix_ticks_100ns);
double host_receive_gps_time_now();

class AntCalLiveStore {
  public:
    // Both strings belong to the engine and outlive the store.
    AntCalLiveStore(const std::string& run_path, const std::string& run_name);
    // Writes what is left of the fields received to run_path + run_name + ".live.bin".
    ~AntCalLiveStore();
    // Appends the whole packets received so far to ".live.bin" (created, replacing an older
    // file, at the first append) and lets them go; the newest packet of each set stays, since
    // its fields may still be arriving. Takes the mutex; writes outside it. The engine's thread
    // only.
    void append_whole_packets();
    AntCalLiveStore(const AntCalLiveStore&) = delete;
    AntCalLiveStore& operator=(const AntCalLiveStore&) = delete;

    std::string live_path() const { return run_path + run_name + ".live.bin"; }

    const std::string& run_path;  // ends in "/", empty without run files
    const std::string& run_name;
    // One per field the device may stream, linked into the device's handler list while
    // registered: sensor 0xD3, 0x08, 0x07; GNSS 1 and GNSS 2 0xD3, 0x04, 0x06, 0x03, 0x05, 0x0B;
    // filter 0xD3, 0x40, 0x36, 0x41, 0x37, 0x01, 0x08, 0x02, 0x09, 0x05, 0x0A.
    zeb_dispatch_handler handlers[26] = {};
    std::unique_ptr<ZEB_Data> data;
    AppendingRecording file;  // the engine's thread only
    std::mutex mutex;         // the rings, their counters, `data` and the counts below
    AntCalStagingStore rings;
    // Signalled when a handler completes a record, so that the engine waits for data instead
    // of polling the rings (and taking the mutex from the handlers) in a loop.
    std::condition_variable record_completed;

    // Records the engine had not taken when the producer came round the ring to their slot
    // again, per ring (sensor, GNSS 1, GNSS 2, filter): dropped whole so that no slot ever mixes
    // two packets.
    uint64_t lapped[4] = {0, 0, 0, 0};
    // Fields whose payload was shorter than their struct (handled, the missing members zero).
    uint64_t short_fields = 0;
    // Complete receiver records refused before the engine took them, per receiver: a value that
    // is not a finite number.
    uint64_t refused_gnss[2] = {0, 0};
};

// Drops the complete receiver records next in line for the engine whose values are not all
// finite numbers, counting them and noting the GPS time of the newest in `refused_time` (per
// receiver); their epochs close without a measurement. The store's mutex must be held.
void refuse_non_finite_gnss(AntCalLiveStore* store, double (&refused_time)[2]);

// Slot finders, one per ring: the slot of reference time `reference_time` that still lacks
// `bit`, else a fresh slot keyed by it (the oldest untaken record dropped and counted when the
// ring is full). The store's mutex must be held.
uint64_t sensor_find_time(double reference_time, AntCalLiveStore* store, uint16_t bit);
uint64_t gnss1_find_time(double reference_time, AntCalLiveStore* store, uint16_t bit);
uint64_t gnss2_find_time(double reference_time, AntCalLiveStore* store, uint16_t bit);
uint64_t filter_find_time(double reference_time, AntCalLiveStore* store, uint16_t bit);

// The field handlers' bodies on a given store: each takes the store's mutex, puts the value into
// its ring slot and adds it to the store's recording.
void callback_sensor_gps_timestamp(const zeb::data_shared::GpsTimestamp& value,
                                   double reference_time, AntCalLiveStore* store);
void callback_sensor_delta_velocity(const zeb::data_sensor::DeltaVelocity& value,
                                    double reference_time, AntCalLiveStore* store);
void callback_sensor_delta_theta(const zeb::data_sensor::DeltaTheta& value, double reference_time,
                                 AntCalLiveStore* store);

void callback_gnss1_gps_timestamp(const zeb::data_shared::GpsTimestamp& value,
                                  double reference_time, AntCalLiveStore* store);
void callback_gnss1_pos_ecef(const zeb::data_gnss::PosEcef& value, double reference_time,
                             AntCalLiveStore* store);
void callback_gnss1_vel_ecef(const zeb::data_gnss::VelEcef& value, double reference_time,
                             AntCalLiveStore* store);
void callback_gnss1_pos_llh(const zeb::data_gnss::PosLlh& value, double reference_time,
                            AntCalLiveStore* store);
void callback_gnss1_vel_ned(const zeb::data_gnss::VelNed& value, double reference_time,
                            AntCalLiveStore* store);
void callback_gnss1_fix_info(const zeb::data_gnss::FixInfo& value, double reference_time,
                             AntCalLiveStore* store);

void callback_gnss2_gps_timestamp(const zeb::data_shared::GpsTimestamp& value,
                                  double reference_time, AntCalLiveStore* store);
void callback_gnss2_pos_ecef(const zeb::data_gnss::PosEcef& value, double reference_time,
                             AntCalLiveStore* store);
void callback_gnss2_vel_ecef(const zeb::data_gnss::VelEcef& value, double reference_time,
                             AntCalLiveStore* store);
void callback_gnss2_pos_llh(const zeb::data_gnss::PosLlh& value, double reference_time,
                            AntCalLiveStore* store);
void callback_gnss2_vel_ned(const zeb::data_gnss::VelNed& value, double reference_time,
                            AntCalLiveStore* store);
void callback_gnss2_fix_info(const zeb::data_gnss::FixInfo& value, double reference_time,
                             AntCalLiveStore* store);

void callback_filter_gps_timestamp(const zeb::data_shared::GpsTimestamp& value,
                                   double reference_time, AntCalLiveStore* store);
void callback_filter_pos_ecef(const zeb::data_filter::EcefPos& value, double reference_time,
                              AntCalLiveStore* store);
void callback_filter_pos_ecef_unc(const zeb::data_filter::EcefPosUncertainty& value,
                                  double reference_time, AntCalLiveStore* store);
void callback_filter_vel_ecef(const zeb::data_filter::EcefVel& value, double reference_time,
                              AntCalLiveStore* store);
void callback_filter_vel_ecef_unc(const zeb::data_filter::EcefVelUncertainty& value,
                                  double reference_time, AntCalLiveStore* store);
void callback_filter_pos_llh(const zeb::data_filter::PositionLlh& value, double reference_time,
                             AntCalLiveStore* store);
void callback_filter_pos_llh_unc(const zeb::data_filter::PositionLlhUncertainty& value,
                                 double reference_time, AntCalLiveStore* store);
void callback_filter_vel_ned(const zeb::data_filter::VelocityNed& value, double reference_time,
                             AntCalLiveStore* store);
void callback_filter_vel_ned_unc(const zeb::data_filter::VelocityNedUncertainty& value,
                                 double reference_time, AntCalLiveStore* store);
void callback_filter_euler_angles(const zeb::data_filter::EulerAngles& value, double reference_time,
                                  AntCalLiveStore* store);
void callback_filter_euler_angles_unc(const zeb::data_filter::EulerAnglesUncertainty& value,
                                      double reference_time, AntCalLiveStore* store);

}  // namespace AntCal
