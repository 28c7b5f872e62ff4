#include "safe_files/output_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "safe_files/link_target.h"

namespace safe_files {

namespace {

std::string existing_file_problem(const struct stat& s) {
    if (S_ISREG(s.st_mode) || S_ISCHR(s.st_mode)) return {};
    if (S_ISDIR(s.st_mode)) return "is a folder, not a file";
    if (S_ISFIFO(s.st_mode)) return "is a pipe: writing to it would wait for a reader for ever";
    if (S_ISSOCK(s.st_mode)) return "is a socket, not a file";
    return "is a block device, not a file";
}

std::string folder_problem(const std::filesystem::path& file) {
    const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : ".";
    struct stat s {};
    if (::stat(folder.c_str(), &s) != 0) {
        return "the folder " + folder.string() + " cannot be used: " + std::strerror(errno);
    }
    if (!S_ISDIR(s.st_mode)) return "the folder " + folder.string() + " is not a folder";
    if (::access(folder.c_str(), W_OK | X_OK) != 0) {
        return "the folder " + folder.string() + " cannot be written: " + std::strerror(errno);
    }
    return {};
}

}  // namespace

std::string output_file_problem(const std::string& name) {
    if (name.empty()) return "no file name given";
    const LinkTarget target = follow_links(name);
    if (!target.problem.empty()) return target.problem;
    struct stat s {};
    if (::stat(target.path.c_str(), &s) == 0) {
        const std::string problem = existing_file_problem(s);
        if (!problem.empty() || S_ISCHR(s.st_mode)) return problem;
    } else if (errno != ENOENT) {
        return std::strerror(errno);
    }
    return folder_problem(target.path);
}

}  // namespace safe_files
