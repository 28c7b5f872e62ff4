#pragma once
// The debug-output channel of the calibration: on the device tools' original host this was the
// debugger's output window. Text goes to standard error unless a sink is installed (tests capture
// it). Safe to call from any thread; a sink is called with the channel's lock held, one text at a
// time.

#include <functional>
#include <string_view>

namespace platform {

using DebugSink = std::function<void(std::string_view text)>;

void debug_output(std::string_view text);

// Installs `sink` for every later text; an empty function restores standard error. Returns the
// sink that was installed before.
DebugSink set_debug_sink(DebugSink sink);

}  // namespace platform
