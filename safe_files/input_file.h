#pragma once

#include <string>

namespace safe_files {

// Why a name cannot serve as an input file, or an empty string when it can: it must name an
// existing regular file (through symlinks) that this process may read. A device, a pipe or a
// folder is refused, since reading /dev/zero or a FIFO would never end.
std::string input_file_problem(const std::string& name);

}  // namespace safe_files
