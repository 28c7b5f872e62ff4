#pragma once
// The calibration engine on a connected device. On construction it saves the device's message
// formats and stream flags, switches it to the fields and rates the calibration needs and
// registers one handler per field; on destruction it puts the device back as it found it and
// writes everything received to run_path + run_name + ".live.bin".
//
// Every configuration and restore step is repeated a few times at most: a device that lacks a
// command, keeps refusing one or has gone away ends the configuration, and the run ends as not
// ready. A stop request ends the configuration too. A set whose saved format could not be read,
// or could not be written back in one command, is never changed.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

#include "antcal/commands/stream_config.h"
#include "antcal/engine/engine.h"
#include "antcal/sources/live_field_handlers.h"
#include "harlow/device/device.h"

namespace AntCal {

class AntLeverCal_Internal_Live : public AntLeverCal_Internal {
  public:
    // Per-set arrays use this order.
    enum SetIndex : int { set_sensor = 0, set_gnss1 = 1, set_gnss2 = 2, set_filter = 3 };
    static constexpr const uint8_t (&kDescriptorSets)[4] = STREAM_SETS;
    // Bits of the attempted and succeeded masks of the per-set routines.
    static constexpr const uint8_t (&kSetBits)[4] = STREAM_BITS;
    // How often one configuration or restore step is tried before it is given up, and how long
    // one command waits for its reply.
    static constexpr int kStepAttempts = 3;
    static constexpr std::chrono::milliseconds kCommandTimeout{1000};
    // The longest a phase's pass waits for the handlers to complete a record: bounds how late
    // a stop request or a dropped device is seen.
    static constexpr std::chrono::milliseconds kDataWaitLimit{50};
    // How long the end of a run waits for a device that dropped off the link to come back, so
    // that its own formats and rates can be written back.
    static constexpr std::chrono::seconds kReconnectWait{10};
    // Until this many IMU samples have come, a device's pace is taken as 100 Hz.
    static constexpr uint64_t kPaceSamples = 100;

    using DescriptorRate = AntCal::DescriptorRate;
    using DescriptorRateSet = AntCal::DescriptorRateSet;
    using DataStore = AntCalLiveStore;

    // Sensor and filter at 100 Hz, GNSS at 2 Hz, from the base rates read; every field at its
    // set's base rate with `full_rate`. Never 0: a base rate below the target streams at the
    // base rate.
    static void calibration_decimations(const uint16_t (&base_rate)[4], bool full_rate,
                                        uint16_t (&decimation)[4]);
    // The calibration's formats, every set streaming, each entry at its set's decimation.
    static void calibration_formats(const uint16_t (&decimation)[4], DescriptorRateSet& out);

    explicit AntLeverCal_Internal_Live(AntLeverCal_Internal_Settings* record);
    ~AntLeverCal_Internal_Live() override;

    bool ready() override;
    bool stream_active() override;
    bool stream_paused() override;
    bool stream_buffer_init() override;
    bool stream_buffer_cal() override;
    void stream_wait_for_data() override;
    StreamBreak stream_break() override;
    std::string release_source() override;

    void addDevice(zeb::Device* d);
    void removeDevice();
    // For whoever watches the device's connection; nothing in the calibration raises them.
    void deviceConnected(const zeb::Device& d);
    void deviceDisconnected(const zeb::Device& d);
    void deviceRemoved(const zeb::Device& d);

    void deviceAddCallbacks();
    void deviceRemoveCallbacks();

    // Per-set routines: each asks only the sets not yet in `succeeded` and returns
    // attempted == succeeded.
    bool stream_get_rates(uint8_t& attempted, uint8_t& succeeded);
    bool stream_read_cfg(uint8_t& attempted, uint8_t& succeeded, DescriptorRateSet& out);
    bool stream_write_cfg(uint8_t& attempted, uint8_t& succeeded, const DescriptorRateSet& in);
    bool stream_idle(uint8_t& attempted, uint8_t& succeeded, bool idle);
    bool stream_update_poll();

    // Whether the device carries the set (GNSS receivers only with an antenna-offset command).
    bool set_handled(int set) const;

    // The field handlers, registered with the device.
    void inst_callback_sensor_gps_timestamp(const zeb::data_shared::GpsTimestamp& v, uint64_t r);
    void inst_callback_sensor_delta_velocity(const zeb::data_sensor::DeltaVelocity& v, uint64_t r);
    void inst_callback_sensor_delta_theta(const zeb::data_sensor::DeltaTheta& v, uint64_t r);
    void inst_callback_gnss1_gps_timestamp(const zeb::data_shared::GpsTimestamp& v, uint64_t r);
    void inst_callback_gnss1_pos_ecef(const zeb::data_gnss::PosEcef& v, uint64_t r);
    void inst_callback_gnss1_vel_ecef(const zeb::data_gnss::VelEcef& v, uint64_t r);
    void inst_callback_gnss1_pos_llh(const zeb::data_gnss::PosLlh& v, uint64_t r);
    void inst_callback_gnss1_vel_ned(const zeb::data_gnss::VelNed& v, uint64_t r);
    void inst_callback_gnss1_fix_info(const zeb::data_gnss::FixInfo& v, uint64_t r);
    void inst_callback_gnss2_gps_timestamp(const zeb::data_shared::GpsTimestamp& v, uint64_t r);
    void inst_callback_gnss2_pos_ecef(const zeb::data_gnss::PosEcef& v, uint64_t r);
    void inst_callback_gnss2_vel_ecef(const zeb::data_gnss::VelEcef& v, uint64_t r);
    void inst_callback_gnss2_pos_llh(const zeb::data_gnss::PosLlh& v, uint64_t r);
    void inst_callback_gnss2_vel_ned(const zeb::data_gnss::VelNed& v, uint64_t r);
    void inst_callback_gnss2_fix_info(const zeb::data_gnss::FixInfo& v, uint64_t r);
    void inst_callback_filter_gps_timestamp(const zeb::data_shared::GpsTimestamp& v, uint64_t r);
    void inst_callback_filter_pos_ecef(const zeb::data_filter::EcefPos& v, uint64_t r);
    void inst_callback_filter_pos_ecef_unc(const zeb::data_filter::EcefPosUncertainty& v,
                                           uint64_t r);
    void inst_callback_filter_vel_ecef(const zeb::data_filter::EcefVel& v, uint64_t r);
    void inst_callback_filter_vel_ecef_unc(const zeb::data_filter::EcefVelUncertainty& v,
                                           uint64_t r);
    void inst_callback_filter_pos_llh(const zeb::data_filter::PositionLlh& v, uint64_t r);
    void inst_callback_filter_pos_llh_unc(const zeb::data_filter::PositionLlhUncertainty& v,
                                          uint64_t r);
    void inst_callback_filter_vel_ned(const zeb::data_filter::VelocityNed& v, uint64_t r);
    void inst_callback_filter_vel_ned_unc(const zeb::data_filter::VelocityNedUncertainty& v,
                                          uint64_t r);
    void inst_callback_filter_euler_angles(const zeb::data_filter::EulerAngles& v, uint64_t r);
    void inst_callback_filter_euler_angles_unc(const zeb::data_filter::EulerAnglesUncertainty& v,
                                               uint64_t r);
    // A field whose payload is shorter than its struct: counted (and handled all the same).
    void count_short_field();

    DescriptorRateSet saved_formats;
    bool rate_read_ok[4] = {false, false, false, false};
    bool format_read_ok[4] = {false, false, false, false};
    bool format_written_ok[4] = {false, false, false, false};
    bool idle_ok = false, formats_read = false, formats_written = false, resumed = false;
    bool full_rate = false;
    DataStore store;
    zeb::Device* device = nullptr;
    std::atomic<zeb::Device*> connected_device{nullptr};

    // Sets the calibration wrote to (whatever the outcome): the ones the restore writes back.
    uint8_t changed_sets = 0;
    // Whether the device was set idle: only then is there anything to put back.
    bool device_touched = false;
    // Why the configuration ended early; empty when it ran through.
    std::string configuration_failure;
    // Sets whose read was answered with the reply for another set since the last note: the
    // late answer to an earlier read, handed on by the host, not taken and asked again.
    uint8_t other_set_replies = 0;
    // Names those sets in the debug output, once per step.
    void note_other_set_replies(const char* step);
    // Whether the restore wrote back and read back every changed set.
    bool restore_ok = false;
    // Whether the device acknowledged any of the calibration's formats.
    bool formats_changed = false;

  private:
    using SteadyClock = std::chrono::steady_clock;
    // A device that keeps silent while on the link: the run ends as a recording whose data has
    // stopped does, once the silence lasts as long as the minor-cycle ring takes to fill at the
    // pace the IMU samples have come at (41 s at 100 Hz).
    bool silent_too_long();
    void note_sensor_taken(bool taken);
    bool take_staged(bool (AntLeverCal_Internal::*transfer)(AntLeverCal_Internal::DataStore&));
    // Waits (bounded, a stop request ends it) for a device off the link to come back.
    void wait_for_reconnection();
    SteadyClock::time_point streaming_since_{};
    SteadyClock::time_point first_sensor_taken_{}, last_sensor_taken_{};
    uint64_t sensors_taken_ = 0;
    StreamBreak stream_break_ = StreamBreak::none;

    // Runs one step until it reports success, at most kStepAttempts times; with `honour_stop`
    // a stop request ends it first. True when it succeeded.
    template <class Step>
    bool repeat_step(Step step, bool honour_stop);
    bool stop_requested() const;
    int send_idle();
    int send_resume();
    void fail_configuration(const std::string& step);
    command_wait_limits command_limits() const;
};

}  // namespace AntCal
