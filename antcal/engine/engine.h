#pragma once
// The abstract calibration engine: everything a run needs whatever its data source. The run's
// identity and folder, the recording store of everything consumed, the order log, the sample
// buffer, the priors and the phase bookkeeping. The data sources fulfil the virtual operations;
// at most one engine exists in the process, created and destroyed through `ctor` and `dtor`.

#include <cstdint>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>

#include "antcal/buffers/sample_buffer.h"
#include "antcal/buffers/staging_store.h"
#include "antcal/engine/appending_recording.h"
#include "antcal/engine/priors.h"
#include "antcal/engine/settings.h"
#include "zebdata/zeb_data.h"

namespace AntCal {

// How a source's stream broke off, when it did: a device that stopped sending while still on
// the link, or one that dropped off it.
enum class StreamBreak { none, silent, disconnected };

// Source numbers of the stream transfer and the order log.
enum AntCalSource : int {
    source_sensor = 0,
    source_gnss1 = 1,
    source_gnss2 = 2,
    source_filter = 3
};

class AntLeverCal_Internal {
  public:
    using DataStore = AntCalStagingStore;

    // The one engine: null when another exists (or its run folder cannot be made, which the
    // debug output then names). A live record makes the live source, any other the recorded one.
    // Defined with the data sources (antcal/sources/engine_factory.cpp).
    static AntLeverCal_Internal* ctor(AntLeverCal_Internal_Settings* settings);
    // Destroys `engine` when it is the one engine (which writes its run files); any other
    // pointer is ignored. False, with `run_files_error` set, when a run file could not be written.
    static bool dtor(AntLeverCal_Internal* engine, std::string* run_files_error = nullptr);
    static AntLeverCal_Internal* instance();

    virtual ~AntLeverCal_Internal();
    AntLeverCal_Internal(const AntLeverCal_Internal&) = delete;
    AntLeverCal_Internal& operator=(const AntLeverCal_Internal&) = delete;

    // Virtual operations, in slot order.
    virtual bool ready();
    virtual bool get_settings();
    virtual bool stream_active() = 0;
    virtual bool stream_update();
    virtual bool stream_paused();
    virtual bool stream_paused_continue();
    virtual bool stream_buffer_init() = 0;
    virtual bool stream_buffer_cal() = 0;
    virtual bool stream_buffer_init_start();
    virtual bool stream_buffer_cal_start();
    virtual bool stream_buffer_init_complete();
    virtual bool stream_buffer_cal_complete();
    // A pass that found nothing to take waits here for the source to stage more, at most a
    // short while, so that the phases still read the stop request and the stream's state. A
    // recording is always ready: the frame's own does not wait.
    virtual void stream_wait_for_data();
    // Why the stream ended without the data having ended: a recording never breaks off.
    virtual StreamBreak stream_break();
    // Gives the data source back as it was found (a device's own formats and rates) before the
    // engine goes. Empty when it is, else what the user must do about it.
    virtual std::string release_source();

    // The stream transfer on a staging store: takes at most one complete slot per source, adds
    // it to the recording store and the order log and pushes it into the buffer; true when a
    // sensor sample was taken.
    bool stream_buffer_init(DataStore& staging);
    bool stream_buffer_cal(DataStore& staging);
    // Takes the complete slots; `taken` stays true for the sources taken, `sources` receives
    // their numbers (in arrival order when the order log is open). Returns how many.
    int stream_buffer_common(DataStore& staging, bool taken[4], int sources[4]);

    // Writes the priors as the run's tuning block file, replacing an older one; false (and the
    // run's file error set) when it cannot be written. Only with run files.
    bool write_run_priors_file();
    // Writes the rest of the run's recording and the order log's trailer and closes both; runs
    // once (the destructor runs it when nobody has). False when any run file failed.
    bool close_run_files();
    // How many IMU samples the run files take in between two appends: what a killed host loses
    // at most, and what the run holds of its recording at most.
    static constexpr uint64_t kAppendEvery = 100;
    // Empty while every run file has been written; else what failed first.
    const std::string& run_files_error() const { return run_files_error_; }
    // Set by the worker when a stop request ended the run. Its recording then ends at the stop,
    // not where the drive did: the run files say so in "<run>.bin.stop", which a replay of the
    // recording names.
    bool stopped_on_request = false;

    AntLeverCal_Internal_Settings* settings = nullptr;
    std::string date_text;
    std::string datetime_text;
    std::string run_name;
    std::string run_path;  // folder of the run files ending in "/", empty without run files
    ZEB_Data* store = nullptr;
    ZEB_Data* output = nullptr;  // `store` when run files are recorded
    std::ofstream order_log;
    // Order records written, then samples consumed: sensor, GNSS 1, GNSS 2, device filter.
    uint64_t order_counts[5] = {0, 0, 0, 0, 0};
    float progress_rate = 0.05f;
    float init_progress_target = 0.0f, init_progress = 0.0f;
    float cal_progress_target = 0.0f, cal_progress = 0.0f;
    std::string status;
    std::string guidance;
    AntCalBuffer buffer;
    AntCalPriors priors;

    // The sources the last pass moved into the buffer, in the order it moved them: arrival
    // order when the run logs it and asks for it, else source order.
    int transferred[4] = {-1, -1, -1, -1};
    int transferred_count = 0;

    // Set by the stream transfer.
    double first_sensor_time = 0.0, first_gnss1_time = 0.0, first_gnss2_time = 0.0,
           first_filter_time = 0.0;
    bool gnss1_valid_seen = false, gnss2_valid_seen = false;
    bool gnss1_used = false, gnss2_used = false;
    // Set by the source: GPS time of the newest solution of each receiver that it refused at
    // intake (a value not a finite number). The receiver's time has moved on to there although
    // nothing reached the rings, so its epochs up to there close without a measurement.
    double refused_gnss_time[2] = {0.0, 0.0};

  protected:
    explicit AntLeverCal_Internal(AntLeverCal_Internal_Settings* record);

    // True when the run folder could be made (or none was asked for).
    bool run_folder_ok() const { return run_folder_ok_; }
    void note_run_file_error(const std::string& error);

  private:
    bool make_run_folder();
    void transfer_sensor(DataStore& staging, bool initialisation);
    void transfer_gnss(DataStore& staging, int receiver, bool initialisation);
    void transfer_filter(DataStore& staging, bool initialisation);
    void transfer(DataStore& staging, int source, bool initialisation);
    bool stream_buffer(DataStore& staging, bool initialisation);

    // Appends the recording store to the run's ".bin" (or, without run files, just empties it)
    // and pushes the order log to the system, so both hold the run up to the same sample.
    void append_run_files();
    // Creates the run's ".bin" at its first append.
    bool open_recording_file();
    // Writes "<run>.bin.stop": one line with the drive time at the stop.
    void write_stop_note();

    std::unique_ptr<ZEB_Data> store_owner_;
    AppendingRecording recording_file_;
    uint64_t sensors_at_last_append_ = 0;
    bool recording_file_tried_ = false;
    std::string run_files_error_;
    bool run_folder_ok_ = true;
    bool run_files_closed_ = false;

    static std::mutex inst_lock_;
    static AntLeverCal_Internal* inst_;
};

}  // namespace AntCal
