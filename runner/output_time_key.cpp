/*
 * Tells from the filter's own time stamps whether an output's key can be read as GPS seconds.
 */
#include "runner/output_time_key.h"

#include <algorithm>

#include "zebdata/zeb_data.h"

namespace runner {

bool time_key_is_gps_time(const ZEB_Data& recording, double t) {
    const auto& stamps = recording.filter_gps_timestamp.samples;
    const auto it = std::lower_bound(stamps.begin(), stamps.end(), t,
                                     [](const auto& s, double key) { return s.first < key; });
    // No stamp at exactly `t` counts as GPS time; the binary search needs stamps sorted by time.
    return it == stamps.end() || it->first != t || it->second.valid_flags != 0;
}

}  // namespace runner
