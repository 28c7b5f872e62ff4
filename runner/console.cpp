#include "runner/console.h"

#include <iomanip>
#include <iostream>

namespace runner {

std::function<void(double)> progress_printer(const char* label, bool clamp) {
    return [label, clamp](double percent) {
        if (clamp && percent > 100.0) percent = 100.0;
        std::cout << std::fixed << std::setprecision(2) << '\r' << label << percent << '%'
                  << std::flush;
    };
}

void print_done(const char* label) { std::cout << '\r' << label << "100.00%" << std::endl; }

}  // namespace runner
