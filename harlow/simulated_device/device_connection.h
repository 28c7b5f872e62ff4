#pragma once
// Puts a simulated device behind the host's device object, as the host does with a real one:
// the object's supported descriptors are filled from what the device lists, its send callback
// hands packets to the device, and the device's bytes are parsed and dispatched either by a host
// thread of our own or, without one, by the update callback on the thread that waits for a
// command. The update callback gives up (returns false) once the device is off the link or the
// command in the slot has waited longer than the command timeout, so a device that never
// answers cannot hold a caller for ever.
//
//   zeb::Device host_device;
//   harlow::SimulatedDevice device(model);
//   harlow::DeviceConnection connection(host_device, device);
//   device.start_streaming();
//   ... the calibration runs against host_device ...

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>

#include "harlow/device/device.h"
#include "harlow/simulated_device/simulated_device.h"

namespace harlow {

struct ConnectionOptions {
    // A host thread reads the device and dispatches its packets; without it the update
    // callback does, on the waiting thread.
    bool host_thread = true;
    std::chrono::milliseconds command_timeout{500};
};

class DeviceConnection {
  public:
    DeviceConnection(zeb::Device& host_device, SimulatedDevice& device,
                     ConnectionOptions options = {});
    // Stops the host thread and takes the callbacks out of the device object.
    ~DeviceConnection();
    DeviceConnection(const DeviceConnection&) = delete;
    DeviceConnection& operator=(const DeviceConnection&) = delete;

    // Commands the update callback gave up on.
    uint64_t commands_timed_out() const { return timed_out_.load(); }

  private:
    static bool send(zeb::Interface* interface, const uint8_t* bytes, size_t length);
    static bool update(zeb::Interface* interface, uint64_t timeout, bool wait);
    // Moves what the device sent into the device object; false when the device is off the link.
    bool pump(std::chrono::milliseconds wait);
    bool sync_connection();  // the device object learns whether the device is on the link
    bool command_expired();
    void host_loop();

    zeb::Device& host_device_;
    SimulatedDevice& device_;
    ConnectionOptions options_;
    std::atomic<bool> stop_{false};
    std::atomic<uint64_t> timed_out_{0};
    std::mutex wait_mutex_;  // the waiting command's bookkeeping below
    const pending_command* waiting_command_ = nullptr;
    uint16_t waiting_queued_ = 0;
    std::chrono::steady_clock::time_point waiting_since_{};
    std::thread thread_;
};

}  // namespace harlow
