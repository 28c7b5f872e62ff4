#pragma once
// printf-style text to the debug output channel.

namespace AntCal {

// Formats into a zeroed 1024-byte buffer and sends the text to the debug output. Returns the
// number of characters formatted, or -1 when formatting failed or the text did not fit; a text
// that does not fit is cut to 1023 characters and still sent.
int console_print_debug(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace AntCal
