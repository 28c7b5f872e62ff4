/*
 * Prints progress to standard output, rewriting one line on a terminal and leaving out the running
 * updates elsewhere.
 */
#include "runner/console.h"

#include <unistd.h>

#include <iomanip>
#include <iostream>

namespace runner {

namespace {

bool to_terminal() {
    // Asked once and kept, so redirecting the output later changes nothing.
    static const bool terminal = isatty(STDOUT_FILENO) == 1;
    return terminal;
}

}  // namespace

std::function<void(double)> progress_printer(const char* label, bool clamp) {
    if (!to_terminal()) return [](double) {};
    // The label is captured as a pointer, so its text must outlive the callback.
    return [label, clamp](double percent) {
        if (clamp && percent > 100.0) percent = 100.0;
        std::cout << std::fixed << std::setprecision(2) << '\r' << label << percent << '%'
                  << std::flush;
    };
}

const char* line_start() { return to_terminal() ? "\r" : ""; }

void print_done(const char* label) { std::cout << line_start() << label << "100.00%" << std::endl; }

void end_progress_line() {
    if (to_terminal()) std::cout << std::endl;
}

}  // namespace runner
