/*
 * Runs the caller's writer on a stream to the path OutputTarget gives, and commits only if the
 * stream is still good after closing.
 */
#include "safe_files/whole_file.h"

#include <cerrno>
#include <cstring>
#include <fstream>

#include "safe_files/output_target.h"

namespace safe_files {

std::string write_whole_file(const std::string& target, const std::string& what,
                             const std::function<void(std::ostream&)>& write) {
    OutputTarget output(target);
    if (!output.prepare()) return "cannot create the " + what + " (" + output.problem() + ")";
    errno = 0;
    std::ofstream out(output.write_path(), std::ios::binary);
    write(out);
    out.close();
    // A failed open, write or final flush all show here. The reason is saved first, since discard
    // may change errno.
    if (!out) {
        const int reason = errno;
        output.discard();
        return "cannot write the " + what + " (" +
               (reason != 0 ? std::strerror(reason) : "the write failed") + ")";
    }
    if (!output.commit()) return "cannot put the " + what + " in place (" + output.problem() + ")";
    return {};
}

}  // namespace safe_files
