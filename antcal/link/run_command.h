#pragma once
// Running one command on a device and waiting for its reply, on the calling thread. While it
// waits it drives the device's update callback, so data handlers may run on this thread.
//
// Result: 0 acknowledged, the device's reply code, or
//   -5  another command holds the device's slot; this one was not sent,
//   -6  local failure: the payload does not fit one field (nothing sent), no send callback or
//       the send refused, no update callback or it returned false, the wait limit passed, or a
//       stop was requested.
// When the call returns, the device no longer refers to the command: a reply that comes later
// finds the slot empty and is dropped.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>

#include "harlow/device/device.h"

// How long one command may wait for its reply, and a flag that ends the wait early. Zero and
// null: wait for as long as the device's update callback keeps returning true.
struct command_wait_limits {
    std::chrono::nanoseconds timeout{0};
    const std::atomic<bool>* stop = nullptr;
};

int run_command(zeb::Interface* device, uint8_t descriptor_set, uint8_t field_descriptor,
                const void* payload, size_t payload_length, const command_wait_limits& limits = {});

// `response_length` (may be null) holds the capacity of `response` on entry and the bytes the
// device copied on return (0 unless the device finished the command).
int run_command_with_response(zeb::Interface* device, uint8_t descriptor_set,
                              uint8_t field_descriptor, const void* payload, size_t payload_length,
                              uint8_t response_descriptor, uint8_t* response,
                              uint8_t* response_length, const command_wait_limits& limits = {});
