/*
 * Tests run in order and the first failure is returned as text, so an empty result means that none
 * of them found a reason against reading the name.
 */
#include "safe_files/input_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace safe_files {

std::string input_file_problem(const std::string& name) {
    if (name.empty()) return "no file name given";
    struct stat s {};
    if (::stat(name.c_str(), &s) != 0) return std::strerror(errno);
    if (S_ISDIR(s.st_mode)) return "is a folder, not a file";
    if (!S_ISREG(s.st_mode)) return "is not a regular file (a device, pipe or socket)";
    if (::access(name.c_str(), R_OK) != 0) return std::strerror(errno);
    return {};
}

}  // namespace safe_files
