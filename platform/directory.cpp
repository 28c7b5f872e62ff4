/*
 * Makes one folder with mkdir and tells a new folder from one already there and from a failure.
 */
#include "platform/directory.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace platform {

DirectoryResult create_directory(const std::string& path) {
    if (mkdir(path.c_str(), 0777) == 0) return {DirectoryOutcome::created, {}};
    // Saved at once, since the stat below may overwrite errno.
    const int reason = errno;
    if (reason == EEXIST) {
        struct stat info {};
        // stat follows links, so a link to a folder counts as one.
        if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
            return {DirectoryOutcome::already_exists, {}};
        return {DirectoryOutcome::failed, "create_directory: " + path + ": not a directory"};
    }
    return {DirectoryOutcome::failed, "create_directory: " + path + ": " + std::strerror(reason)};
}

}  // namespace platform
