#pragma once
// The host's debug channel: text that plug-ins and the host write for the developer. The host
// keeps the latest lines for its debug view and passes every text on to standard error, so a
// program that loads a plug-in without showing the view sees the same output as before.
//
// A plug-in's debug output (platform/debug_output.h) reaches this channel through
// `zeb_host_debug_output` when the process has a host.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "harlow/host/host_api.h"

namespace harlow {

class DebugLog {
  public:
    static constexpr size_t MAX_LINES = 2000;

    // Appends text; a line ends at '\n', the rest waits for the next text.
    HARLOW_HOST_API static void write(std::string_view text);
    // The kept lines, oldest first, with the unfinished line last when there is one.
    HARLOW_HOST_API static std::vector<std::string> lines();
    // Lines dropped because the log was full.
    HARLOW_HOST_API static uint64_t dropped();
    HARLOW_HOST_API static void clear();
};

}  // namespace harlow

extern "C" HARLOW_HOST_API void zeb_host_debug_output(const char* text, size_t length);
