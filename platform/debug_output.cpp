#include "platform/debug_output.h"

#include <cstdio>
#include <mutex>
#include <utility>

// The debug channel of the host process, when the program runs inside one (the GUI host shows
// it in its debug view); a plain program has none and the text goes to standard error.
extern "C" void zeb_host_debug_output(const char* text, size_t length) __attribute__((weak));

namespace platform {
namespace {

std::mutex& channel_lock() {
    static std::mutex lock;
    return lock;
}

DebugSink& installed_sink() {
    static DebugSink sink;
    return sink;
}

}  // namespace

void debug_output(std::string_view text) {
    std::lock_guard<std::mutex> guard(channel_lock());
    if (installed_sink()) {
        installed_sink()(text);
        return;
    }
    if (zeb_host_debug_output != nullptr) {
        zeb_host_debug_output(text.data(), text.size());
        return;
    }
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

DebugSink set_debug_sink(DebugSink sink) {
    std::lock_guard<std::mutex> guard(channel_lock());
    return std::exchange(installed_sink(), std::move(sink));
}

}  // namespace platform
