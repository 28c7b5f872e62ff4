/*
 * Formats printf-style text into a fixed stack buffer and hands it to the platform's debug output.
 */
#include "antcal/engine/debug_print.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/debug_output.h"

namespace AntCal {

int console_print_debug(const char* format, ...) {
    char text[1024];
    std::memset(text, 0, sizeof text);
    va_list arguments;
    va_start(arguments, format);
    const int formatted = std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    if (formatted < 0) return -1;
    platform::debug_output(std::string_view(text, std::strlen(text)));
    // `vsnprintf` returns the length the whole text needs: 1023 fits beside the terminating zero,
    // 1024 does not.
    return formatted < static_cast<int>(sizeof text) ? formatted : -1;
}

}  // namespace AntCal
