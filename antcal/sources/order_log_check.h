#pragma once
// Whether a file beside a recording can be the order log of an earlier run: records of 34 bytes
// (flags, then four receive times) and the 41-byte trailer. A log cut short (no trailer, or a
// last record cut off) can still be replayed as far as it goes; anything else in its place, a
// note that happens to share the name or damaged bytes, would reorder the replay at random.

#include <istream>
#include <string>

namespace AntCal {

// Why `file` (read from its start) cannot be an order log, or an empty string when it can.
std::string order_log_problem(std::istream& file);

}  // namespace AntCal
