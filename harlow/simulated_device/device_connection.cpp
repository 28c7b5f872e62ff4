/*
 * Ties a host device object to a simulated device and carries bytes and link state between them.
 * Host packets leave through send; device bytes come back through pump, which is run either by the
 * host thread or by update, as the same option decides. The static callbacks find their connection
 * through callback_context, so the connection must outlive their use.
 */
#include "harlow/simulated_device/device_connection.h"

namespace harlow {

DeviceConnection::DeviceConnection(zeb::Device& host_device, SimulatedDevice& device,
                                   ConnectionOptions options)
    : host_device_(host_device), device_(device), options_(options) {
    host_device_.clearSupported();
    for (const auto& [set, field] : device_.supported_descriptors()) {
        host_device_.setSupported(set, field);
    }
    {
        auto lock = host_device_.lock_link();
        host_device_.callback_context = this;
        host_device_.send_callback = &DeviceConnection::send;
        host_device_.update_callback = &DeviceConnection::update;
    }
    host_device_.set_disconnected(!device_.connected());
    // The thread starts last, when the supported list, the callbacks and the link state are in
    // place for the packets it dispatches.
    if (options_.host_thread) thread_ = std::thread([this] { host_loop(); });
}

DeviceConnection::~DeviceConnection() {
    stop_ = true;
    // Joined before the link lock is taken: holding the lock here would hang if the thread needed
    // it to finish its last round.
    if (thread_.joinable()) thread_.join();
    auto lock = host_device_.lock_link();
    host_device_.send_callback = nullptr;
    host_device_.update_callback = nullptr;
    host_device_.callback_context = nullptr;
}

bool DeviceConnection::send(zeb::Interface* interface, const uint8_t* bytes, size_t length) {
    auto* self = static_cast<DeviceConnection*>(interface->callback_context);
    return self != nullptr && self->device_.receive(bytes, length);
}

bool DeviceConnection::pump(std::chrono::milliseconds wait) {
    uint8_t chunk[1024];
    const size_t n = device_.read(chunk, sizeof chunk, wait);
    if (n > 0) host_device_.receive(chunk, n);
    // The link state is passed on after the bytes, so data read just before a disconnect is still
    // dispatched first.
    return sync_connection();
}

bool DeviceConnection::sync_connection() {
    const bool connected = device_.connected();
    // The two flags have opposite senses, so equal values mean they disagree; the host object is
    // told only of a change.
    if (connected == host_device_.is_disconnected()) host_device_.set_disconnected(!connected);
    return connected;
}

void DeviceConnection::host_loop() {
    while (!stop_.load()) {
        // Off the link, the pause keeps this loop from spinning should the read return at once.
        if (!pump(std::chrono::milliseconds(1)) && !stop_.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
}

bool DeviceConnection::command_expired() {
    // A command is told from the next one in the same frame by the count of commands queued.
    const pending_command* in_slot = nullptr;
    uint16_t queued = 0;
    {
        auto lock = host_device_.lock_link();
        in_slot = host_device_.pending_slot;
        queued = host_device_.queued_command_count;
    }
    std::lock_guard<std::mutex> lock(wait_mutex_);
    const auto now = std::chrono::steady_clock::now();
    // A changed slot, a changed count or an empty slot restarts the clock. With a 500 ms timeout,
    // a command first seen at 0 ms is still waiting at 499 ms and expires on the first call from
    // 500 ms on.
    if (in_slot != waiting_command_ || queued != waiting_queued_ || in_slot == nullptr) {
        waiting_command_ = in_slot;
        waiting_queued_ = queued;
        waiting_since_ = now;
        return false;
    }
    if (now - waiting_since_ < options_.command_timeout) return false;
    // Forgetting the command makes the next call start a new wait, so one expiry is not counted
    // again on each later call.
    waiting_command_ = nullptr;
    ++timed_out_;
    return true;
}

bool DeviceConnection::update(zeb::Interface* interface, uint64_t timeout, bool wait) {
    auto* self = static_cast<DeviceConnection*>(interface->callback_context);
    if (self == nullptr) return false;
    if (self->options_.host_thread) {
        self->sync_connection();
        if (!zeb::Device::wait_update(interface, timeout, wait)) return false;
    } else if (!self->pump(std::chrono::milliseconds(wait ? 1 : 0))) {
        return false;
    }
    return !self->command_expired();
}

}  // namespace harlow
