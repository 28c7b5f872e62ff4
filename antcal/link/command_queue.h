#pragma once
// The one command in flight per device: its record and the device's slot. The record lives in
// the caller's frame; the slot points at it from enqueue until the device finishes it or the
// caller takes it out. Both functions take the device's link mutex, so a reply can never be
// written into a record that its caller already took back.

#include <cstdint>

#include "harlow/device/device.h"

void pending_command_init(pending_command* command, uint8_t descriptor_set,
                          uint8_t field_descriptor, uint8_t response_descriptor,
                          uint8_t* response_buffer, uint8_t response_capacity);
int pending_command_status(const pending_command* command);
uint8_t pending_command_response_length(const pending_command* command);

// Into the slot: status -2 and one more command counted; an occupied slot gives the new command
// status -5 and changes nothing else. True when the command is now in the slot.
bool command_queue_enqueue(zeb::Interface* device, pending_command* command);
// Out of the slot, status -5, only when the slot points at this command. True when it did;
// false means the device finished the command first (or it was never in the slot).
bool command_queue_dequeue(zeb::Interface* device, pending_command* command);
// The command's status as the device last set it, read under the link mutex.
int command_queue_status(zeb::Interface* device, const pending_command* command);
