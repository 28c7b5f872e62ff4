#pragma once
// The plug-in's handler records in the host's dispatch list. The list is the host's; the records
// are the plug-in's, kept in place from registration until they are unlinked.

#include <cstdint>
#include <mutex>

#include "harlow/device/device.h"

// Fills a record: not linked, a data-field handler, enabled.
void dispatch_handler_init(zeb_dispatch_handler* handler, uint8_t descriptor_set,
                           uint8_t field_descriptor, zeb_field_callback callback, void* user);

// List primitives on a bare head pointer. The caller keeps the list from changing under them
// (for a device's list: holds its link mutex, as the two functions below do).
// Links `handler` at the end. False, and nothing changed, when it is already in the list:
// linking it twice would close the list into a loop.
bool dispatch_handler_append(zeb_dispatch_handler** head, zeb_dispatch_handler* handler);
// Unlinks `handler` and clears its link; a record not in the list leaves the list unchanged.
void dispatch_handler_remove(zeb_dispatch_handler** head, zeb_dispatch_handler* handler);
bool dispatch_handler_is_linked(zeb_dispatch_handler* const* head,
                                const zeb_dispatch_handler* handler);

// Registers a handler for one data field with a device, behind the handlers already there.
// False, and the record untouched, when it is already registered (or an argument is null).
bool register_field_callback(zeb::Interface* device, zeb_dispatch_handler* handler,
                             uint8_t descriptor_set, uint8_t field_descriptor,
                             zeb_field_callback callback, void* user);
// The device's link mutex, which its dispatch holds while handlers run. An owner whose handlers
// take a lock of its own and who changes its registrations under that lock takes this one
// first, in the order dispatch takes them; and it never waits for a command while holding its
// own lock, since the reply can only be taken once the handlers it blocks have run.
std::unique_lock<std::recursive_mutex> lock_device_link(zeb::Interface* device);

// Unlinks a handler from a device's list. Once it returns, no call of the handler is running
// and none will start, so its user data may go. Do not call it while holding a lock that the
// handler takes, unless the device's link mutex was taken first (`zeb::Device::lock_link`).
void unregister_field_callback(zeb::Interface* device, zeb_dispatch_handler* handler);
