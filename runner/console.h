#pragma once

#include <functional>

namespace runner {

// A progress callback. On a terminal it overwrites its own line: a carriage return first, two
// decimals, no line end. Into a file or a pipe it writes nothing: a log gets the whole line of
// print_done, not thousands of carriage returns. With `clamp` the printed value stops at 100.
std::function<void(double)> progress_printer(const char* label, bool clamp);

// The final state of a progress line, 100.00 %, and the line end.
void print_done(const char* label);

// What begins a line that may follow a progress line: a carriage return on a terminal.
const char* line_start();

// Ends a progress line that a message interrupts; nothing when no line was begun.
void end_progress_line();

}  // namespace runner
