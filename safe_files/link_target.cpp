#include "safe_files/link_target.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

namespace safe_files {

namespace {

// As the kernel does: a chain longer than this is taken for a loop.
constexpr int most_links_followed = 40;

}  // namespace

LinkTarget follow_links(const std::string& name) {
    std::filesystem::path path(name);
    for (int hop = 0; hop < most_links_followed; ++hop) {
        struct stat s {};
        if (::lstat(path.c_str(), &s) != 0 || !S_ISLNK(s.st_mode)) return {path.string(), {}};
        std::vector<char> text(PATH_MAX + 1);
        const ssize_t length = ::readlink(path.c_str(), text.data(), PATH_MAX);
        if (length < 0) return {path.string(), {}};
        const std::filesystem::path target(std::string(text.data(), static_cast<size_t>(length)));
        // A relative link is read from the folder that holds the link, not the working folder.
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    return {name, "is a symlink loop (or a chain of more than 40 links)"};
}

}  // namespace safe_files
