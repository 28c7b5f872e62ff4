#pragma once

#include <cstdint>
#include <string>

#include "zebdata/zeb_data.h"

namespace runner {

// Packets of the recording that the reader skipped: damaged, or carrying an impossible time.
std::uint64_t damaged_packets(const DataStatistics& statistics);

// What a recording without usable sensor data lacks, in words a user can act on ("it holds no
// sensor packets", "its GPS timestamps lie beyond the GPS time range (week 65535)"), followed by
// the count of damaged packets when there were any.
std::string what_the_recording_lacks(ZEB_Data& in);

// The same count as a clause for a message ("; 12 packets were damaged or carried an impossible
// time"), empty when there were none.
std::string damaged_packets_clause(const DataStatistics& statistics);

}  // namespace runner
