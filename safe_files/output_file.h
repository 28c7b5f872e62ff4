#pragma once

#include <string>

namespace safe_files {

// Why a name cannot serve as an output file, or an empty string when it can, checked before a
// run so that a long run never ends in an output that cannot be written:
// - a symlink is followed to the file it names, made if the link dangles; a loop is refused;
// - an existing regular file, or a name not taken yet, needs a folder that exists and that
//   this process may write in (the output is written beside its target, then renamed);
// - a character device (/dev/null, /dev/full) is written directly;
// - a folder, a pipe (writing would wait for a reader for ever), a socket or a block device is
//   refused.
std::string output_file_problem(const std::string& name);

}  // namespace safe_files
