#include "zebdata/recording_writer.h"

#include <type_traits>

#include "zeb/add_field.h"

namespace {

template <class Own>
constexpr bool kIsGnssTime = std::is_same_v<Own, zeb::data_gnss::GpsTime>;

// Of a set's two time series the one with more samples drives; on a tie the set's own time field.
template <class Shared, class Own>
bool shared_drives(const Timeseries<Shared>& shared, const Timeseries<Own>& own) {
    return shared.size() > own.size();
}

// The key the reader files the samples of a packet without a time under (ephemeris packets, a
// receiver's fields sent before its first time, a sensor or filter packet before the set's first
// time). No step has it, so these samples go out in packets of their own ahead of the steps.
constexpr double kUntimed = -1.0;

template <class Shared, class Own>
uint64_t step_count(const Timeseries<Shared>& shared, const Timeseries<Own>& own) {
    return shared_drives(shared, own) ? shared.size() : own.size();
}

}  // namespace

RecordingWriter::RecordingWriter(ZEB_Data& store, std::FILE* file, const ProgressFunction& progress)
    : store_(store), file_(file), progress_(progress) {
    packet_ = make_packet_view(buffer_, sizeof buffer_, 0);
    steps_total_ = step_count(store.gps_timestamp, store.sensor_gps_timestamp) +
                   step_count(store.filter_gps_timestamp, store.filter_timestamp);
    for (int r = 0; r < kGnssReceiverCount; ++r) {
        steps_total_ += step_count(store.gnss_gps_timestamp[r], store.gnss_gps_time[r]);
    }
}

bool RecordingWriter::write() {
    write_sensor_steps();
    for (int r = 0; r < kGnssReceiverCount && !failed_; ++r) write_gnss_receiver(r);
    write_base_station_groups();
    write_filter_steps();
    return !failed_;
}

template <class T>
void RecordingWriter::append(const T& value) {
    if (zeb::add_field(packet_, value)) return;
    finish();
    packet_reset(packet_, packet_descriptor_set(packet_));
    switch (reopen_) {
        case Reopen::bare:
            break;
        case Reopen::shared_timestamp:
            zeb::add_field(packet_, current_timestamp_);
            break;
        // Without its time the rest of a GNSS step would be read back under no time at all.
        case Reopen::gnss_time:
            zeb::add_field(packet_, current_gnss_time_);
            break;
    }
    // No field of the store is too large for a packet that holds only a time field.
    zeb::add_field(packet_, value);
}

template <class T>
void RecordingWriter::append_at(Timeseries<T>& series, double t) {
    if (const T* value = find_sample_at(t, &series)) append(*value);
}

template <class T>
void RecordingWriter::append_list_at(Timeseries<std::vector<T>>& series, double t) {
    if (const auto* records = find_sample_at(t, &series)) append_records(*records);
}

template <class T>
void RecordingWriter::append_records(const std::vector<T>& records) {
    for (const T& record : records) append(record);
}

// Opens step j of a set with its head field, taken from whichever time series drives the set,
// and returns the step time. In the sensor and filter sets the other time field goes along when
// it has a sample at the same time: both are read back from one packet, and dropping one would
// lose a series that a reader may need (the calibration times its sensor data by the shared
// stamp). A GNSS packet cannot carry both, since its own time field is read only from packets
// without the shared one.
template <class Own>
double RecordingWriter::begin_step(uint8_t descriptor_set, bool shared_drives,
                                   Timeseries<zeb::data_shared::GpsTimestamp>& shared,
                                   Timeseries<Own>& own, uint64_t j) {
    if (shared_drives) {
        begin(descriptor_set, Reopen::shared_timestamp);
        current_timestamp_ = *shared.value_at_index(j);
        append(current_timestamp_);
        const double t = shared.time_at_index(j);
        if constexpr (!kIsGnssTime<Own>) append_at(own, t);
        return t;
    }
    if constexpr (kIsGnssTime<Own>) {
        // A GNSS step reopens its overflow packets with its own time field (see append).
        begin(descriptor_set, Reopen::gnss_time);
        current_gnss_time_ = *own.value_at_index(j);
    } else {
        // The reader files a packet without a time under the latest time of its set.
        begin(descriptor_set, Reopen::bare);
    }
    append(*own.value_at_index(j));
    const double t = own.time_at_index(j);
    if constexpr (!kIsGnssTime<Own>) append_at(shared, t);
    return t;
}

void RecordingWriter::begin(uint8_t descriptor_set, Reopen reopen) {
    packet_reset(packet_, descriptor_set);
    reopen_ = reopen;
}

// An untimed packet goes out only when some series had a sample for it.
void RecordingWriter::finish_unless_empty() {
    if (packet_payload_length(packet_) > 0) finish();
}

void RecordingWriter::finish() {
    if (failed_) return;
    packet_finalize(packet_);
    const size_t length = packet_total_length(packet_);
    if (std::fwrite(packet_buffer(packet_), 1, length, file_) != length) failed_ = true;
}

// The step just written is not counted yet, so the writer never reports 100 itself.
void RecordingWriter::step_done() {
    const double value =
        100.0 * static_cast<double>(steps_done_) / static_cast<double>(steps_total_);
    if (progress_ && value - last_reported_ >= 1.0) {
        progress_(value);
        last_reported_ = value;
    }
    ++steps_done_;
}

void RecordingWriter::write_sensor_steps() {
    ZEB_Data& s = store_;
    const bool shared = shared_drives(s.gps_timestamp, s.sensor_gps_timestamp);
    const uint64_t steps = step_count(s.gps_timestamp, s.sensor_gps_timestamp);
    // Before the first step: a sensor packet without a time is filed under the set's latest time.
    begin(0x80, Reopen::bare);
    write_sensor_fields(kUntimed);
    finish_unless_empty();
    for (uint64_t j = 0; j < steps && !failed_; ++j) {
        const double t = begin_step(0x80, shared, s.gps_timestamp, s.sensor_gps_timestamp, j);
        write_sensor_fields(t);
        finish();
        step_done();
    }
}

void RecordingWriter::write_sensor_fields(double t) {
    ZEB_Data& s = store_;
    append_at(s.scaled_accel, t);
    append_at(s.scaled_gyro, t);
    append_at(s.scaled_mag, t);
    append_at(s.scaled_pressure, t);
    append_at(s.delta_theta, t);
    append_at(s.delta_velocity, t);
    append_at(s.odometer_data, t);
}

void RecordingWriter::write_gnss_receiver(int r) {
    ZEB_Data& s = store_;
    const bool shared = shared_drives(s.gnss_gps_timestamp[r], s.gnss_gps_time[r]);
    const uint64_t steps = step_count(s.gnss_gps_timestamp[r], s.gnss_gps_time[r]);
    // A GNSS packet without a time is always filed as untimed; ephemerides only while the
    // receiver has no time yet, hence before its first step.
    begin(static_cast<uint8_t>(0x91 + r), Reopen::bare);
    write_gnss_fields(r, kUntimed);
    finish_unless_empty();
    write_ephemerides(r, kUntimed);
    for (uint64_t j = 0; j < steps && !failed_; ++j) {
        write_gnss_step(r, j, shared);
        step_done();
    }
    write_gnss_sample_groups(r, shared);
}

void RecordingWriter::write_gnss_step(int r, uint64_t j, bool shared) {
    ZEB_Data& s = store_;
    const uint8_t set = static_cast<uint8_t>(0x91 + r);
    const double t = begin_step(set, shared, s.gnss_gps_timestamp[r], s.gnss_gps_time[r], j);
    write_gnss_fields(r, t);
    finish();
    write_ephemerides(r, t);
}

void RecordingWriter::write_gnss_fields(int r, double t) {
    ZEB_Data& s = store_;
    append_at(s.gnss_pos_llh[r], t);
    append_at(s.gnss_vel_ned[r], t);
    append_at(s.gnss_pos_ecef[r], t);
    append_at(s.gnss_vel_ecef[r], t);
    append_at(s.gnss_dop[r], t);
    append_at(s.gnss_utc_time[r], t);
    append_at(s.gnss_clock_info[r], t);
    append_at(s.gnss_fix_info[r], t);
    append_at(s.gnss_hw_status[r], t);
    append_at(s.gnss_clock_info_2[r], t);
    append_at(s.gnss_gps_leap_seconds[r], t);
}

// Ephemeris packets carry no time: the reader files them under the step packet just before.
void RecordingWriter::write_ephemerides(int r, double t) {
    ZEB_Data& s = store_;
    const uint8_t set = static_cast<uint8_t>(0x91 + r);
    auto write_list = [&](auto& series) {
        if (const auto* records = find_sample_at(t, &series)) {
            begin(set, Reopen::bare);
            append_records(*records);
            finish();
        }
    };
    write_list(s.gnss_gps_ephemeris[r]);
    // Galileo records go under their own descriptor, so that they are read back as Galileo.
    write_list(s.gnss_galileo_ephemeris[r]);
    write_list(s.gnss_glo_ephemeris[r]);
}

void RecordingWriter::write_gnss_sample_groups(int r, bool shared) {
    ZEB_Data& s = store_;
    const uint8_t set = static_cast<uint8_t>(0x91 + r);
    const Reopen reopen = shared ? Reopen::shared_timestamp : Reopen::bare;
    auto write_each = [&](auto& series, Reopen how) {
        using Value = typename std::decay_t<decltype(series.samples)>::value_type::second_type;
        for (const auto& sample : series.samples) {
            if (failed_) return;
            begin(set, how);
            if constexpr (requires(const Value& v) { v.begin(); }) {
                append_records(sample.second);
            } else {
                append(sample.second);
            }
            finish();
        }
    };
    // Raw observations and satellite status carry their own times.
    write_each(s.gnss_raw[r], reopen);
    write_each(s.gnss_satellite_status[r], reopen);
    write_each(s.gnss_gps_iono_corr[r], Reopen::bare);
    write_each(s.gnss_galileo_iono_corr[r], Reopen::bare);
}

void RecordingWriter::write_base_station_groups() {
    for (const auto& [time, value] : store_.base_station_info.samples) {
        begin(0x93, Reopen::bare);
        append(value);
        finish();
    }
    for (const auto& [time, value] : store_.rtk_corrections_status.samples) {
        begin(0x93, Reopen::bare);
        append(value);
        finish();
    }
}

void RecordingWriter::write_filter_steps() {
    ZEB_Data& s = store_;
    const bool shared = shared_drives(s.filter_gps_timestamp, s.filter_timestamp);
    const uint64_t steps = step_count(s.filter_gps_timestamp, s.filter_timestamp);
    // Before the first step: a filter packet without a time is filed under the set's latest time.
    begin(0x82, Reopen::bare);
    write_filter_fields(kUntimed);
    finish_unless_empty();
    for (uint64_t z = 0; z < steps && !failed_; ++z) {
        const double t = begin_step(0x82, shared, s.filter_gps_timestamp, s.filter_timestamp, z);
        write_filter_fields(t);
        finish();
        step_done();
    }
}

void RecordingWriter::write_filter_fields(double t) {
    ZEB_Data& s = store_;
    append_at(s.filter_status, t);
    append_at(s.filter_position_llh, t);
    append_at(s.filter_velocity_ned, t);
    append_at(s.filter_euler_angles, t);
    append_at(s.filter_gyro_bias, t);
    append_at(s.filter_accel_bias, t);
    append_at(s.filter_position_llh_uncertainty, t);
    append_at(s.filter_velocity_ned_uncertainty, t);
    append_at(s.filter_euler_angles_uncertainty, t);
    append_at(s.filter_gyro_bias_uncertainty, t);
    append_at(s.filter_accel_bias_uncertainty, t);
    append_at(s.filter_attitude_quaternion, t);
    append_at(s.filter_attitude_dcm, t);
    append_at(s.filter_linear_accel, t);
    append_at(s.filter_gravity_vector, t);
    append_at(s.filter_comp_accel, t);
    append_at(s.filter_comp_angular_rate, t);
    append_at(s.filter_quaternion_attitude_uncertainty, t);
    append_at(s.filter_wgs84_gravity_mag, t);
    append_at(s.filter_heading_update_state, t);
    append_at(s.filter_magnetic_model, t);
    append_at(s.filter_accel_scale_factor, t);
    append_at(s.filter_accel_scale_factor_uncertainty, t);
    append_at(s.filter_gyro_scale_factor, t);
    append_at(s.filter_gyro_scale_factor_uncertainty, t);
    append_at(s.filter_mag_bias, t);
    append_at(s.filter_mag_bias_uncertainty, t);
    append_at(s.filter_standard_atmosphere, t);
    append_at(s.filter_pressure_altitude, t);
    append_at(s.filter_density_altitude, t);
    append_at(s.filter_antenna_offset_correction, t);
    append_at(s.filter_antenna_offset_correction_uncertainty, t);
    append_list_at(s.filter_multi_antenna_offset_correction, t);
    append_list_at(s.filter_multi_antenna_offset_correction_uncertainty, t);
    append_at(s.filter_magnetometer_offset, t);
    append_at(s.filter_magnetometer_matrix, t);
    append_at(s.filter_magnetometer_offset_uncertainty, t);
    append_at(s.filter_magnetometer_matrix_uncertainty, t);
    append_at(s.filter_magnetometer_covariance_matrix, t);
    append_at(s.filter_magnetometer_residual_vector, t);
    append_list_at(s.filter_clock_correction, t);
    append_list_at(s.filter_clock_correction_uncertainty, t);
    append_list_at(s.filter_gnss_pos_aid_status, t);
    append_at(s.filter_gnss_att_aid_status, t);
    append_at(s.filter_head_aid_status, t);
    append_at(s.filter_rel_pos_ned, t);
    append_at(s.filter_ecef_pos, t);
    append_at(s.filter_ecef_vel, t);
    append_at(s.filter_ecef_pos_uncertainty, t);
    append_at(s.filter_ecef_vel_uncertainty, t);
    append_list_at(s.filter_aiding_measurement_summary, t);
    append_at(s.filter_odometer_scale_factor_error, t);
    append_at(s.filter_odometer_scale_factor_error_uncertainty, t);
    append_at(s.filter_gnss_dual_antenna_status, t);
}

bool ZEB_Data::save_binary_file(std::string file_name, ProgressFunction progress) {
    std::FILE* file = std::fopen(file_name.c_str(), "wb");
    if (file == nullptr) return false;
    const bool written = RecordingWriter(*this, file, progress).write();
    // A failing close can mean the last buffered bytes never reached the disk.
    const bool closed = std::fclose(file) == 0;
    return written && closed;
}
