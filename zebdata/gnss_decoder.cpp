/*
 * Turns one GNSS packet into samples of the receiver it came from. Each field is counted by kind;
 * plain fields then wait in slots, while records with a time or set index of their own go to the
 * store during the walk. Once the walk is over, the packet's time is settled and the waiting
 * fields are stored under it. Records handled during the walk therefore see only the receiver
 * times of earlier packets.
 */
#include "zeb/field_view.h"
#include "zebdata/decoders.h"
#include "zebdata/field_slots.h"

namespace {

// Row of gnss_field_counts for a descriptor the decoder counts; -1 for the fields with a time of
// their own and the ephemerides, which are counted nowhere.
int count_kind(uint8_t descriptor) {
    switch (descriptor) {
        case 0x09:
            return kGnssCountGpsTime;
        case 0xD3:
            return kGnssCountSharedTimestamp;
        case 0x04:
            return kGnssCountPosEcef;
        case 0x06:
            return kGnssCountVelEcef;
        case 0x03:
            return kGnssCountPosLlh;
        case 0x05:
            return kGnssCountVelNed;
        case 0x22:
            return kGnssCountRaw;
        case 0x20:
            return kGnssCountSatelliteStatus;
        case 0x13:
            return kGnssCountSbasCorrection;
        case 0x07:
            return kGnssCountDop;
        case 0x08:
            return kGnssCountUtcTime;
        case 0x0A:
            return kGnssCountClockInfo;
        case 0x0B:
            return kGnssCountFixInfo;
        case 0x0D:
            return kGnssCountHwStatus;
        case 0x10:
            return kGnssCountClockInfo2;
        case 0x11:
            return kGnssCountLeapSeconds;
        case 0x12:
            return kGnssCountSbasInfo;
        // These are handled by the decoder, so they need their own cases: without them they would
        // fall to the default and be counted as unknown descriptors.
        case 0x30:
        case 0x31:
        case 0x61:
        case 0x62:
        case 0x63:
        case 0x71:
        case 0x73:
            return -1;
        default:
            return kGnssCountOther;
    }
}

// Records that carry their own time, keyed by it; a week of 0 means no time was known. False
// (and nothing stored) for an impossible time.
template <class T>
bool store_own_time(Timeseries<T>& series, const zeb_field_view& field) {
    const T record = decode_record<T>(field);
    // The time of week is checked only when it will be used: a record with week 0 is stored under
    // -1 whatever its time of week says.
    if (record.week_number != 0 && !possible_time_of_week(record.time_of_week)) return false;
    const double key =
        record.week_number != 0 ? gps_seconds(record.week_number, record.time_of_week) : -1.0;
    series.add_entry(key, record);
    return true;
}

// Records of one epoch share a time: a record joins the last sample when the times match.
template <class T>
void group_by_time(Timeseries<std::vector<T>>& series, const T& record, double t,
                   double new_sample_time) {
    // Exact comparison works because equal weeks and times of week go through the same formula and
    // give the same double. Only the last sample is looked at, so a record returning to an earlier
    // epoch opens a new sample.
    if (!series.empty() && series.latest().first == t) {
        series.latest().second.push_back(record);
        return;
    }
    series.add_entry(new_sample_time, std::vector<T>{record});
}

// Ephemeris records form sets by their index: index 1 opens a set at the receiver time, the
// others join the last set. A second set at the same receiver time joins the one there instead
// of being dropped.
template <class T>
void group_by_index(Timeseries<std::vector<T>>& series, const T& record, double receiver_time) {
    // Indices 1, 2, 3 arriving in turn make one sample: 1 opens it, 2 and 3 join. Any index opens
    // a sample when the series is empty. At receiver time -1 an index of 1 always opens one, since
    // two sets without a time cannot be told to belong together.
    const bool joins_last =
        !series.empty() &&
        (record.index != 1 || (receiver_time != -1.0 && series.latest().first == receiver_time));
    if (joins_last) {
        series.latest().second.push_back(record);
        return;
    }
    series.add_entry(receiver_time, std::vector<T>{record});
}

// Lives for one packet: take is called for each field, then finish once. The receiver number
// indexes the per-receiver arrays of the store and the counters, so it must be 0 to 4.
class GnssDecoder {
  public:
    GnssDecoder(ZEB_Data& store, int r)
        : s_(store),
          r_(r),
          shared_time_(single(0xD3, store.gnss_gps_timestamp[r])),
          own_time_(single(0x09, store.gnss_gps_time[r])),
          fields_(single(0x03, store.gnss_pos_llh[r]), single(0x04, store.gnss_pos_ecef[r]),
                  single(0x05, store.gnss_vel_ned[r]), single(0x06, store.gnss_vel_ecef[r]),
                  single(0x07, store.gnss_dop[r]), single(0x08, store.gnss_utc_time[r]),
                  single(0x0A, store.gnss_clock_info[r]), single(0x0B, store.gnss_fix_info[r]),
                  single(0x0D, store.gnss_hw_status[r]), single(0x10, store.gnss_clock_info_2[r]),
                  single(0x11, store.gnss_gps_leap_seconds[r]),
                  single(0x12, store.gnss_sbas_info[r])) {}

    void take(const zeb_field_view& f) {
        const int kind = count_kind(f.field_descriptor);
        // Counted before decoding, so fields of a packet that is later rejected are included.
        if (kind >= 0) ++s_.statistics.gnss_field_counts[kind][r_];
        // The first slot that accepts the field ends the chain; only what no slot wants is tried
        // as a timed record.
        if (shared_time_.take(f) || own_time_.take(f) || fields_.take(f)) return;
        take_timed_record(f);
    }

    // False when the packet carried an impossible time: its fields are then not stored.
    bool finish() {
        // This must precede every store_at below, or an impossible time could become a key.
        // Records already written during the walk stay in the store.
        if ((shared_time_.seen && !possible_time(shared_time_.value)) ||
            (own_time_.seen && !possible_time(own_time_.value))) {
            return false;
        }
        double key = -1.0;
        // The shared time takes precedence over the receiver's own as the key.
        if (shared_time_.seen) {
            key = gps_seconds(shared_time_.value);
            shared_time_.store_at(key);
        } else if (own_time_.seen) {
            key = gps_seconds(own_time_.value);
            own_time_.store_at(key);
        }
        // Accepted stamps give keys of 0 or more, so -1 can only mean that the packet brought no
        // time. Nothing of this packet has then been added to the time series, and receiver_time
        // still reports an earlier packet.
        if (key == -1.0) {
            fields_.store_untimed(receiver_time());
        } else {
            fields_.store_at(key);
        }
        // Set by single records dropped during the walk: the packet's other fields are stored by
        // now, but the caller still learns that it held an impossible time.
        return !bad_time_;
    }

  private:
    void take_timed_record(const zeb_field_view& f) {
        switch (f.field_descriptor) {
            case 0x30:
                // The compound assignment always runs the call on its right, so a record is stored
                // even after an earlier one failed, and a failure is never cleared. This series
                // and the next are common to all receivers.
                bad_time_ |= !store_own_time(s_.base_station_info, f);
                break;
            case 0x31:
                bad_time_ |= !store_own_time(s_.rtk_corrections_status, f);
                break;
            case 0x71:
                bad_time_ |= !store_own_time(s_.gnss_gps_iono_corr[r_], f);
                break;
            case 0x73:
                bad_time_ |= !store_own_time(s_.gnss_galileo_iono_corr[r_], f);
                break;
            case 0x13: {
                const auto record = decode_record<zeb::data_gnss::SbasCorrection>(f);
                // Checked before the key is computed, so a dropped record never reaches the
                // grouping.
                if (!possible_record_time(record.time_of_week)) break;
                const double t = gps_seconds(record.week_number, record.time_of_week);
                group_by_time(s_.gnss_sbas_correction[r_], record, t, t);
                break;
            }
            case 0x20:
                take_satellite_status(f);
                break;
            case 0x22: {
                const auto record = decode_record<zeb::data_gnss::Raw>(f);
                if (!possible_record_time(record.time_of_week)) break;
                const double t = gps_seconds(record.week_number, record.time_of_week);
                // With week 0, t is a bare time of week and would pass for a moment in the first
                // GPS week, so a new sample goes under -1 instead.
                group_by_time(s_.gnss_raw[r_], record, t, record.week_number == 0 ? -1.0 : t);
                break;
            }
            case 0x61:
                // If earlier packets reached 1000 and this one is stamped 1001, a set opened here
                // is filed under 1000.
                group_by_index(s_.gnss_gps_ephemeris[r_],
                               decode_record<zeb::data_gnss::GpsEphemeris>(f), receiver_time());
                break;
            case 0x62:
                group_by_index(s_.gnss_glo_ephemeris[r_],
                               decode_record<zeb::data_gnss::GloEphemeris>(f), receiver_time());
                break;
            case 0x63:
                group_by_index(s_.gnss_galileo_ephemeris[r_],
                               decode_record<zeb::data_gnss::GalileoEphemeris>(f), receiver_time());
                break;
            default:
                break;
        }
    }

    // A status record without a week takes the receiver's latest week.
    void take_satellite_status(const zeb_field_view& f) {
        auto record = decode_record<zeb::data_gnss::SatelliteStatus>(f);
        if (record.week_number == 0) {
            // A missing week is filled in before the key is built: week 2300 and 345600 s give
            // 1391385600. If neither series has a stamp yet, the week stays 0 and the key is the
            // bare time of week.
            if (!s_.gnss_gps_timestamp[r_].empty()) {
                record.week_number = s_.gnss_gps_timestamp[r_].latest().second.week_number;
            } else if (!s_.gnss_gps_time[r_].empty()) {
                record.week_number = s_.gnss_gps_time[r_].latest().second.week_number;
            }
        }
        if (!possible_record_time(record.time_of_week)) return;
        const double t = gps_seconds(record.week_number, record.time_of_week);
        group_by_time(s_.gnss_satellite_status[r_], record, t, t);
    }

    // Records with an impossible time are dropped and make the packet a bad one.
    bool possible_record_time(double time_of_week) {
        if (possible_time_of_week(time_of_week)) return true;
        bad_time_ = true;
        return false;
    }

    // The receiver's latest time from earlier packets: this packet's own time is stored after
    // the walk.
    double receiver_time() const {
        // The receiver's own time series is consulted only while the shared one is empty; with
        // both empty the result is -1.
        if (auto t = last_time(s_.gnss_gps_timestamp[r_])) return *t;
        return last_time(s_.gnss_gps_time[r_]).value_or(-1.0);
    }

    ZEB_Data& s_;
    int r_;
    bool bad_time_ = false;
    SingleSlot<zeb::data_shared::GpsTimestamp> shared_time_;
    SingleSlot<zeb::data_gnss::GpsTime> own_time_;
    // The types must follow the order of the constructor's arguments, because the group fills its
    // tuple by position.
    SlotGroup<SingleSlot<zeb::data_gnss::PosLlh>, SingleSlot<zeb::data_gnss::PosEcef>,
              SingleSlot<zeb::data_gnss::VelNed>, SingleSlot<zeb::data_gnss::VelEcef>,
              SingleSlot<zeb::data_gnss::Dop>, SingleSlot<zeb::data_gnss::UtcTime>,
              SingleSlot<zeb::data_gnss::ClockInfo>, SingleSlot<zeb::data_gnss::FixInfo>,
              SingleSlot<zeb::data_gnss::HwStatus>, SingleSlot<zeb::data_gnss::ClockInfo2>,
              SingleSlot<zeb::data_gnss::GpsLeapSeconds>, SingleSlot<zeb::data_gnss::SbasInfo>>
        fields_;
};

}  // namespace

bool decode_gnss_packet(ZEB_Data& store, const zeb_packet_view& packet, int receiver) {
    GnssDecoder decoder(store, receiver);
    // The stamp may stand anywhere among the fields, so the key is settled only after all of them
    // have been taken.
    for (zeb_field_view f = field_first(packet); field_is_valid(f); field_next(f)) decoder.take(f);
    return decoder.finish();
}
