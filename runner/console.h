#pragma once

#include <functional>

namespace runner {

// A progress callback that overwrites its own line: a carriage return first, two decimals, no
// line end. With `clamp` the printed value stops at 100.
std::function<void(double)> progress_printer(const char* label, bool clamp);

// The final state of a progress line, 100.00 %, and the line end.
void print_done(const char* label);

}  // namespace runner
