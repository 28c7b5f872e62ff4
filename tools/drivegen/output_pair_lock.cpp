/*
 * Takes an exclusive flock on the distinct folders that hold the two names, with links resolved
 * first so that different spellings meet at one folder. lock() gathers and sorts the folders, then
 * opens and locks them in turn; the descriptors stay in folders_, and with them the locks, until
 * the destructor closes them.
 */
#include "tools/drivegen/output_pair_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

namespace drivegen {
namespace {

struct Folder {
    std::string path;
    dev_t device;
    ino_t inode;
};

}  // namespace

std::string lock_folder_of(const std::string& name) {
    std::error_code error;
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(name, error);
    const std::filesystem::path file = error ? std::filesystem::absolute(name, error) : resolved;
    const std::filesystem::path folder = file.parent_path();
    return folder.empty() ? std::string(".") : folder.string();
}

OutputPairLock::~OutputPairLock() {
    for (const int fd : folders_) ::close(fd);  // closing releases the lock
}

bool OutputPairLock::lock(const std::string& recording, const std::string& truth,
                          const std::function<void()>& on_wait) {
    std::vector<Folder> folders;
    for (const std::string& name : {recording, truth}) {
        const std::string path = lock_folder_of(name);
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0) {
            problem_ = path + ": " + std::strerror(errno);
            return false;
        }
        // Compared by device and inode, since paths can differ for one folder. flock treats two
        // separate opens as rivals even within one process, so locking a folder twice would wait
        // forever on itself.
        const bool known = std::any_of(folders.begin(), folders.end(), [&](const Folder& f) {
            return f.device == info.st_dev && f.inode == info.st_ino;
        });
        if (!known) folders.push_back({path, info.st_dev, info.st_ino});
    }
    // One order for every run, so that two runs never each hold the folder the other waits for.
    std::sort(folders.begin(), folders.end(), [](const Folder& a, const Folder& b) {
        return std::make_pair(a.device, a.inode) < std::make_pair(b.device, b.inode);
    });
    bool waited = false;
    for (const Folder& folder : folders) {
        const int fd = ::open(folder.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            problem_ = folder.path + ": " + std::strerror(errno);
            return false;
        }
        // Recorded before locking, so that the destructor closes it on the failing paths as well.
        folders_.push_back(fd);
        // Tried without blocking first, so that on_wait is called only when another holder is
        // really in the way.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) continue;
        if (errno != EWOULDBLOCK) {
            problem_ = folder.path + ": " + std::strerror(errno);
            return false;
        }
        if (!waited && on_wait) on_wait();
        waited = true;
        int locked;
        // A signal handler can interrupt the wait; that is no failure, so the wait resumes.
        while ((locked = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
        }
        if (locked != 0) {
            problem_ = folder.path + ": " + std::strerror(errno);
            return false;
        }
    }
    return true;
}

}  // namespace drivegen
