#include "platform/debug_output.h"

#include <cstdio>
#include <mutex>
#include <utility>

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
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

DebugSink set_debug_sink(DebugSink sink) {
    std::lock_guard<std::mutex> guard(channel_lock());
    return std::exchange(installed_sink(), std::move(sink));
}

}  // namespace platform
