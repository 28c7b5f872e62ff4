#pragma once

#include <functional>
#include <ostream>
#include <string>

namespace safe_files {

// Writes a text file whole through `write`, beside its target and put in place only when
// everything was written (see OutputTarget): a failed write leaves an earlier file as it was.
// Returns what went wrong, in words for a user naming the file as `what` ("cannot write the CSV
// file (No space left on device)"), or an empty string.
std::string write_whole_file(const std::string& target, const std::string& what,
                             const std::function<void(std::ostream&)>& write);

}  // namespace safe_files
