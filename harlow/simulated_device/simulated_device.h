#pragma once
// A simulated inertial navigation device at the far end of a byte link. The host hands it the
// bytes of its command packets (`receive`) and reads what the device sends (`read`): replies to
// the commands and, from the device's own thread, the data packets of a drive at the rates and
// in the formats the device is configured for. It keeps its formats, base rates and stream
// flags, so that a test can compare them before and after a calibration byte for byte, and it
// plays a script of faults.
//
// Thread safety: every member may be called from any thread.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "harlow/simulated_device/command_handler.h"
#include "harlow/simulated_device/device_state.h"
#include "harlow/simulated_device/drive_packets.h"
#include "harlow/simulated_device/fault_script.h"

namespace harlow {

// One command field as the device saw it, with what it did about it.
struct CommandRecord {
    uint8_t descriptor_set = 0;
    uint8_t field_descriptor = 0;
    std::vector<uint8_t> payload;
    bool replied = false;
    uint8_t reply_code = 0;
};

struct StreamOptions {
    // Drive seconds per wall-clock second; 0 streams as fast as the host reads (the device waits
    // while `output_capacity_bytes` are unread, so a slow host loses nothing).
    double time_scale = 0.0;
    size_t output_capacity_bytes = 64 * 1024;
};

class SimulatedDevice {
  public:
    explicit SimulatedDevice(DeviceModel model = {});
    ~SimulatedDevice();  // stops the stream thread
    SimulatedDevice(const SimulatedDevice&) = delete;
    SimulatedDevice& operator=(const SimulatedDevice&) = delete;

    // --- the link ---
    // Bytes from the host: whole or partial packets. Commands found are carried out and replied
    // to before this returns. False when the device is disconnected (the bytes are lost).
    bool receive(const uint8_t* bytes, size_t length);
    // Up to `capacity` bytes the device has sent, waiting at most `wait` for the first one.
    // 0 when nothing came in time or the device is disconnected.
    size_t read(uint8_t* out, size_t capacity, std::chrono::milliseconds wait);
    bool connected() const;
    void disconnect();
    void reconnect();

    // --- what the host learns at connection ---
    std::vector<std::pair<uint8_t, uint8_t>> supported_descriptors() const;

    // --- streaming a drive ---
    void set_drive(std::vector<DrivePacket> packets);
    bool load_drive(const std::string& path, std::string& error);
    // Starts the stream thread at the start of the drive; a running stream is restarted.
    void start_streaming(StreamOptions options = {});
    void stop_streaming();
    // True once every drive packet has been through the device (sent or not due).
    bool drive_finished() const;
    bool wait_drive_finished(std::chrono::milliseconds timeout) const;
    // Data packets sent per set (order of STREAM_SETS).
    std::array<uint64_t, 4> packets_streamed() const;

    // --- faults ---
    void add_fault(const ScriptedFault& fault);
    void clear_faults();

    // --- the device's own state, for checks ---
    StreamConfigurations configurations() const;
    void set_configurations(const StreamConfigurations& configurations);
    bool idle() const;
    std::vector<CommandRecord> command_log() const;
    void clear_command_log();

  private:
    struct ActiveFault {
        ScriptedFault fault;
        int seen = 0;
        int hit = 0;
    };

    void handle_packet_locked(const zeb_packet_view& packet);
    const ScriptedFault* match_fault_locked(uint8_t set, uint8_t field, const uint8_t* payload,
                                            size_t length);
    void send_locked(const zeb_packet_view& packet);
    void stream_loop(StreamOptions options);

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    DeviceState state_;
    bool connected_ = true;
    std::vector<uint8_t> input_;
    std::deque<uint8_t> output_;
    std::vector<ActiveFault> faults_;
    std::vector<CommandRecord> log_;
    std::vector<uint8_t> late_reply_;  // a reply held back by a `late_reply` fault

    std::vector<DrivePacket> drive_;
    size_t drive_position_ = 0;
    std::array<uint64_t, 4> ticks_{};
    std::array<uint64_t, 4> streamed_{};
    std::array<int64_t, 4> last_packet_{-1, -1, -1, -1};  // drive index, for polls
    bool stop_ = false;
    bool streaming_ = false;
    size_t output_capacity_ = 64 * 1024;
    std::thread thread_;
};

}  // namespace harlow
