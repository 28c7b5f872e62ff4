/*
 * Names a calibration run, keeps its files from creation to closing, and gives the data sources
 * their default operations. The constructor makes the run folder and opens the order log;
 * `append_run_files` then moves the store to disk in steps, and `close_run_files` writes what is
 * left and the log's trailer. `output` doubles as the switch for this: while it is null nothing is
 * recorded and the store is only emptied. Failures gather in `run_files_error_`, which also
 * decides the result of closing.
 */
#include "antcal/engine/engine.h"

#include <cstdio>
#include <cstring>

#include "antcal/engine/record_access.h"
#include "platform/clock.h"
#include "platform/debug_output.h"
#include "platform/directory.h"

namespace AntCal {
namespace {

std::string format_date(const platform::LocalTime& t) {
    char text[64];
    std::snprintf(text, sizeof text, "%4d%02d%02d", t.year, t.month, t.day);
    return text;
}

std::string format_datetime(const platform::LocalTime& t) {
    char text[64];
    std::snprintf(text, sizeof text, "%4d%02d%02d %02d%02d%02d", t.year, t.month, t.day, t.hour,
                  t.minute, t.second);
    return text;
}

// Array references keep `sizeof to` at three doubles; with a pointer parameter it would be the
// size of a pointer.
void copy3(double (&to)[3], const double (&from)[3]) { std::memcpy(to, from, sizeof to); }

// How many runs may start within one second before the folder names run out.
constexpr int kRunFolderAttempts = 1000;

}  // namespace

std::mutex AntLeverCal_Internal::inst_lock_;
AntLeverCal_Internal* AntLeverCal_Internal::inst_ = nullptr;

bool AntLeverCal_Internal::dtor(AntLeverCal_Internal* engine, std::string* run_files_error) {
    {
        // The lock covers only the check and the reset of `inst_`, so the file writing below does
        // not block `instance()`, which already returns null by then.
        std::lock_guard<std::mutex> guard(inst_lock_);
        if (engine == nullptr || engine != inst_) return true;
        inst_ = nullptr;
    }
    // Closed before the delete because the verdict and the error text live in the engine, and a
    // destructor can return neither. The destructor's own call then finds the work done.
    const bool written = engine->close_run_files();
    if (!written && run_files_error != nullptr) *run_files_error = engine->run_files_error();
    delete engine;
    return written;
}

AntLeverCal_Internal* AntLeverCal_Internal::instance() {
    std::lock_guard<std::mutex> guard(inst_lock_);
    return inst_;
}

AntLeverCal_Internal::AntLeverCal_Internal(AntLeverCal_Internal_Settings* record)
    : settings(record) {
    // One reading for both texts, so that a run started at midnight does not get the next
    // day's date with the previous day's time.
    const platform::ClockReading now = platform::read_clock();
    date_text = format_date(now.local);
    datetime_text = format_datetime(now.local);
    run_name = "AntLeverCal " + datetime_text;
    store_owner_ = std::make_unique<ZEB_Data>();
    store = store_owner_.get();
    if (settings != nullptr && settings->record_run_files != 0) {
        run_folder_ok_ = make_run_folder();
        // `output` is still null here, so closing writes nothing; a derived class learns of the
        // failure from `run_folder_ok()`.
        if (!run_folder_ok_) return;
        const std::string log_path = run_path + run_name + ".bin.txt";
        order_log.open(log_path, std::ios::binary | std::ios::trunc);
        if (!order_log) note_run_file_error(log_path + ": cannot create the order log");
        // Set even when the order log could not be created: the recording goes on without it, and
        // the noted error makes the close return false.
        output = store;
    }
}

// The derived source is already destroyed here, so `close_run_files` must not come to depend on a
// virtual operation. `settings` is not owned and must still be alive, since the stop note reads
// the drive time from it.
AntLeverCal_Internal::~AntLeverCal_Internal() { close_run_files(); }

// "AntLeverCal/AntLeverCal <date>/<run name>/". A run never takes over an earlier run's folder:
// when the folder of this second exists already, the run name gets a number.
bool AntLeverCal_Internal::make_run_folder() {
    std::string path = "AntLeverCal/";
    platform::DirectoryResult made = platform::create_directory(path);
    if (made.ok()) {
        path += "AntLeverCal " + date_text + "/";
        made = platform::create_directory(path);
    }
    if (!made.ok()) {
        note_run_file_error(made.error);
        return false;
    }
    const std::string base = run_name;
    // Tries the bare name, then "_2", "_3" and so on up to "_1000". Only the outcome `created`
    // claims a folder; one that is ok but not created was there before, so the loop goes on.
    for (int attempt = 1; attempt <= kRunFolderAttempts; ++attempt) {
        const std::string name = attempt == 1 ? base : base + "_" + std::to_string(attempt);
        made = platform::create_directory(path + name);
        if (made.outcome == platform::DirectoryOutcome::created) {
            // The run name takes the number too, so the files inside are named like their folder.
            run_name = name;
            run_path = path + name + "/";
            return true;
        }
        if (!made.ok()) {
            note_run_file_error(made.error);
            return false;
        }
    }
    note_run_file_error("create_directory: " + path + base + ": every run folder name is taken");
    return false;
}

// Keeps the first error only. An empty text means success, so `error` must not be empty.
void AntLeverCal_Internal::note_run_file_error(const std::string& error) {
    if (run_files_error_.empty()) run_files_error_ = error;
}

bool AntLeverCal_Internal::write_run_priors_file() {
    if (settings == nullptr || settings->record_run_files == 0 || run_path.empty()) return true;
    std::string error;
    if (write_priors_file(priors, run_path + run_name + ".bin.cfg", error)) return true;
    note_run_file_error(error);
    return false;
}

bool AntLeverCal_Internal::close_run_files() {
    if (run_files_closed_) return run_files_error_.empty();
    // Set before the work, so a second call returns the verdict without writing a second trailer.
    run_files_closed_ = true;
    if (output == nullptr) return run_files_error_.empty();
    // Opens the file here if no append came earlier, so a short run gets its recording too. The
    // result of `append` can be ignored because `close` returns false after a failed write.
    if (open_recording_file()) recording_file_.append(*output);
    if (!recording_file_.close())
        note_run_file_error(run_path + run_name + ".bin: cannot write the run's recording");
    if (order_log.is_open()) {
        // One zero byte, then the five counts as 8 bytes each, lowest byte first: 1 + 5 * 8 = 41.
        // The sensor count, `order_counts[1]`, starts at byte 9; a count of 300 is stored as 44, 1
        // and six zeros.
        unsigned char trailer[41] = {};
        for (int i = 0; i < 5; ++i)
            for (int b = 0; b < 8; ++b)
                trailer[1 + 8 * i + b] = static_cast<unsigned char>(order_counts[i] >> (8 * b));
        order_log.write(reinterpret_cast<const char*>(trailer), sizeof trailer);
        order_log.close();
        // Stream errors stick, so this one check after the close also covers the trailer and
        // earlier failed writes.
        if (!order_log)
            note_run_file_error(run_path + run_name + ".bin.txt: cannot write the order log");
    }
    if (stopped_on_request) write_stop_note();
    return run_files_error_.empty();
}

void AntLeverCal_Internal::write_stop_note() {
    const std::string path = run_path + run_name + ".bin.stop";
    char line[96];
    std::snprintf(line, sizeof line, "stopped on request after %.2f s of drive\n",
                  record::load(settings->elapsed_time));
    std::ofstream note(path, std::ios::binary | std::ios::trunc);
    note << line;
    note.close();
    if (!note) note_run_file_error(path + ": cannot write the note of the stop");
}

bool AntLeverCal_Internal::open_recording_file() {
    if (recording_file_.is_open()) return true;
    // Tried once: a second try would replace what the first file got.
    if (recording_file_tried_) return false;
    recording_file_tried_ = true;
    if (recording_file_.open(run_path + run_name + ".bin")) return true;
    note_run_file_error(run_path + run_name + ".bin: cannot write the run's recording");
    return false;
}

void AntLeverCal_Internal::append_run_files() {
    // `order_counts[0]` counts the order records, so each source's count sits one place after its
    // source number.
    sensors_at_last_append_ = order_counts[1 + source_sensor];
    if (output == nullptr || !open_recording_file()) {
        // Emptied even when there is no file to take the samples, so the store does not grow with
        // the length of the run.
        store->clear();
        return;
    }
    if (!recording_file_.append(*output))
        note_run_file_error(run_path + run_name + ".bin: cannot write the run's recording");
    if (order_log.is_open() && !order_log.flush())
        note_run_file_error(run_path + run_name + ".bin.txt: cannot write the order log");
}

bool AntLeverCal_Internal::ready() { return settings != nullptr && store != nullptr; }

bool AntLeverCal_Internal::get_settings() {
    // `settings` is used without a check, so `ready()` must have returned true first.
    const AntLeverCal_Internal_Settings& s = *settings;
    copy3(priors.accel_bias, s.accel_bias_prior);
    copy3(priors.gyro_bias, s.gyro_bias_prior);
    copy3(priors.accel_bias_sigma, s.accel_bias_prior_sigma);
    copy3(priors.gyro_bias_sigma, s.gyro_bias_prior_sigma);
    // A receiver that is off keeps what `priors` held, by default an arm of 0 m with a sigma of
    // 0.1 m, and its values in the record are ignored.
    if (s.gnss1_enabled != 0) {
        copy3(priors.arm1, s.arm1_prior);
        copy3(priors.arm1_sigma, s.arm1_prior_sigma);
    }
    if (s.gnss2_enabled != 0) {
        copy3(priors.arm2, s.arm2_prior);
        copy3(priors.arm2_sigma, s.arm2_prior_sigma);
    }
    return true;
}

// Defaults for a source with nothing to do at these points: the steps succeed, the stream is not
// paused and the waiting returns at once.
bool AntLeverCal_Internal::stream_update() { return true; }
bool AntLeverCal_Internal::stream_paused() { return false; }
bool AntLeverCal_Internal::stream_paused_continue() { return false; }
bool AntLeverCal_Internal::stream_buffer_init_start() { return true; }
bool AntLeverCal_Internal::stream_buffer_cal_start() { return true; }
bool AntLeverCal_Internal::stream_buffer_init_complete() { return true; }
bool AntLeverCal_Internal::stream_buffer_cal_complete() { return true; }
void AntLeverCal_Internal::stream_wait_for_data() {}
StreamBreak AntLeverCal_Internal::stream_break() { return StreamBreak::none; }
std::string AntLeverCal_Internal::release_source() { return {}; }

}  // namespace AntCal
