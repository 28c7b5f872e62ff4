#pragma once
// Directory creation for the calibration's run folders. Errors come back as values whose text
// names the operation, the path and the system's reason.

#include <string>

namespace platform {

enum class DirectoryOutcome {
    created,         // the folder did not exist and has been made
    already_exists,  // a folder of that name was there already (a file of that name is an error)
    failed,
};

struct DirectoryResult {
    DirectoryOutcome outcome = DirectoryOutcome::failed;
    // "create_directory: PATH: REASON" when failed, else empty.
    std::string error;
    bool ok() const { return outcome != DirectoryOutcome::failed; }
};

// Creates one folder; its parent must exist.
DirectoryResult create_directory(const std::string& path);

}  // namespace platform
