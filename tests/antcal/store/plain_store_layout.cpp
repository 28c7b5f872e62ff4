/*
 * Measures DataStatistics and loads a recording through ZEB_Data as compiled without
 * ZEB_DATA_VANTREL_LAYOUT. The results leave as plain integers, so no store type reaches a caller
 * compiled with the other layout.
 */
#include "plain_store_layout.h"

#include <cstddef>

#include "zebdata/zeb_data.h"

#if defined(ZEB_DATA_VANTREL_LAYOUT)
#error "this source must see the store as the other builds lay it out"
#endif

// The other builds' statistics end with bytes_skipped.
static_assert(offsetof(DataStatistics, bytes_skipped) + sizeof(uint32_t) == sizeof(DataStatistics));

namespace plain_store {

size_t statistics_size() { return sizeof(DataStatistics); }
size_t bytes_skipped_offset() { return offsetof(DataStatistics, bytes_skipped); }
size_t file_size_offset() { return offsetof(DataStatistics, file_size); }

Loaded load(const std::string& path) {
    ZEB_Data store;
    Loaded out;
    out.ok = store.load_binary_file(path, nullptr);
    // The counts are copied even after a failed load, so callers check ok first.
    out.sensor_timestamps = store.gps_timestamp.size();
    out.command_packets = store.command_packets.size();
    out.bytes_skipped = store.statistics.bytes_skipped;
    return out;
}

}  // namespace plain_store
