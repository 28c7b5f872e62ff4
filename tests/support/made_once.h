#pragma once

// A fixture folder made once for every process of a test run. Under ctest each case of a program
// runs as a process of its own, and a fixture a program makes once (a generated drive, a set of
// replays) would be made again by every case: the cases of such a fixture name a folder through
// the environment (ctest empties it before them and removes it after), the first case to come
// makes the fixture there, under a lock the others wait on, and marks it whole; the others read
// it as it is. A program run by hand, without the variable, makes its own.

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace made_once {

// The folder of the fixture the environment variable `variable` names, or nothing when it is
// unset (the program makes its fixture alone).
inline std::optional<std::filesystem::path> shared_folder(const char* variable) {
    const char* folder = std::getenv(variable);
    if (folder == nullptr || *folder == '\0') return std::nullopt;
    return std::filesystem::path(folder);
}

// The fixture inside `shared` (its subfolder "made"), made there by `make(folder)` unless an
// earlier process of the run has made it whole. A process that dies while making it leaves it
// unmarked, and the next one makes it afresh.
template <class Make>
std::filesystem::path made_in(const std::filesystem::path& shared, Make&& make) {
    std::filesystem::create_directories(shared);
    const int lock = ::open((shared / "lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock >= 0) ::flock(lock, LOCK_EX);
    const std::filesystem::path made = shared / "made";
    const std::filesystem::path whole = shared / "whole";
    if (!std::filesystem::exists(whole)) {
        std::filesystem::remove_all(made);
        std::filesystem::create_directories(made);
        make(made);
        std::ofstream(whole) << "whole\n";
    }
    if (lock >= 0) ::close(lock);
    return made;
}

}  // namespace made_once
