/*
 * Sends one command packet to a device and polls on the calling thread until a reply arrives or
 * the wait ends. The packet is built first, then the command enters the device's queue, and only
 * then do the bytes go out. An unfinished command is taken back before returning, because it lives
 * on this call's stack.
 */
#include "antcal/link/run_command.h"

#include "antcal/link/command_packet.h"
#include "antcal/link/command_queue.h"

namespace {

// Takes the command back from the device. When the device finished it in the meantime its
// status stands; otherwise the command fails locally.
int take_back(zeb::Interface* device, pending_command* command) {
    if (command_queue_dequeue(device, command)) {
        command->status = ZEB_COMMAND_LOCAL_FAILURE;
        command->response_length = 0;
    }
    return command->status;
}

}  // namespace

int run_command(zeb::Interface* device, uint8_t descriptor_set, uint8_t field_descriptor,
                const void* payload, size_t payload_length, const command_wait_limits& limits) {
    return run_command_with_response(device, descriptor_set, field_descriptor, payload,
                                     payload_length, 0, nullptr, nullptr, limits);
}

int run_command_with_response(zeb::Interface* device, uint8_t descriptor_set,
                              uint8_t field_descriptor, const void* payload, size_t payload_length,
                              uint8_t response_descriptor, uint8_t* response,
                              uint8_t* response_length, const command_wait_limits& limits) {
    // The clock starts before the command is queued and sent, so the timeout covers those steps
    // too.
    const auto started = std::chrono::steady_clock::now();
    // Read now, because `result` overwrites the same variable with the received length.
    const uint8_t capacity = response_length != nullptr ? *response_length : 0;
    auto result = [&](int status, uint8_t length) {
        if (response_length != nullptr) *response_length = length;
        return status;
    };
    if (device == nullptr) return result(ZEB_COMMAND_LOCAL_FAILURE, 0);

    uint8_t buffer[ZEB_PACKET_MAX_LENGTH];
    zeb_packet_view packet;
    // The payload length is compared with the limit before it is narrowed: cast to uint8_t, 300
    // would become 44.
    packet_create(packet, buffer, sizeof(buffer), descriptor_set);
    // A command without its payload would be a different command: refuse it unsent.
    if (payload_length > ZEB_FIELD_PAYLOAD_MAX_LENGTH ||
        !packet_add_field(packet, field_descriptor, payload, static_cast<uint8_t>(payload_length)))
        return result(ZEB_COMMAND_LOCAL_FAILURE, 0);
    packet_finalize(packet);

    // Queued before sending, so that a quick reply already finds its command waiting.
    pending_command command;
    pending_command_init(&command, descriptor_set, field_descriptor, response_descriptor, response,
                         capacity);
    // A command the device would answer with nobody waiting for it in the slot: not sent.
    if (!command_queue_enqueue(device, &command)) return result(command.status, 0);

    if (device->send_callback == nullptr ||
        !device->send_callback(device, packet_buffer(packet), packet_total_length(packet))) {
        const int status = take_back(device, &command);
        return result(status, command.response_length);
    }

    for (;;) {
        // Status is checked before the limits, so a finished command wins over a stop or timeout
        // noticed in the same round.
        const int status = command_queue_status(device, &command);
        if (command_status_finished(status)) return result(status, command.response_length);
        const bool stopped = limits.stop != nullptr && limits.stop->load();
        const bool timed_out = limits.timeout.count() > 0 &&
                               std::chrono::steady_clock::now() - started >= limits.timeout;
        // The limits are tested only between updates; a stop or timeout skips the next update.
        if (stopped || timed_out || device->update_callback == nullptr ||
            !device->update_callback(device, 0, true)) {
            const int taken_back = take_back(device, &command);
            return result(taken_back, command.response_length);
        }
    }
}
