/*
 * Grows a recording on disk batch by batch, and splits a store so that a batch holds whole packets
 * only. `move_before_newest_packets` cuts each set at its own newest time and moves what is older
 * into a second store; `append` writes a store through `RecordingWriter`, flushes the file and
 * clears the store. `failed_` ties the calls together: once set it stops further writing, and
 * `close` reports it.
 */
#include "antcal/engine/appending_recording.h"

#include <algorithm>

#include "zebdata/recording_writer.h"

namespace AntCal {
namespace {

// Moves the samples before `cut` to the end of `to`. The binary search needs `from` sorted by
// time. With times 1, 2, 3 and a cut of 3, samples 1 and 2 move and 3 stays.
template <class T>
void move_before(Timeseries<T>& from, Timeseries<T>& to, double cut) {
    auto& samples = from.samples;
    const auto end = std::lower_bound(
        samples.begin(), samples.end(), cut,
        [](const std::pair<double, T>& sample, double t) { return sample.first < t; });
    for (auto it = samples.begin(); it != end; ++it) to.add_entry(it->first, it->second);
    samples.erase(samples.begin(), end);
    // The erase shifts the remaining samples to the front, so positions kept from before it no
    // longer fit.
    from.read_index = 0;
    from.insert_hint = 0;
}

// The newest time of a set's time field, or nothing to move while it has none.
template <class T>
double newest(const Timeseries<T>& timestamps) {
    return timestamps.empty() ? -1e300 : timestamps.latest().first;
}

}  // namespace

AppendingRecording::~AppendingRecording() { close(); }

bool AppendingRecording::open(const std::string& path) {
    close();
    path_ = path;
    file_ = std::fopen(path.c_str(), "wb");
    // A file that could not be made once has lost what should have gone into it.
    if (file_ == nullptr) failed_ = true;
    return file_ != nullptr;
}

bool AppendingRecording::append(ZEB_Data& store) {
    if (file_ == nullptr) {
        store.clear();
        return false;
    }
    // Each append reaches the system at once: a process killed after it loses nothing of it.
    if (!failed_ && !(RecordingWriter(store, file_, {}).write() && std::fflush(file_) == 0))
        failed_ = true;
    store.clear();
    return !failed_;
}

bool AppendingRecording::close() {
    // A repeated close gives the same verdict, so the destructor can follow an explicit close.
    if (file_ == nullptr) return !failed_;
    // Closing can still fail after good writes, and the handle is gone either way, so `file_`
    // becomes null in both cases.
    if (std::fclose(file_) != 0) failed_ = true;
    file_ = nullptr;
    return !failed_;
}

void move_before_newest_packets(ZEB_Data& from, ZEB_Data& to) {
    // One cut serves the whole set, so the fields of a packet move together whatever has arrived
    // of the newest one.
    const double sensor_cut = newest(from.gps_timestamp);
    move_before(from.gps_timestamp, to.gps_timestamp, sensor_cut);
    move_before(from.delta_velocity, to.delta_velocity, sensor_cut);
    move_before(from.delta_theta, to.delta_theta, sensor_cut);
    for (int r = 0; r < 2; ++r) {
        // Each receiver has its own cut, so a silent one does not hold back the other.
        const double cut = newest(from.gnss_gps_timestamp[r]);
        move_before(from.gnss_gps_timestamp[r], to.gnss_gps_timestamp[r], cut);
        move_before(from.gnss_pos_ecef[r], to.gnss_pos_ecef[r], cut);
        move_before(from.gnss_vel_ecef[r], to.gnss_vel_ecef[r], cut);
        move_before(from.gnss_pos_llh[r], to.gnss_pos_llh[r], cut);
        move_before(from.gnss_vel_ned[r], to.gnss_vel_ned[r], cut);
        move_before(from.gnss_fix_info[r], to.gnss_fix_info[r], cut);
    }
    const double filter_cut = newest(from.filter_gps_timestamp);
    move_before(from.filter_gps_timestamp, to.filter_gps_timestamp, filter_cut);
    move_before(from.filter_ecef_pos, to.filter_ecef_pos, filter_cut);
    move_before(from.filter_ecef_pos_uncertainty, to.filter_ecef_pos_uncertainty, filter_cut);
    move_before(from.filter_ecef_vel, to.filter_ecef_vel, filter_cut);
    move_before(from.filter_ecef_vel_uncertainty, to.filter_ecef_vel_uncertainty, filter_cut);
    move_before(from.filter_position_llh, to.filter_position_llh, filter_cut);
    move_before(from.filter_position_llh_uncertainty, to.filter_position_llh_uncertainty,
                filter_cut);
    move_before(from.filter_velocity_ned, to.filter_velocity_ned, filter_cut);
    move_before(from.filter_velocity_ned_uncertainty, to.filter_velocity_ned_uncertainty,
                filter_cut);
    move_before(from.filter_euler_angles, to.filter_euler_angles, filter_cut);
    move_before(from.filter_euler_angles_uncertainty, to.filter_euler_angles_uncertainty,
                filter_cut);
}

}  // namespace AntCal
