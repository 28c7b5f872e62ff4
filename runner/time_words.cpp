/*
 * Turns times, places in a recording and durations into message text. Places are worked out in
 * integer nanoseconds, with differences and remainders taken before anything becomes a double; the
 * overload taking seconds converts to nanoseconds first. Decimal values end in readable_number,
 * except in offset_seconds, which picks its own number of decimals.
 */
#include "runner/time_words.h"

#include <cmath>
#include <cstdio>

#include "runner/time_span.h"

namespace runner {

namespace {

double to_the_ms(double seconds) { return std::round(seconds * 1000.0) * 1e-3; }

}  // namespace

std::string readable_number(double value) {
    // A value that rounds to nothing below zero reads as 0, not "-0".
    if (value == 0.0) value = 0.0;
    char buffer[64];
    // A value too small for six decimals would read as 0: it keeps its digits.
    const bool tiny = value != 0.0 && std::fabs(value) < 5e-7;
    if (std::isfinite(value) && std::fabs(value) < 1e12 && !tiny) {
        std::snprintf(buffer, sizeof buffer, "%.6f", value);
        std::string text = buffer;
        // "%.6f" always writes six decimals, so the stripping stops at the point at the latest and
        // a whole number keeps its own zeros: 1200.000000 becomes "1200." and then "1200".
        text.erase(text.find_last_not_of('0') + 1);
        if (text.back() == '.') text.pop_back();
        return text == "-0" ? "0" : text;
    }
    // Huge, tiny, infinite and NaN values come here; 2.5e-7 reads "2.5e-07".
    std::snprintf(buffer, sizeof buffer, "%.6g", value);
    return buffer;
}

// To the microsecond: settings seconds of about 1e9 carry no more, and the nanoseconds they
// truncate to would print as noise (1010.200000048).
std::string gps_time(std::int64_t ns) {
    // 1010200000048 ns leaves 200000048, which rounds to 200000 microseconds and reads 1010.2. A
    // remainder that rounds up to a full million carries into the seconds through the sum below.
    const double microseconds = std::round(static_cast<double>(ns % ns_per_s) * 1e-3);
    return "GPS " + readable_number(static_cast<double>(ns / ns_per_s) + microseconds * 1e-6) +
           " s";
}

std::string gps_time(double seconds) { return "GPS " + readable_number(seconds) + " s"; }

std::string where_in_recording(std::int64_t ns, std::int64_t recording_start_ns) {
    // Negative for a time before the recording's start, and printed with its minus sign.
    const std::int64_t into = ns - recording_start_ns;
    return "(" + readable_number(to_the_ms(ns_to_seconds(into))) + " s into the recording, week " +
           std::to_string(ns / ns_per_week) + ", time of week " +
           readable_number(to_the_ms(ns_to_seconds(ns % ns_per_week))) + " s)";
}

std::string place_in_recording(std::int64_t ns, std::int64_t recording_start_ns) {
    return gps_time(ns) + " " + where_in_recording(ns, recording_start_ns);
}

std::string place_in_recording(double seconds, double recording_start_s) {
    return place_in_recording(seconds_to_ns(seconds), seconds_to_ns(recording_start_s));
}

std::string between_places(double from_s, double to_s, double recording_start_s) {
    const std::string from = place_in_recording(from_s, recording_start_s);
    const std::string to = place_in_recording(to_s, recording_start_s);
    // The texts are compared, not the numbers, so two times that differ by less than the message
    // shows read as one place.
    return from == to ? "at " + from : "between " + from + " and " + to;
}

std::string gap_seconds(double seconds) { return readable_number(to_the_ms(seconds)); }

std::string offset_seconds(double seconds, double limit_s) {
    const double size = std::fabs(seconds);
    char text[48];
    // With a limit of 0.2, a size of 0.2004 would print as 0.200 and seem within it, so it prints
    // as 0.200400.
    const bool finer = (to_the_ms(size) <= limit_s && size > limit_s) || to_the_ms(size) == 0.0;
    std::snprintf(text, sizeof text, finer ? "%.6f s" : "%.3f s", size);
    return text;
}

}  // namespace runner
