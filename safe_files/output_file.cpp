/*
 * Judges an output name in stages and returns the first reason against it. The name as given is
 * tried for a pipe or socket before its links are followed, then what stands at their end is
 * judged by its type. A regular file or a free name must also pass the folder check, because the
 * output is made in that folder.
 */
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
    // A bare name such as out.csv has no parent path, and stat fails on an empty one, so the
    // working folder is named.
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

// /dev/stdout and /dev/fd/N lead through the kernel's own links, which name no file when they
// reach a pipe or a socket ("pipe:[4711]"): what the name itself reaches tells.
std::string reached_stream_problem(const std::string& name) {
    struct stat s {};
    // A name that stat cannot reach gives no problem here: it may be a file still to be made,
    // which the caller judges after following the links.
    if (::stat(name.c_str(), &s) != 0 || !(S_ISFIFO(s.st_mode) || S_ISSOCK(s.st_mode))) return {};
    struct stat out {};
    if (::fstat(STDOUT_FILENO, &out) == 0 && out.st_dev == s.st_dev && out.st_ino == s.st_ino) {
        return "is this program's standard output, a pipe: an output is a file, put in place "
               "only when complete, and its lines would run into the program's own; give a "
               "file name";
    }
    return existing_file_problem(s);
}

}  // namespace

std::string output_file_problem(const std::string& name) {
    if (name.empty()) return "no file name given";
    const std::string stream = reached_stream_problem(name);
    if (!stream.empty()) return stream;
    const LinkTarget target = follow_links(name);
    if (!target.problem.empty()) return target.problem;
    struct stat s {};
    if (::stat(target.path.c_str(), &s) == 0) {
        const std::string problem = existing_file_problem(s);
        // A character device returns here with an empty problem, before the folder check: nothing
        // is made beside it, so /dev/null passes even where /dev cannot be written.
        if (!problem.empty() || S_ISCHR(s.st_mode)) return problem;
    } else if (errno != ENOENT) {
        return std::strerror(errno);
    }
    return folder_problem(target.path);
}

}  // namespace safe_files
