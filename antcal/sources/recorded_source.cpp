#include "antcal/sources/recorded_source.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "antcal/buffers/gnss_usability.h"
#include "antcal/engine/debug_print.h"
#include "antcal/engine/prior_limits.h"
#include "antcal/sources/little_endian.h"
#include "antcal/sources/order_log_check.h"
#include "platform/debug_output.h"
#include "safe_files/input_file.h"

namespace AntCal {
namespace {

constexpr size_t kOrderRecordSize = 34;
constexpr size_t kOrderTrailerSize = 41;

bool finite_increments(const AntCalDeviceSensor& r) {
    for (int i = 0; i < 3; ++i)
        if (!std::isfinite(r.delta_velocity.delta_velocity[i]) ||
            !std::isfinite(r.delta_theta.delta_theta[i]))
            return false;
    return true;
}

template <class T>
const T* at_index(Timeseries<T>* series, uint64_t index) {
    return series->value_at_index(index);
}

}  // namespace

AntLeverCal_Internal_Post::AntLeverCal_Internal_Post(AntLeverCal_Internal_Settings* record)
    : AntLeverCal_Internal(record) {
    if (record == nullptr || record->source == nullptr) return;
    path_ = static_cast<const char*>(record->source);
    // A device or a pipe would be read for ever, and a folder is no recording.
    const std::string problem = safe_files::input_file_problem(path_);
    if (!problem.empty()) {
        refuse(path_ + ": " + problem);
        return;
    }
    recording_owner_ = std::make_unique<ZEB_Data>();
    recording = recording_owner_.get();
    if (!recording->load_binary_file(path_, nullptr)) {
        refuse(path_ + ": cannot be read as a recording");
        return;
    }
    // Time that runs backwards joins two drives (or follows a device clock reset); put in
    // order, their samples would interleave into one drive that never happened.
    if (recording->gps_timestamp.arrivals_ran_backwards()) {
        refuse(path_ +
               ": cannot be replayed: its IMU time stamps run backwards, as where two "
               "recordings are joined or the device's clock was reset; record one drive "
               "per file");
        return;
    }
    // A clock set back by exactly one IMU period repeats a stamp: the store keeps the first of
    // the two samples and drops the other, and the calibration would integrate across it. (A
    // clock that never ran, every sample at one time, is named by the initialisation.)
    auto repeats = [](const auto& series) {
        return series.arrivals_repeated_a_time() && series.size() > 1;
    };
    if (repeats(recording->delta_theta) || repeats(recording->scaled_gyro)) {
        refuse(path_ +
               ": cannot be replayed: two of its IMU samples carry one time stamp, as where the "
               "device's clock stepped back by an IMU period; record one drive per file");
        return;
    }
    double time = 0.0;
    const bool sensor_ok = ekf_stream_sensor_init(sensor_stream, *recording, time);
    if (sensor_ok) {
        store.sensor_next_time = time;
        store.sensor_active = true;
    }
    const bool gnss1_ok = ekf_stream_gnss_init(gnss1_stream, *recording, time, 0);
    if (gnss1_ok) {
        store.gnss1_next_time = time;
        store.gnss1_active = true;
    }
    const bool gnss2_ok = ekf_stream_gnss_init(gnss2_stream, *recording, time, 1);
    if (gnss2_ok) {
        store.gnss2_next_time = time;
        store.gnss2_active = true;
    }
    const bool filter_ok = ekf_stream_filter_init(filter_stream, *recording, time);
    if (filter_ok) {
        store.filter_next_time = time;
        store.filter_active = true;
    }
    store.replaying = store.sensor_active;
    store.replay_time = store.sensor_next_time;
    std::string missing;
    if (!sensor_ok) missing += "; no IMU samples with valid time stamps";
    if (!gnss1_ok && !gnss2_ok) missing += "; no solutions of GNSS receiver 1 or 2";
    if (!filter_ok) missing += "; no output of the device's own filter";
    if (!missing.empty()) {
        refuse(path_ + ": cannot be replayed: it holds" + missing.substr(1));
        return;
    }
    explain_unusable_streams(gnss1_ok, gnss2_ok);
    if (!open_order_log()) return;
    open_tuning_block();
    note_stopped_run();
}

// The run that wrote the recording ended on a stop request: the data ends there, and the
// replay's own "Data stream ended." would say otherwise.
void AntLeverCal_Internal_Post::note_stopped_run() const {
    const std::string note_path = path_ + ".stop";
    std::error_code error;
    if (!std::filesystem::is_regular_file(note_path, error)) return;
    platform::debug_output("\nAntLeverCal " + path_ +
                           ": the recording ends where the run that wrote it was stopped on "
                           "request (" +
                           note_path + "), not where the drive did\n");
}

// Recordings the initialisation can only wait on until the data ends: the reason goes to the
// debug output, since the run's end names only the phase that failed.
void AntLeverCal_Internal_Post::explain_unusable_streams(bool gnss1_ok, bool gnss2_ok) const {
    const bool asked[2] = {settings->gnss1_enabled != 0, settings->gnss2_enabled != 0};
    const bool held[2] = {gnss1_ok, gnss2_ok};
    for (int k = 0; k < 2; ++k)
        if (asked[k] && !held[k])
            platform::debug_output("\nAntLeverCal " + path_ + ": no solutions of GNSS receiver " +
                                   std::to_string(k + 1) + ", which the settings use (gnss" +
                                   std::to_string(k + 1) +
                                   "); leave it out to calibrate without it\n");
    // The store keeps one sample per time stamp: a device whose clock never ran stamps them all
    // alike, and one is all that is left.
    if (recording->gps_timestamp.size() == 1) {
        const zeb::data_shared::GpsTimestamp& only = *recording->gps_timestamp.value_at_index(0);
        char stamp[80];
        std::snprintf(stamp, sizeof stamp, "week %u, time of week %.3f s",
                      static_cast<unsigned>(only.week_number), only.tow);
        platform::debug_output("\nAntLeverCal " + path_ +
                               ": every IMU sample carries the same time stamp (" + stamp +
                               "), so one is left: the device's clock was not running\n");
    }
}

AntLeverCal_Internal_Post::~AntLeverCal_Internal_Post() {
    report_refused(refused_sensor_samples_, read_counts[1], "IMU samples",
                   "values that are not finite numbers");
    const char* const beyond = "values that are not finite numbers or beyond any receiver's range";
    report_refused(refused_gnss_samples_[0], read_counts[2], "GNSS 1 solutions", beyond);
    report_refused(refused_gnss_samples_[1], read_counts[3], "GNSS 2 solutions", beyond);
    if (filter_attitude_not_finite_ > 0)
        platform::debug_output("\nAntLeverCal " + path_ + ": " +
                               std::to_string(filter_attitude_not_finite_) + " of " +
                               std::to_string(read_counts[4]) +
                               " device-filter samples carry an attitude that is not a finite "
                               "number; the device-attitude initialisation cannot use them\n");
    destroy();
}

void AntLeverCal_Internal_Post::report_refused(uint64_t refused, uint64_t staged, const char* what,
                                               const char* why) const {
    if (refused == 0) return;
    platform::debug_output("\nAntLeverCal " + path_ + ": " + std::to_string(refused) + " of " +
                           std::to_string(refused + staged) + " " + what + " refused: " + why +
                           "\n");
}

void AntLeverCal_Internal_Post::destroy() {
    recording_owner_.reset();
    recording = nullptr;
    store.replaying = false;
    if (order_file.is_open()) order_file.close();
    if (priors_file.is_open()) priors_file.close();
}

// The stream state text is the system's own and says nothing of the cause: the cause goes to
// the debug output, which a plain program shows on standard error.
void AntLeverCal_Internal_Post::refuse(const std::string& reason) {
    platform::debug_output("\nAntLeverCal " + reason + "\n");
    destroy();
}

bool AntLeverCal_Internal_Post::open_order_log() {
    const std::string log_path = path_ + ".txt";
    const bool ordered = settings->ordered_replay != 0;
    std::error_code error;
    if (!std::filesystem::exists(log_path, error)) {
        if (ordered)
            platform::debug_output("\nAntLeverCal " + log_path +
                                   ": no order log beside the recording; replaying by time\n");
        return true;
    }
    std::string problem = safe_files::input_file_problem(log_path);
    if (problem.empty()) {
        order_file.open(log_path, std::ios::binary);
        const std::string content = order_log_problem(order_file);
        if (!content.empty()) problem = "not an order log: " + content;
        order_file.clear();
        order_file.seekg(0);
    }
    if (problem.empty()) return true;
    if (order_file.is_open()) order_file.close();
    // Asked for, a log that is not one cannot be followed; otherwise it is only left aside.
    if (ordered) {
        refuse(log_path + ": " + problem);
        return false;
    }
    platform::debug_output("\nAntLeverCal " + log_path + ": " + problem + "; left aside\n");
    return true;
}

void AntLeverCal_Internal_Post::open_tuning_block() {
    const std::string block_path = path_ + ".cfg";
    const bool wanted = settings->load_priors != 0;
    std::error_code error;
    if (!std::filesystem::exists(block_path, error)) {
        if (wanted)
            platform::debug_output("\nAntLeverCal " + block_path +
                                   ": no tuning block beside the recording; the priors of the "
                                   "settings are used\n");
        return;
    }
    const std::string problem = safe_files::input_file_problem(block_path);
    if (problem.empty()) {
        priors_file.open(block_path, std::ios::binary);
        return;
    }
    // Opening a pipe would wait for a writer: a tuning block that is no file is never opened.
    if (wanted) refuse(block_path + ": " + problem);
}

bool AntLeverCal_Internal_Post::ready() {
    return AntLeverCal_Internal::ready() && recording != nullptr;
}

bool AntLeverCal_Internal_Post::get_settings() {
    if (settings->load_priors == 0 || !priors_file.is_open())
        return AntLeverCal_Internal::get_settings();
    priors_file.close();
    std::string error;
    std::size_t bytes = 0;
    if (!read_priors_file(priors, path_ + ".cfg", error, &bytes)) {
        status = "Tuning block not used: " + error;
        platform::debug_output("\nAntLeverCal " + error + "\n");
        AntLeverCal_Internal::get_settings();
        return false;
    }
    // A block cut short gives its first bytes; the rest of the priors keep their defaults.
    if (bytes < kPriorsFileSize)
        platform::debug_output("\nAntLeverCal " + path_ + ".cfg: tuning block file holds " +
                               std::to_string(bytes) + " bytes of " +
                               std::to_string(kPriorsFileSize) + ", the rest left as it was\n");
    // Bytes that are no tuning block would start the calibration from values no vehicle has.
    const std::string problem = priors_problem(priors);
    if (!problem.empty()) {
        status = "Tuning block not used: " + path_ + ".cfg: " + problem;
        platform::debug_output("\nAntLeverCal " + path_ + ".cfg: not a tuning block: " + problem +
                               "\n");
        AntLeverCal_Internal::get_settings();
        return false;
    }
    return true;
}

bool AntLeverCal_Internal_Post::stream_active() {
    return store.replaying &&
           (store.sensor_active || store.gnss1_active || store.gnss2_active || store.filter_active);
}

bool AntLeverCal_Internal_Post::stream_buffer_init() {
    return AntLeverCal_Internal::stream_buffer_init(store.rings);
}

bool AntLeverCal_Internal_Post::stream_buffer_cal() {
    return AntLeverCal_Internal::stream_buffer_cal(store.rings);
}

bool AntLeverCal_Internal_Post::stream_buffer_init_complete() { return !replay_failed_; }
bool AntLeverCal_Internal_Post::stream_buffer_cal_complete() { return !replay_failed_; }

// One record of the order log. A record always names at least one source, so a first byte
// without presence bits is the trailer: the log's records have ended there.
bool AntLeverCal_Internal_Post::read_order_record(uint16_t& flags, double (&times)[4]) {
    flags = 0;
    for (double& t : times) t = 0.0;
    if (order_log_ended_) return false;
    const std::streampos start = order_file.tellg();
    unsigned char record[kOrderRecordSize] = {};
    order_file.read(reinterpret_cast<char*>(record), sizeof record);
    const bool whole = order_file.gcount() == static_cast<std::streamsize>(sizeof record);
    if (!whole || (record[0] & 0x0F) == 0) {
        order_log_ended_ = true;
        order_file.clear();
        if (start != std::streampos(-1)) order_file.seekg(start);
        return false;
    }
    flags = static_cast<uint16_t>(get_le(record, 2));
    for (int i = 0; i < 4; ++i) {
        const uint64_t bits = get_le(record + 2 + 8 * i, 8);
        std::memcpy(&times[i], &bits, sizeof bits);
    }
    return true;
}

bool AntLeverCal_Internal_Post::stream_update() {
    if (!stream_active()) return false;
    const bool ordered = order_file.is_open() && settings->ordered_replay != 0;
    bool present[4] = {true, true, true, true};
    double source_time[4] = {0.0, 0.0, 0.0, 0.0};
    if (order_file.is_open()) {
        uint16_t flags = 0;
        double times[4];
        if (read_order_record(flags, times)) {
            read_counts[0] += 1;
            int next = 0;
            for (int k = 0; k < 4 && next < 4; ++k) {
                if ((flags & (1u << k)) == 0) continue;
                const int source = (flags >> (8 + 2 * next)) & 3;
                source_time[source] = times[next];
                ++next;
            }
            if (ordered)
                for (int k = 0; k < 4; ++k) present[k] = (flags & (1u << k)) != 0;
        } else if (ordered) {
            // The log has ended before the recording: nothing more can be replayed in its order.
            store.replaying = false;
            check_order_trailer();
            return true;
        }
    }
    try {
        const bool active[4] = {store.sensor_active, store.gnss1_active, store.gnss2_active,
                                store.filter_active};
        for (int source = 0; source < 4; ++source)
            if (active[source] && present[source]) stage(source, ordered, source_time[source]);
    } catch (const std::out_of_range&) {
        stop_replay(path_ + ": a value series of the recording ends before its time stamps");
        return true;
    }
    if (ordered && !stream_active()) check_order_trailer();
    return true;
}

void AntLeverCal_Internal_Post::stop_replay(const std::string& reason) {
    store.replaying = false;
    replay_failed_ = true;
    status = reason;
    platform::debug_output("\nAntLeverCal " + reason + "\n");
}

void AntLeverCal_Internal_Post::check_order_trailer() {
    if (check_sent_) return;
    check_sent_ = true;
    int mask = 0;
    unsigned char trailer[kOrderTrailerSize] = {};
    order_file.read(reinterpret_cast<char*>(trailer), sizeof trailer);
    const bool whole = order_file.gcount() == static_cast<std::streamsize>(sizeof trailer);
    if (order_file.gcount() < 1 || trailer[0] != 0) mask |= trailer_mismatch;
    for (int i = 0; i < 5; ++i)
        if (get_le(trailer + 1 + 8 * i, 8) != read_counts[i]) mask |= records_mismatch << i;
    console_print_debug("\nAntLeverCal ordered mode checksum = %d\n", mask);
    // A log without its trailer is that of a run whose host ended before the run did: its files
    // hold the run up to there, and that is what was replayed.
    if (mask != 0) explain_order_mismatch(mask);
    if (!whole)
        platform::debug_output("\nAntLeverCal " + path_ +
                               ".txt: the order log ends without its trailer: the run that wrote "
                               "it was cut off; replayed up to where it ends\n");
}

// The checksum is the system's own line and only a number: say in words what did not match.
void AntLeverCal_Internal_Post::explain_order_mismatch(int mask) const {
    static const char* const what[] = {
        "the trailer is missing or damaged", "the count of order records",
        "the count of IMU samples",          "the count of GNSS 1 samples",
        "the count of GNSS 2 samples",       "the count of device-filter samples"};
    std::string text;
    for (int bit = 0; bit < 6; ++bit)
        if ((mask & (1 << bit)) != 0) text += std::string(text.empty() ? "" : "; ") + what[bit];
    platform::debug_output("\nAntLeverCal " + path_ +
                           ".txt: the ordered replay does not match the order log: " + text + "\n");
}

void AntLeverCal_Internal_Post::stage(int source, bool ordered, double receive_time) {
    double* next_time[4] = {&store.sensor_next_time, &store.gnss1_next_time, &store.gnss2_next_time,
                            &store.filter_next_time};
    const double asked = ordered ? *next_time[source] : store.replay_time;
    ekf_stream_common_t* cursors[4] = {&sensor_stream.common, &gnss1_stream.common,
                                       &gnss2_stream.common, &filter_stream.common};
    ekf_stream_common_t& cursor = *cursors[source];
    if (cursor.series->time_at_index(cursor.current) > asked) return;
    bool staged = true;
    switch (source) {
        case source_sensor:
            staged = stage_sensor(receive_time);
            break;
        case source_gnss1:
        case source_gnss2:
            staged = stage_gnss(source - source_gnss1, receive_time);
            break;
        default:
            stage_filter(receive_time);
            break;
    }
    bool* active[4] = {&store.sensor_active, &store.gnss1_active, &store.gnss2_active,
                       &store.filter_active};
    if (ekf_stream_common_advance(cursor)) {
        *next_time[source] = cursor.series->time_at_index(cursor.current);
    } else {
        *active[source] = false;
        if (source == source_sensor && !ordered) store.replaying = false;
    }
    if (source == source_sensor) store.replay_time = store.sensor_next_time;
    if (staged) read_counts[1 + source] += 1;
}

// A sample whose increments are not finite numbers would turn the whole estimate into NaN: it is
// counted and left out, and the replay goes on at the next one.
bool AntLeverCal_Internal_Post::stage_sensor(double receive_time) {
    const uint64_t i = sensor_stream.common.current;
    const AntCalDeviceSensor filled = [&] {
        AntCalDeviceSensor r;
        r.timestamp = *sensor_stream.common.series->value_at_index(i);
        r.delta_velocity = *at_index(sensor_stream.delta_velocity, i);
        r.delta_theta = *at_index(sensor_stream.delta_theta, i);
        r.gps_time = calc_gps_time(r.timestamp);
        r.host_receive_time = r.reference_time = receive_time;
        r.wait_flags = AntCalDeviceSensor::complete;
        r.delta_velocity_valid = r.delta_theta_valid = 1;
        return r;
    }();
    if (!finite_increments(filled)) {
        ++refused_sensor_samples_;
        return false;
    }
    // Every value is read before the slot is claimed, so a damaged recording claims nothing.
    AntCalDeviceSensor& slot =
        store.rings.sensor[AntCalStagingStore::sensor_slot(store.rings.sensor_claimed)];
    slot = filled;
    store.rings.sensor_claimed += 1;
    return true;
}

// Like an IMU sample, a solution with a value that is not a finite number, or not one a
// receiver can report, is counted and left out; the epoch it belonged to closes without a
// measurement.
bool AntLeverCal_Internal_Post::stage_gnss(int receiver, double receive_time) {
    ekf_stream_gnss_t& c = receiver == 0 ? gnss1_stream : gnss2_stream;
    const uint64_t i = c.common.current;
    AntCalDeviceGNSS r;
    r.timestamp = *c.common.series->value_at_index(i);
    r.pos_ecef = *at_index(c.pos_ecef, i);
    r.vel_ecef = *at_index(c.vel_ecef, i);
    r.pos_llh = *at_index(c.pos_llh, i);
    r.vel_ned = *at_index(c.vel_ned, i);
    if (c.fix_info != nullptr) r.fix_info = *at_index(c.fix_info, i);
    r.gps_time = calc_gps_time(r.timestamp);
    r.host_receive_time = r.reference_time = receive_time;
    r.wait_flags = AntCalDeviceGNSS::complete;
    if (!gnss_record_finite(r)) {
        ++refused_gnss_samples_[receiver];
        if (std::isfinite(r.gps_time)) refused_gnss_time[receiver] = r.gps_time;
        return false;
    }
    uint64_t& claimed = store.rings.gnss_claimed(receiver);
    store.rings.gnss(receiver)[AntCalStagingStore::gnss_slot(claimed)] = r;
    claimed += 1;
    return true;
}

void AntLeverCal_Internal_Post::stage_filter(double receive_time) {
    ekf_stream_filter_t& c = filter_stream;
    const uint64_t i = c.common.current;
    AntCalDeviceFilter r;
    r.timestamp = *c.common.series->value_at_index(i);
    r.position_llh = *at_index(c.position_llh, i);
    r.velocity_ned = *at_index(c.velocity_ned, i);
    r.euler_angles = *at_index(c.euler_angles, i);
    if (c.ecef_pos != nullptr) r.ecef_pos = *at_index(c.ecef_pos, i);
    if (c.ecef_vel != nullptr) r.ecef_vel = *at_index(c.ecef_vel, i);
    // Each uncertainty is the last one strictly before its value's time, as the device's tools
    // have always paired them.
    const double pos_time = c.ecef_pos != nullptr ? c.ecef_pos->time_at_index(i) : 0.0;
    const double vel_time = c.ecef_vel != nullptr ? c.ecef_vel->time_at_index(i) : 0.0;
    if (auto* u = sample_before(c.ecef_pos_uncertainty, pos_time)) r.ecef_pos_uncertainty = *u;
    if (auto* u = sample_before(c.ecef_vel_uncertainty, vel_time)) r.ecef_vel_uncertainty = *u;
    if (auto* u = sample_before(c.position_llh_uncertainty, c.position_llh->time_at_index(i)))
        r.position_llh_uncertainty = *u;
    if (auto* u = sample_before(c.velocity_ned_uncertainty, c.velocity_ned->time_at_index(i)))
        r.velocity_ned_uncertainty = *u;
    if (auto* u = sample_before(c.euler_angles_uncertainty, c.euler_angles->time_at_index(i)))
        r.euler_angles_uncertainty = *u;
    r.gps_time = calc_gps_time(r.timestamp);
    r.host_receive_time = r.reference_time = receive_time;
    r.wait_flags = AntCalDeviceFilter::complete;
    const zeb::data_filter::EulerAngles& a = r.euler_angles;
    if (!std::isfinite(a.roll) || !std::isfinite(a.pitch) || !std::isfinite(a.yaw))
        ++filter_attitude_not_finite_;
    store.rings.filter[AntCalStagingStore::filter_slot(store.rings.filter_claimed)] = r;
    store.rings.filter_claimed += 1;
}

}  // namespace AntCal
