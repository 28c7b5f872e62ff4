#pragma once

#include <string>

namespace safe_files {

// Where a name leads once every symlink on its last element is followed: the name itself when
// it is no symlink, the file a symlink names (which may not exist yet: a dangling link leads to
// where its file would be made), or, after too many links, `problem` telling of the loop.
struct LinkTarget {
    std::string path;
    std::string problem;
};
LinkTarget follow_links(const std::string& name);

}  // namespace safe_files
