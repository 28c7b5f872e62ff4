#pragma once
// Faults the simulated device plays when a command reaches it, so tests can show how the
// calibration behaves against a device that misbehaves.

#include <cstdint>

namespace harlow {

struct ScriptedFault {
    enum class Kind {
        nack,          // reply with `nack_code` instead of carrying the command out
        wrong_length,  // carry it out, but its reply data field has one byte too many
        no_reply,      // swallow the command: no reply at all
        disconnect,    // the device drops off the link instead of replying
        // carry it out, but hold its reply back until the next command reaches the device, and
        // send it then, ahead of that command's own: a reply that comes after its command has
        // stopped waiting for it
        late_reply,
    };
    Kind kind = Kind::nack;
    uint8_t descriptor_set = 0;
    uint8_t field_descriptor = 0;
    // 0 matches any; else only commands whose first payload byte (the function selector of the
    // configuration commands) is this.
    uint8_t function = 0;
    int skip = 0;   // matching commands let through before the fault starts
    int times = 1;  // matching commands it hits; then the device behaves again. <0: for ever
    uint8_t nack_code = 0x03;
};

}  // namespace harlow
