/*
 * Turns the fields a live device delivers into records the engine can take and into the time
 * series of the run's recording. The device calls `invoke`, which decodes the field and hands it
 * to a method of the live source; that forwards it to a store callback, which takes the store's
 * mutex. Fields with the same reference time gather in one slot of the sensor, GNSS or filter
 * ring, and the field that completes a record wakes a waiting thread. A packet's timestamp field
 * has to come first, since it supplies the GPS time under which the other fields are recorded.
 */
#include "antcal/sources/live_field_handlers.h"

#include <chrono>
#include <cmath>

#include "antcal/buffers/gnss_usability.h"
#include "antcal/link/dispatch_handlers.h"
#include "antcal/sources/live_source.h"
#include "platform/debug_output.h"

namespace AntCal {
namespace {

// 1980-01-06 in Unix seconds, less the 18 leap seconds GPS time has run ahead of UTC since.
constexpr uint64_t kGpsEpochMinusLeapSeconds_ns = 315964782000000000ull;

// A view of one ring in the store. The counters are references, so a Ring can be passed by value,
// or be const, and still change the store. `claimed` and `read` are running counts that are not
// wrapped; record n lives in slot n % capacity. With capacity 4, read 3 and claimed 6, the untaken
// records 3, 4 and 5 sit in slots 3, 0 and 1.
template <class Record>
struct Ring {
    Record* records;
    uint64_t capacity;
    uint64_t& claimed;
    uint64_t& read;
    // Counts records thrown away before they were taken, because the ring was full.
    uint64_t& lapped;
    // All four rings share this one condition variable, so a wake-up does not tell which ring has
    // a complete record.
    std::condition_variable& record_completed;
};

// The initialisers follow the declaration order of Ring's members. `claimed`, `read` and `lapped`
// all bind to uint64_t, so swapping two of them would still compile.
Ring<AntCalDeviceSensor> sensor_ring(AntCalLiveStore* s) {
    return {s->rings.sensor,      kSensorRingSize, s->rings.sensor_claimed,
            s->rings.sensor_read, s->lapped[0],    s->record_completed};
}
// `receiver` is 0 or 1 and selects `lapped[1]` or `lapped[2]`; the sensor ring has index 0 and the
// filter ring index 3.
Ring<AntCalDeviceGNSS> gnss_ring(AntCalLiveStore* s, int receiver) {
    return {s->rings.gnss(receiver),      kGnssRingSize,           s->rings.gnss_claimed(receiver),
            s->rings.gnss_read(receiver), s->lapped[1 + receiver], s->record_completed};
}
Ring<AntCalDeviceFilter> filter_ring(AntCalLiveStore* s) {
    return {s->rings.filter,      kFilterRingSize, s->rings.filter_claimed,
            s->rings.filter_read, s->lapped[3],    s->record_completed};
}

// The field just written may have been the record's last one.
template <class Record>
void mark_received(Ring<Record> ring, Record& r, uint16_t bit) {
    // The flags are OR-ed as int and narrowed back to the 16 bits they are stored in.
    r.wait_flags = static_cast<uint16_t>(r.wait_flags | bit);
    // This holds once per record, because `find_time` hands out only a record that still lacks the
    // bit. The callers hold the store's mutex here, so a woken thread that needs it goes on only
    // after the handler has finished with the record.
    if (r.wait_flags == Record::complete) ring.record_completed.notify_one();
}

// Returns the slot of the untaken record that has this reference time and still lacks `bit`, or
// claims a new slot for it. A field that arrives twice under one time therefore starts a second
// record instead of overwriting the first. The bit is only tested here; setting it is left to
// `mark_received`. The caller must hold the store's mutex, since both counters and the slots may
// change.
template <class Record>
uint64_t find_time(Ring<Record> ring, double reference_time, uint16_t bit) {
    // The search covers only the records from `read` up to `claimed`. A field that comes after its
    // record was taken finds no match and opens a new one.
    for (uint64_t i = ring.read; i < ring.claimed; ++i) {
        Record& r = ring.records[i % ring.capacity];
        // Exact comparison of doubles works because the fields of one packet carry the same stamp,
        // converted in the same way.
        if (r.reference_time == reference_time && (r.wait_flags & bit) == 0)
            return i % ring.capacity;
    }
    // A full ring: the next slot still holds the oldest record the engine has not taken. Reusing
    // it in place would leave that record's fields under the new key, and a "complete" record
    // made of two packets. The old record goes instead, counted.
    if (ring.claimed - ring.read >= ring.capacity) {
        // Example with capacity 4, read 2 and claimed 6: the ring is full, so slot 2 is cleared,
        // `read` becomes 3 and `lapped` grows by one. The new record then goes to slot 6 % 4,
        // which is slot 2 again.
        ring.records[ring.read % ring.capacity] = Record{};
        ring.read += 1;
        ring.lapped += 1;
    }
    const uint64_t slot = ring.claimed % ring.capacity;
    // The slot may still hold a record from an earlier lap. Without the reset its old flags would
    // count towards the new record, which could then look complete too early.
    ring.records[slot] = Record{};
    ring.records[slot].reference_time = reference_time;
    ring.claimed += 1;
    return slot;
}

// Handles the field that gives a record its GPS time. The same value keys the timestamp's own
// series entry and is kept in the record, where `put_field` reads it for the fields that follow.
template <class Record, class Series>
void put_timestamp(Ring<Record> ring, Series& series, const zeb::data_shared::GpsTimestamp& value,
                   double reference_time) {
    const uint64_t slot = find_time(ring, reference_time, Record::timestamp_received);
    const double gps = calc_gps_time(value);
    series.add_entry(gps, value);
    Record& r = ring.records[slot];
    r.timestamp = value;
    r.gps_time = gps;
    // The host clock is read while the field is being handled, after the wait for the mutex, so it
    // includes any delay between arrival and handling.
    r.host_receive_time = host_receive_gps_time_now();
    mark_received(ring, r, Record::timestamp_received);
}

// Any field but the timestamp: keyed in the recording by the slot's GPS time, which the same
// packet's timestamp field has set (the configured formats put it first).
template <class Record, class T, class Series>
Record& put_field(Ring<Record> ring, Series& series, T Record::*member, uint16_t bit,
                  const T& value, double reference_time) {
    // If the timestamp had not come first, this could claim a fresh record, and the entry below
    // would be keyed with that record's initial GPS time.
    const uint64_t slot = find_time(ring, reference_time, bit);
    Record& r = ring.records[slot];
    series.add_entry(r.gps_time, value);
    r.*member = value;
    mark_received(ring, r, bit);
    // The reference points into the ring, where the slot can be reused later, so it may be used
    // only while the caller still holds the mutex.
    return r;
}

using Sensor = AntCalDeviceSensor;
using Gnss = AntCalDeviceGNSS;
using Filter = AntCalDeviceFilter;

// Stores one GNSS field of either receiver: `receiver` selects both the ring and the element of
// the series array, so the two cannot drift apart. T ties series, member and value together at
// compile time, but `bit` is a plain number. A bit that belongs to another field would compile and
// mark the wrong field as received.
template <class T>
void gnss_field(AntCalLiveStore* s, int receiver,
                std::array<Timeseries<T>, kGnssReceiverCount>& series, T Gnss::*member,
                uint16_t bit, const T& value, double reference_time) {
    // The callers form the reference to the series before this lock is taken; only its contents
    // are guarded. That relies on `store->data` pointing to the same object for as long as
    // handlers run.
    std::lock_guard<std::mutex> lock(s->mutex);
    put_field(gnss_ring(s, receiver), series[receiver], member, bit, value, reference_time);
}

// The filter counterpart of `gnss_field`, with one ring and one series per field. The same care
// applies to `bit`, which the compiler cannot match to the member.
template <class T>
void filter_field(AntCalLiveStore* s, Timeseries<T>& series, T Filter::*member, uint16_t bit,
                  const T& value, double reference_time) {
    std::lock_guard<std::mutex> lock(s->mutex);
    put_field(filter_ring(s), series, member, bit, value, reference_time);
}

}  // namespace

// Converts a count of 100 ns ticks since 1970 into GPS seconds. For 17000000000000000 ticks, which
// is 1700000000 s, the result is 1700000000 - 315964782 = 1384035218 s.
double host_receive_gps_time(uint64_t unix_ticks_100ns) {
    // The difference wraps as an unsigned count, as the device tools compute it; a clock before
    // 1980 is no clock a run is made with.
    const uint64_t gps_ns = unix_ticks_100ns * 100u - kGpsEpochMinusLeapSeconds_ns;
    // Present-day values exceed the 53 bits a double holds exactly, so the result is good to
    // roughly a quarter of a microsecond, not to the nanosecond.
    return static_cast<double>(gps_ns) * 1e-9;
}

// The cast to 100 ns ticks drops any finer part of the system clock. This is wall-clock time, so
// it can jump when the host's clock is set.
double host_receive_gps_time_now() {
    const auto since_1970 = std::chrono::system_clock::now().time_since_epoch();
    const auto ticks =
        std::chrono::duration_cast<std::chrono::duration<int64_t, std::ratio<1, 10000000>>>(
            since_1970);
    return host_receive_gps_time(static_cast<uint64_t>(ticks.count()));
}

// Only the paths and an empty recording are set up here. The file is opened by the first
// `append_whole_packets`, or by the destructor if there was none.
AntCalLiveStore::AntCalLiveStore(const std::string& path, const std::string& name)
    : run_path(path), run_name(name), data(std::make_unique<ZEB_Data>()) {}

// Moves the finished part of the recording to the file during a run. The newest packets stay in
// memory, because more of their fields may still arrive and have to join the same entries.
void AntCalLiveStore::append_whole_packets() {
    ZEB_Data whole;
    {
        // The lock covers only the move between the two containers. The writing happens after it
        // is released, so handlers do not wait for the disk. `file` itself is not guarded, so
        // calls to this method must not overlap.
        std::lock_guard<std::mutex> lock(mutex);
        move_before_newest_packets(*data, whole);
    }
    if (!file.is_open() && !file.open(live_path())) return whole.clear();
    file.append(whole);
}

// Writes what is left of the recording and reports losses. No lock is taken, so the callbacks must
// have been removed from the device before the store is destroyed.
AntCalLiveStore::~AntCalLiveStore() {
    const std::string path = live_path();
    // The handlers are gone: whatever is left is whole.
    const bool opened = file.is_open() || file.open(path);
    // The chain stops at the first step that fails, so `written` is true only if opening,
    // appending and closing all succeeded.
    const bool written = opened && file.append(*data) && file.close();
    // Nobody waits for this file at the end of a run, but a run whose recording is missing
    // should say so somewhere.
    if (!written) platform::debug_output("\nAntLeverCal could not write " + path + "\n");
    // Losses are counted as they happen; the end of the run is where someone reads them.
    if (lapped[0] + lapped[1] + lapped[2] + lapped[3] + short_fields > 0)
        platform::debug_output("\nAntLeverCal live records dropped untaken: sensor " +
                               std::to_string(lapped[0]) + ", GNSS 1 " + std::to_string(lapped[1]) +
                               ", GNSS 2 " + std::to_string(lapped[2]) + ", filter " +
                               std::to_string(lapped[3]) +
                               "; short fields: " + std::to_string(short_fields) + "\n");
    // Counted apart from the lapped records: these were complete and were taken out by
    // `refuse_non_finite_gnss` because of their values, not because the ring was full.
    if (refused_gnss[0] + refused_gnss[1] > 0)
        platform::debug_output(
            "\nAntLeverCal live GNSS solutions refused: GNSS 1 " + std::to_string(refused_gnss[0]) +
            ", GNSS 2 " + std::to_string(refused_gnss[1]) +
            ": values that are not finite numbers or beyond any receiver's range\n");
}

// Removes unusable complete records from the front of both GNSS rings, so that the next record the
// engine meets there is either usable or still incomplete. It takes no lock, so the caller must
// hold the store's mutex. For records at 10.0 and 10.5 that are refused and one at 11.0 that is
// good, `read` moves on by two, `refused_time` ends at 10.5 and `refused_gnss` grows by two.
void refuse_non_finite_gnss(AntCalLiveStore* store, double (&refused_time)[2]) {
    for (int receiver = 0; receiver < 2; ++receiver) {
        const Ring<AntCalDeviceGNSS> ring = gnss_ring(store, receiver);
        while (ring.read < ring.claimed) {
            AntCalDeviceGNSS& r = ring.records[ring.read % ring.capacity];
            // Stops at the first record that is incomplete or usable. A bad record behind it stays
            // until the ones in front have been taken, which keeps the ring in order.
            if (r.wait_flags != AntCalDeviceGNSS::complete || gnss_record_finite(r)) break;
            // Keeps the time of the latest refused record. If that time is itself not finite, the
            // caller's earlier value stands.
            if (std::isfinite(r.gps_time)) refused_time[receiver] = r.gps_time;
            r = AntCalDeviceGNSS{};
            ring.read += 1;
            store->refused_gnss[receiver] += 1;
        }
    }
}

// This and the three functions below give access to the slot search by ring. They take no lock, so
// the caller must hold the store's mutex. Each may claim a slot, and in a full ring drop the
// oldest record. As the bit is not set here, repeating a call with the same arguments finds the
// same slot again.
uint64_t sensor_find_time(double reference_time, AntCalLiveStore* store, uint16_t bit) {
    return find_time(sensor_ring(store), reference_time, bit);
}
uint64_t gnss1_find_time(double reference_time, AntCalLiveStore* store, uint16_t bit) {
    return find_time(gnss_ring(store, 0), reference_time, bit);
}
uint64_t gnss2_find_time(double reference_time, AntCalLiveStore* store, uint16_t bit) {
    return find_time(gnss_ring(store, 1), reference_time, bit);
}
uint64_t filter_find_time(double reference_time, AntCalLiveStore* store, uint16_t bit) {
    return find_time(filter_ring(store), reference_time, bit);
}

// The callbacks from here on lock the store themselves, so they must not be called with its mutex
// held: std::mutex is not recursive.
void callback_sensor_gps_timestamp(const zeb::data_shared::GpsTimestamp& value,
                                   double reference_time, AntCalLiveStore* store) {
    std::lock_guard<std::mutex> lock(store->mutex);
    put_timestamp(sensor_ring(store), store->data->gps_timestamp, value, reference_time);
}

// The valid flag is set after `put_field` may already have signalled completion. That is in order
// because the lock lasts to the end of the statement, so no thread holding the mutex sees the
// record complete without the flag.
void callback_sensor_delta_velocity(const zeb::data_sensor::DeltaVelocity& value,
                                    double reference_time, AntCalLiveStore* store) {
    std::lock_guard<std::mutex> lock(store->mutex);
    put_field(sensor_ring(store), store->data->delta_velocity, &Sensor::delta_velocity,
              Sensor::delta_velocity_received, value, reference_time)
        .delta_velocity_valid = 1;
}

void callback_sensor_delta_theta(const zeb::data_sensor::DeltaTheta& value, double reference_time,
                                 AntCalLiveStore* store) {
    std::lock_guard<std::mutex> lock(store->mutex);
    put_field(sensor_ring(store), store->data->delta_theta, &Sensor::delta_theta,
              Sensor::delta_theta_received, value, reference_time)
        .delta_theta_valid = 1;
}

namespace {

// Both receivers' timestamps come through here; the index selects the ring and the recording's
// series together.
void gnss_timestamp(AntCalLiveStore* s, int receiver, const zeb::data_shared::GpsTimestamp& value,
                    double reference_time) {
    std::lock_guard<std::mutex> lock(s->mutex);
    put_timestamp(gnss_ring(s, receiver), s->data->gnss_gps_timestamp[receiver], value,
                  reference_time);
}

}  // namespace

void callback_gnss1_gps_timestamp(const zeb::data_shared::GpsTimestamp& value,
                                  double reference_time, AntCalLiveStore* store) {
    gnss_timestamp(store, 0, value, reference_time);
}
// The remaining GNSS fields may come in any order after the timestamp, since each finds its record
// by reference time and sets its own bit.
void callback_gnss1_pos_ecef(const zeb::data_gnss::PosEcef& value, double reference_time,
                             AntCalLiveStore* store) {
    gnss_field(store, 0, store->data->gnss_pos_ecef, &Gnss::pos_ecef, Gnss::pos_ecef_received,
               value, reference_time);
}
void callback_gnss1_vel_ecef(const zeb::data_gnss::VelEcef& value, double reference_time,
                             AntCalLiveStore* store) {
    gnss_field(store, 0, store->data->gnss_vel_ecef, &Gnss::vel_ecef, Gnss::vel_ecef_received,
               value, reference_time);
}
void callback_gnss1_pos_llh(const zeb::data_gnss::PosLlh& value, double reference_time,
                            AntCalLiveStore* store) {
    gnss_field(store, 0, store->data->gnss_pos_llh, &Gnss::pos_llh, Gnss::pos_llh_received, value,
               reference_time);
}
void callback_gnss1_vel_ned(const zeb::data_gnss::VelNed& value, double reference_time,
                            AntCalLiveStore* store) {
    gnss_field(store, 0, store->data->gnss_vel_ned, &Gnss::vel_ned, Gnss::vel_ned_received, value,
               reference_time);
}
void callback_gnss1_fix_info(const zeb::data_gnss::FixInfo& value, double reference_time,
                             AntCalLiveStore* store) {
    gnss_field(store, 0, store->data->gnss_fix_info, &Gnss::fix_info, Gnss::fix_info_received,
               value, reference_time);
}

// The second receiver's callbacks differ from the first's only in the index 1. Value types and
// flag bits are the same, so the compiler would not notice a wrong index, and the solutions of the
// two receivers would mix.
void callback_gnss2_gps_timestamp(const zeb::data_shared::GpsTimestamp& value,
                                  double reference_time, AntCalLiveStore* store) {
    gnss_timestamp(store, 1, value, reference_time);
}
void callback_gnss2_pos_ecef(const zeb::data_gnss::PosEcef& value, double reference_time,
                             AntCalLiveStore* store) {
    gnss_field(store, 1, store->data->gnss_pos_ecef, &Gnss::pos_ecef, Gnss::pos_ecef_received,
               value, reference_time);
}
void callback_gnss2_vel_ecef(const zeb::data_gnss::VelEcef& value, double reference_time,
                             AntCalLiveStore* store) {
    gnss_field(store, 1, store->data->gnss_vel_ecef, &Gnss::vel_ecef, Gnss::vel_ecef_received,
               value, reference_time);
}
void callback_gnss2_pos_llh(const zeb::data_gnss::PosLlh& value, double reference_time,
                            AntCalLiveStore* store) {
    gnss_field(store, 1, store->data->gnss_pos_llh, &Gnss::pos_llh, Gnss::pos_llh_received, value,
               reference_time);
}
void callback_gnss2_vel_ned(const zeb::data_gnss::VelNed& value, double reference_time,
                            AntCalLiveStore* store) {
    gnss_field(store, 1, store->data->gnss_vel_ned, &Gnss::vel_ned, Gnss::vel_ned_received, value,
               reference_time);
}
void callback_gnss2_fix_info(const zeb::data_gnss::FixInfo& value, double reference_time,
                             AntCalLiveStore* store) {
    gnss_field(store, 1, store->data->gnss_fix_info, &Gnss::fix_info, Gnss::fix_info_received,
               value, reference_time);
}

void callback_filter_gps_timestamp(const zeb::data_shared::GpsTimestamp& value,
                                   double reference_time, AntCalLiveStore* store) {
    std::lock_guard<std::mutex> lock(store->mutex);
    put_timestamp(filter_ring(store), store->data->filter_gps_timestamp, value, reference_time);
}
void callback_filter_pos_ecef(const zeb::data_filter::EcefPos& value, double reference_time,
                              AntCalLiveStore* store) {
    filter_field(store, store->data->filter_ecef_pos, &Filter::ecef_pos, Filter::ecef_pos_received,
                 value, reference_time);
}
// A quantity and its uncertainty are separate fields with separate bits. They meet in one record
// through the shared reference time, and the record is not complete until every bit in its mask
// has arrived.
void callback_filter_pos_ecef_unc(const zeb::data_filter::EcefPosUncertainty& value,
                                  double reference_time, AntCalLiveStore* store) {
    filter_field(store, store->data->filter_ecef_pos_uncertainty, &Filter::ecef_pos_uncertainty,
                 Filter::ecef_pos_uncertainty_received, value, reference_time);
}
void callback_filter_vel_ecef(const zeb::data_filter::EcefVel& value, double reference_time,
                              AntCalLiveStore* store) {
    filter_field(store, store->data->filter_ecef_vel, &Filter::ecef_vel, Filter::ecef_vel_received,
                 value, reference_time);
}
void callback_filter_vel_ecef_unc(const zeb::data_filter::EcefVelUncertainty& value,
                                  double reference_time, AntCalLiveStore* store) {
    filter_field(store, store->data->filter_ecef_vel_uncertainty, &Filter::ecef_vel_uncertainty,
                 Filter::ecef_vel_uncertainty_received, value, reference_time);
}
void callback_filter_pos_llh(const zeb::data_filter::PositionLlh& value, double reference_time,
                             AntCalLiveStore* store) {
    filter_field(store, store->data->filter_position_llh, &Filter::position_llh,
                 Filter::position_llh_received, value, reference_time);
}
void callback_filter_pos_llh_unc(const zeb::data_filter::PositionLlhUncertainty& value,
                                 double reference_time, AntCalLiveStore* store) {
    filter_field(store, store->data->filter_position_llh_uncertainty,
                 &Filter::position_llh_uncertainty, Filter::position_llh_uncertainty_received,
                 value, reference_time);
}
void callback_filter_vel_ned(const zeb::data_filter::VelocityNed& value, double reference_time,
                             AntCalLiveStore* store) {
    filter_field(store, store->data->filter_velocity_ned, &Filter::velocity_ned,
                 Filter::velocity_ned_received, value, reference_time);
}
void callback_filter_vel_ned_unc(const zeb::data_filter::VelocityNedUncertainty& value,
                                 double reference_time, AntCalLiveStore* store) {
    filter_field(store, store->data->filter_velocity_ned_uncertainty,
                 &Filter::velocity_ned_uncertainty, Filter::velocity_ned_uncertainty_received,
                 value, reference_time);
}
void callback_filter_euler_angles(const zeb::data_filter::EulerAngles& value, double reference_time,
                                  AntCalLiveStore* store) {
    filter_field(store, store->data->filter_euler_angles, &Filter::euler_angles,
                 Filter::euler_angles_received, value, reference_time);
}
void callback_filter_euler_angles_unc(const zeb::data_filter::EulerAnglesUncertainty& value,
                                      double reference_time, AntCalLiveStore* store) {
    filter_field(store, store->data->filter_euler_angles_uncertainty,
                 &Filter::euler_angles_uncertainty, Filter::euler_angles_uncertainty_received,
                 value, reference_time);
}

// The live source's handlers: the device calls them with the source as user data.

namespace {

using Live = AntLeverCal_Internal_Live;

// Produces a plain function for each pair of field type and method, because the dispatch takes a
// function pointer and an untyped user pointer. `user` is the `this` that `deviceAddCallbacks`
// registered.
template <class T, void (Live::*Handler)(const T&, uint64_t)>
void invoke(void* user, const zeb_field_view* field, uint64_t reference_timestamp) {
    auto* live = static_cast<Live*>(user);
    if (field == nullptr) return;
    T value{};
    if (!extract_field(*field, value)) live->count_short_field();
    (live->*Handler)(value, reference_timestamp);
}

struct HandlerEntry {
    // An index into `kDescriptorSets`, not the descriptor set's own number; the translation
    // happens at registration.
    int set;  // Live::SetIndex
    uint8_t field;
    zeb_field_callback callback;
};

// The field number comes from the same type that `invoke` decodes, so a table row cannot register
// one field and read it as another.
template <class T, void (Live::*Handler)(const T&, uint64_t)>
constexpr HandlerEntry entry(int set) {
    return {set, T::FIELD_DESCRIPTOR, &invoke<T, Handler>};
}

namespace shared = zeb::data_shared;
namespace sensor = zeb::data_sensor;
namespace gnss = zeb::data_gnss;
namespace filter = zeb::data_filter;

// In the order of the store's records.
const HandlerEntry kHandlers[26] = {
    entry<shared::GpsTimestamp, &Live::inst_callback_sensor_gps_timestamp>(Live::set_sensor),
    entry<sensor::DeltaVelocity, &Live::inst_callback_sensor_delta_velocity>(Live::set_sensor),
    entry<sensor::DeltaTheta, &Live::inst_callback_sensor_delta_theta>(Live::set_sensor),
    entry<shared::GpsTimestamp, &Live::inst_callback_gnss1_gps_timestamp>(Live::set_gnss1),
    entry<gnss::PosEcef, &Live::inst_callback_gnss1_pos_ecef>(Live::set_gnss1),
    entry<gnss::VelEcef, &Live::inst_callback_gnss1_vel_ecef>(Live::set_gnss1),
    entry<gnss::PosLlh, &Live::inst_callback_gnss1_pos_llh>(Live::set_gnss1),
    entry<gnss::VelNed, &Live::inst_callback_gnss1_vel_ned>(Live::set_gnss1),
    entry<gnss::FixInfo, &Live::inst_callback_gnss1_fix_info>(Live::set_gnss1),
    entry<shared::GpsTimestamp, &Live::inst_callback_gnss2_gps_timestamp>(Live::set_gnss2),
    entry<gnss::PosEcef, &Live::inst_callback_gnss2_pos_ecef>(Live::set_gnss2),
    entry<gnss::VelEcef, &Live::inst_callback_gnss2_vel_ecef>(Live::set_gnss2),
    entry<gnss::PosLlh, &Live::inst_callback_gnss2_pos_llh>(Live::set_gnss2),
    entry<gnss::VelNed, &Live::inst_callback_gnss2_vel_ned>(Live::set_gnss2),
    entry<gnss::FixInfo, &Live::inst_callback_gnss2_fix_info>(Live::set_gnss2),
    entry<shared::GpsTimestamp, &Live::inst_callback_filter_gps_timestamp>(Live::set_filter),
    entry<filter::EcefPos, &Live::inst_callback_filter_pos_ecef>(Live::set_filter),
    entry<filter::EcefPosUncertainty, &Live::inst_callback_filter_pos_ecef_unc>(Live::set_filter),
    entry<filter::EcefVel, &Live::inst_callback_filter_vel_ecef>(Live::set_filter),
    entry<filter::EcefVelUncertainty, &Live::inst_callback_filter_vel_ecef_unc>(Live::set_filter),
    entry<filter::PositionLlh, &Live::inst_callback_filter_pos_llh>(Live::set_filter),
    entry<filter::PositionLlhUncertainty, &Live::inst_callback_filter_pos_llh_unc>(
        Live::set_filter),
    entry<filter::VelocityNed, &Live::inst_callback_filter_vel_ned>(Live::set_filter),
    entry<filter::VelocityNedUncertainty, &Live::inst_callback_filter_vel_ned_unc>(
        Live::set_filter),
    entry<filter::EulerAngles, &Live::inst_callback_filter_euler_angles>(Live::set_filter),
    entry<filter::EulerAnglesUncertainty, &Live::inst_callback_filter_euler_angles_unc>(
        Live::set_filter),
};

// Turns the device's integer stamp into the key the rings compare. Integers up to 2^53 convert
// exactly; above that neighbours can share a key, as 9007199254740993 becomes 9007199254740992.
double key(uint64_t reference_timestamp) { return static_cast<double>(reference_timestamp); }

}  // namespace

// Registers the table's handlers with the device, leaving out descriptor sets this run does not
// handle. The device calls back with `this`, so the source and its store must stay where they are
// until `deviceRemoveCallbacks` has run.
void Live::deviceAddCallbacks() {
    if (device == nullptr) return;
    // The device's dispatch holds its link lock while a handler takes the store's mutex: take
    // them in the same order.
    auto link = device->lock_link();
    std::lock_guard<std::mutex> lock(store.mutex);
    for (int k = 0; k < 26; ++k) {
        // Row k of the table uses record k of the store, so the loop bound, the table and
        // `store.handlers` have to change together.
        const HandlerEntry& e = kHandlers[k];
        if (!set_handled(e.set)) continue;
        register_field_callback(device, &store.handlers[k], kDescriptorSets[e.set], e.field,
                                e.callback, this);
    }
}

// Takes the locks in the same order as `deviceAddCallbacks`. Since the dispatch runs handlers
// under the link lock, none is in progress while the records are removed. The loop covers every
// record, including those of sets that were skipped at registration.
void Live::deviceRemoveCallbacks() {
    if (device == nullptr) return;
    auto link = device->lock_link();
    std::lock_guard<std::mutex> lock(store.mutex);
    for (zeb_dispatch_handler& record : store.handlers) unregister_field_callback(device, &record);
}

// Takes the store's mutex itself. `invoke` calls it before the handler, which locks again, so the
// two never nest.
void Live::count_short_field() {
    std::lock_guard<std::mutex> lock(store.mutex);
    store.short_fields += 1;
}

// The methods from here to the end are the targets named in `kHandlers`. Each turns the stamp into
// a ring key and passes the store on; locking and storing happen in the callback of the matching
// name.
void Live::inst_callback_sensor_gps_timestamp(const zeb::data_shared::GpsTimestamp& v, uint64_t r) {
    callback_sensor_gps_timestamp(v, key(r), &store);
}
void Live::inst_callback_sensor_delta_velocity(const zeb::data_sensor::DeltaVelocity& v,
                                               uint64_t r) {
    callback_sensor_delta_velocity(v, key(r), &store);
}
void Live::inst_callback_sensor_delta_theta(const zeb::data_sensor::DeltaTheta& v, uint64_t r) {
    callback_sensor_delta_theta(v, key(r), &store);
}
void Live::inst_callback_gnss1_gps_timestamp(const zeb::data_shared::GpsTimestamp& v, uint64_t r) {
    callback_gnss1_gps_timestamp(v, key(r), &store);
}
void Live::inst_callback_gnss1_pos_ecef(const zeb::data_gnss::PosEcef& v, uint64_t r) {
    callback_gnss1_pos_ecef(v, key(r), &store);
}
void Live::inst_callback_gnss1_vel_ecef(const zeb::data_gnss::VelEcef& v, uint64_t r) {
    callback_gnss1_vel_ecef(v, key(r), &store);
}
void Live::inst_callback_gnss1_pos_llh(const zeb::data_gnss::PosLlh& v, uint64_t r) {
    callback_gnss1_pos_llh(v, key(r), &store);
}
void Live::inst_callback_gnss1_vel_ned(const zeb::data_gnss::VelNed& v, uint64_t r) {
    callback_gnss1_vel_ned(v, key(r), &store);
}
void Live::inst_callback_gnss1_fix_info(const zeb::data_gnss::FixInfo& v, uint64_t r) {
    callback_gnss1_fix_info(v, key(r), &store);
}
// These have the same signatures as the methods of the first receiver, so forwarding to a gnss1
// callback by mistake would compile and put the data in the wrong ring.
void Live::inst_callback_gnss2_gps_timestamp(const zeb::data_shared::GpsTimestamp& v, uint64_t r) {
    callback_gnss2_gps_timestamp(v, key(r), &store);
}
void Live::inst_callback_gnss2_pos_ecef(const zeb::data_gnss::PosEcef& v, uint64_t r) {
    callback_gnss2_pos_ecef(v, key(r), &store);
}
void Live::inst_callback_gnss2_vel_ecef(const zeb::data_gnss::VelEcef& v, uint64_t r) {
    callback_gnss2_vel_ecef(v, key(r), &store);
}
void Live::inst_callback_gnss2_pos_llh(const zeb::data_gnss::PosLlh& v, uint64_t r) {
    callback_gnss2_pos_llh(v, key(r), &store);
}
void Live::inst_callback_gnss2_vel_ned(const zeb::data_gnss::VelNed& v, uint64_t r) {
    callback_gnss2_vel_ned(v, key(r), &store);
}
void Live::inst_callback_gnss2_fix_info(const zeb::data_gnss::FixInfo& v, uint64_t r) {
    callback_gnss2_fix_info(v, key(r), &store);
}
// Of a filter packet's fields this one has to be handled first, because it sets the GPS time that
// the methods below rely on for their recording entries.
void Live::inst_callback_filter_gps_timestamp(const zeb::data_shared::GpsTimestamp& v, uint64_t r) {
    callback_filter_gps_timestamp(v, key(r), &store);
}
void Live::inst_callback_filter_pos_ecef(const zeb::data_filter::EcefPos& v, uint64_t r) {
    callback_filter_pos_ecef(v, key(r), &store);
}
// Value and uncertainty have distinct types, so here, unlike between the two receivers, forwarding
// to the wrong callback does not compile.
void Live::inst_callback_filter_pos_ecef_unc(const zeb::data_filter::EcefPosUncertainty& v,
                                             uint64_t r) {
    callback_filter_pos_ecef_unc(v, key(r), &store);
}
void Live::inst_callback_filter_vel_ecef(const zeb::data_filter::EcefVel& v, uint64_t r) {
    callback_filter_vel_ecef(v, key(r), &store);
}
void Live::inst_callback_filter_vel_ecef_unc(const zeb::data_filter::EcefVelUncertainty& v,
                                             uint64_t r) {
    callback_filter_vel_ecef_unc(v, key(r), &store);
}
void Live::inst_callback_filter_pos_llh(const zeb::data_filter::PositionLlh& v, uint64_t r) {
    callback_filter_pos_llh(v, key(r), &store);
}
void Live::inst_callback_filter_pos_llh_unc(const zeb::data_filter::PositionLlhUncertainty& v,
                                            uint64_t r) {
    callback_filter_pos_llh_unc(v, key(r), &store);
}
void Live::inst_callback_filter_vel_ned(const zeb::data_filter::VelocityNed& v, uint64_t r) {
    callback_filter_vel_ned(v, key(r), &store);
}
void Live::inst_callback_filter_vel_ned_unc(const zeb::data_filter::VelocityNedUncertainty& v,
                                            uint64_t r) {
    callback_filter_vel_ned_unc(v, key(r), &store);
}
void Live::inst_callback_filter_euler_angles(const zeb::data_filter::EulerAngles& v, uint64_t r) {
    callback_filter_euler_angles(v, key(r), &store);
}
void Live::inst_callback_filter_euler_angles_unc(const zeb::data_filter::EulerAnglesUncertainty& v,
                                                 uint64_t r) {
    callback_filter_euler_angles_unc(v, key(r), &store);
}

}  // namespace AntCal
