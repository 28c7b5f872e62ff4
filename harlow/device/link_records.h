#pragma once
// The two records that the host's device object and a plug-in exchange: a dispatch handler, one
// per registered data field, linked into the host's list; and a pending command, the one command
// in flight, whose reply the host writes into it. Both are laid out byte for byte as plug-ins
// built for the host expect them.

#include <cstddef>
#include <cstdint>

#include "zeb/field_view.h"

namespace zeb {
struct Interface;
}

using zeb_field_callback = void (*)(void* user, const zeb_field_view* field,
                                    uint64_t reference_timestamp);

struct zeb_dispatch_handler {
    zeb_dispatch_handler* next;
    zeb_field_callback callback;
    void* user;
    uint8_t kind;  // 3: a data-field handler
    uint8_t descriptor_set;
    uint8_t field_descriptor;
    uint8_t enabled;
    uint8_t reserved[4];
};
static_assert(sizeof(zeb_dispatch_handler) == 32);
static_assert(offsetof(zeb_dispatch_handler, callback) == 8);
static_assert(offsetof(zeb_dispatch_handler, user) == 16);
static_assert(offsetof(zeb_dispatch_handler, kind) == 24);
static_assert(offsetof(zeb_dispatch_handler, enabled) == 27);

inline constexpr uint8_t ZEB_DISPATCH_HANDLER_KIND_FIELD = 3;

// Command status. 0 and the device's own reply codes are final; so are -5 and -6.
inline constexpr int ZEB_COMMAND_ACKNOWLEDGED = 0;
inline constexpr int ZEB_COMMAND_INITIALISED = -1;
inline constexpr int ZEB_COMMAND_QUEUED = -2;
inline constexpr int ZEB_COMMAND_WAITING = -3;
inline constexpr int ZEB_COMMAND_NOT_IN_SLOT = -5;
inline constexpr int ZEB_COMMAND_LOCAL_FAILURE = -6;

struct pending_command {
    uint64_t reserved_0;
    uint8_t* response_buffer;  // the caller's, or null
    uint64_t reserved_16;
    uint8_t descriptor_set;
    uint8_t field_descriptor;
    uint8_t response_descriptor;  // reply field wanted, 0 for none
    uint8_t response_length;      // in: capacity of response_buffer; out: bytes copied
    int32_t status;
};
static_assert(sizeof(pending_command) == 32);
static_assert(offsetof(pending_command, response_buffer) == 8);
static_assert(offsetof(pending_command, descriptor_set) == 24);
static_assert(offsetof(pending_command, response_length) == 27);
static_assert(offsetof(pending_command, status) == 28);

inline bool command_status_finished(int status) {
    return status != ZEB_COMMAND_INITIALISED && status != ZEB_COMMAND_QUEUED &&
           status != ZEB_COMMAND_WAITING;
}
