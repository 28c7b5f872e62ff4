#pragma once

// Rebuilds a ZEB recording from a store: the sensor set, then each GNSS receiver, then the base
// station and RTK status, then the filter set. Within the sensor, GNSS and filter sets, one packet
// per sample of the set's time series, holding every sample stamped with exactly that time; ahead
// of them, the samples the reader filed without a time (key -1), in untimed packets of the set.

#include <cstdint>
#include <cstdio>
#include <vector>

#include "zeb/fields.h"
#include "zeb/packet.h"
#include "zebdata/store_layout.h"
#include "zebdata/zeb_data.h"

ZEB_DATA_LAYOUT_BEGIN
class RecordingWriter {
  public:
    RecordingWriter(ZEB_Data& store, std::FILE* file, const ProgressFunction& progress);

    // False when any write failed; the file then holds what was written before the failure.
    bool write();

  private:
    // How a packet that was full is reopened before the field that did not fit.
    enum class Reopen { bare, shared_timestamp, gnss_time };

    void write_sensor_steps();
    void write_sensor_fields(double t);
    void write_gnss_receiver(int r);
    void write_gnss_step(int r, uint64_t j, bool shared_drives);
    void write_gnss_fields(int r, double t);
    void write_ephemerides(int r, double t);
    void write_gnss_sample_groups(int r, bool shared_drives);
    void write_base_station_groups();
    void write_filter_steps();
    void write_filter_fields(double t);

    template <class T>
    void append(const T& value);
    template <class T>
    void append_at(Timeseries<T>& series, double t);
    template <class T>
    void append_list_at(Timeseries<std::vector<T>>& series, double t);
    template <class T>
    void append_records(const std::vector<T>& records);

    template <class Own>
    double begin_step(uint8_t descriptor_set, bool shared_drives,
                      Timeseries<zeb::data_shared::GpsTimestamp>& shared, Timeseries<Own>& own,
                      uint64_t j);
    void begin(uint8_t descriptor_set, Reopen reopen);
    void finish();
    void finish_unless_empty();
    void step_done();

    ZEB_Data& store_;
    std::FILE* file_;
    const ProgressFunction& progress_;
    uint8_t buffer_[ZEB_PACKET_MAX_LENGTH] = {};
    zeb_packet_view packet_;
    Reopen reopen_ = Reopen::bare;
    // Head value of the last step whose set is timed by the shared GPS timestamp.
    zeb::data_shared::GpsTimestamp current_timestamp_{};
    zeb::data_gnss::GpsTime current_gnss_time_{};
    uint64_t steps_done_ = 0;
    uint64_t steps_total_ = 0;
    double last_reported_ = 0.0;
    bool failed_ = false;
};
ZEB_DATA_LAYOUT_END
