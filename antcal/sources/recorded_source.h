#pragma once
// The calibration engine on a recording. It loads the whole recording and replays it into its
// staging store one pass of the phases at a time: by default at the recording's own pace (the
// IMU samples set it, the other sources follow when the replay time reaches them); with the
// order log of an earlier run beside the recording (".txt") and `ordered_replay`, in the order
// that run received its data, checking the log's counts at the end. The device filter is
// replayed through both phases, with or without a log: the run that wrote the log consumed and
// counted it in both, so stopping it at the calibration would break the replay's own check. A
// tuning block beside it (".cfg") can replace the record's priors.

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>

#include "antcal/engine/engine.h"
#include "antcal/sources/stream_cursors.h"

namespace AntCal {

class AntLeverCal_Internal_Post : public AntLeverCal_Internal {
  public:
    explicit AntLeverCal_Internal_Post(AntLeverCal_Internal_Settings* record);
    ~AntLeverCal_Internal_Post() override;

    bool ready() override;
    bool get_settings() override;
    bool stream_active() override;
    bool stream_update() override;
    bool stream_buffer_init() override;
    bool stream_buffer_cal() override;
    // False once the replay had to stop on a damaged recording, so that the phase fails.
    bool stream_buffer_init_complete() override;
    bool stream_buffer_cal_complete() override;

    struct DataStore {
        double replay_time = 0.0;
        double sensor_next_time = 0.0, gnss1_next_time = 0.0, gnss2_next_time = 0.0,
               filter_next_time = 0.0;
        bool replaying = false;
        bool sensor_active = false, gnss1_active = false, gnss2_active = false,
             filter_active = false;
        AntLeverCal_Internal::DataStore rings;
    };

    ekf_stream_sensor_t sensor_stream;
    ekf_stream_gnss_t gnss1_stream;
    ekf_stream_gnss_t gnss2_stream;
    ekf_stream_filter_t filter_stream;
    ZEB_Data* recording = nullptr;  // owned; null after a failed construction
    std::ifstream order_file;
    std::ifstream priors_file;
    // Order records read, then samples staged: sensor, GNSS 1, GNSS 2, device filter.
    uint64_t read_counts[5] = {0, 0, 0, 0, 0};
    DataStore store;

    // The bits of the ordered-replay check, sent to the debug output at the end of the replay.
    enum CheckBit : int {
        trailer_mismatch = 1,
        records_mismatch = 2,
        sensor_mismatch = 4,
        gnss1_mismatch = 8,
        gnss2_mismatch = 16,
        filter_mismatch = 32,
    };

  private:
    void destroy();
    bool read_order_record(uint16_t& flags, double (&times)[4]);
    void stage(int source, bool ordered, double receive_time);
    bool stage_sensor(double receive_time);
    bool stage_gnss(int receiver, double receive_time);
    void stage_filter(double receive_time);
    void check_order_trailer();
    void explain_order_mismatch(int mask) const;
    void stop_replay(const std::string& reason);
    // Names why the recording cannot be replayed on the debug output and drops it: not ready.
    void refuse(const std::string& reason);
    // False (refused) when an order log asked for is not one.
    bool open_order_log();
    void open_tuning_block();
    // Names a note beside the recording that the run which wrote it was stopped on request.
    void note_stopped_run() const;

    std::unique_ptr<ZEB_Data> recording_owner_;
    std::string path_;
    bool order_log_ended_ = false;
    bool check_sent_ = false;
    bool replay_failed_ = false;
    uint64_t refused_sensor_samples_ = 0;
    uint64_t refused_gnss_samples_[2] = {0, 0};
    uint64_t filter_attitude_not_finite_ = 0;
    // Names on the debug output what in the recording the initialisation cannot get past.
    void explain_unusable_streams(bool gnss1_ok, bool gnss2_ok) const;
    // Names on the debug output how many samples of a source were refused, if any.
    void report_refused(uint64_t refused, uint64_t staged, const char* what, const char* why) const;
};

}  // namespace AntCal
