/*
 * Fills a command record and moves it into and out of the device's single pending slot. A caller
 * initialises the record, enqueues it, polls `command_queue_status`, and dequeues it when it stops
 * waiting. The queue functions share the link mutex; `pending_command_status` reads without it.
 */
#include "antcal/link/command_queue.h"

#include <mutex>

void pending_command_init(pending_command* command, uint8_t descriptor_set,
                          uint8_t field_descriptor, uint8_t response_descriptor,
                          uint8_t* response_buffer, uint8_t response_capacity) {
    *command = pending_command{};
    command->response_buffer = response_buffer;
    command->descriptor_set = descriptor_set;
    command->field_descriptor = field_descriptor;
    command->response_descriptor = response_descriptor;
    // Starts as the room in the buffer, and as 0 without one, whatever capacity was passed.
    command->response_length = response_buffer != nullptr ? response_capacity : 0;
    command->status = ZEB_COMMAND_INITIALISED;
}

int pending_command_status(const pending_command* command) { return command->status; }

uint8_t pending_command_response_length(const pending_command* command) {
    return command->response_length;
}

bool command_queue_enqueue(zeb::Interface* device, pending_command* command) {
    std::lock_guard lock(device->host.link_mutex);
    if (device->pending_slot != nullptr) {
        command->status = ZEB_COMMAND_NOT_IN_SLOT;
        return false;
    }
    ++device->queued_command_count;
    command->status = ZEB_COMMAND_QUEUED;
    device->pending_slot = command;
    return true;
}

bool command_queue_dequeue(zeb::Interface* device, pending_command* command) {
    std::lock_guard lock(device->host.link_mutex);
    // Comparing pointers keeps a caller from removing a command that someone else has since put in
    // the slot.
    if (device->pending_slot != command) return false;
    device->pending_slot = nullptr;
    command->status = ZEB_COMMAND_NOT_IN_SLOT;
    return true;
}

int command_queue_status(zeb::Interface* device, const pending_command* command) {
    std::lock_guard lock(device->host.link_mutex);
    return command->status;
}
