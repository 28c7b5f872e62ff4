/*
 * Carries one output from a name to a finished file. prepare picks the path to write to, the
 * caller writes there and closes it, and commit renames it over the target or discard removes it.
 * The flag temporary_ says whether a file is waiting for one of these, and registration_ holds its
 * slot for the signal handler; both are cleared together once the file is gone or in place.
 */
#include "safe_files/output_target.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "safe_files/interrupt_cleanup.h"
#include "safe_files/link_target.h"
#include "safe_files/output_file.h"

namespace safe_files {

namespace fs = std::filesystem;

namespace {

fs::path resolved(const std::string& name) {
    std::error_code error;
    fs::path path = fs::absolute(name, error);
    if (error) return fs::path(name).lexically_normal();
    // Resolves the part of the path that exists and only tidies the rest, so names of files not
    // made yet can still be compared.
    fs::path canonical = fs::weakly_canonical(path, error);
    return error ? path.lexically_normal() : canonical;
}

mode_t creation_mode() {
    // The mask can be read only by setting another, so it is put back at once; a mask of 022 gives
    // 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

bool is_character_device(const std::string& name) {
    struct stat s {};
    return ::stat(name.c_str(), &s) == 0 && S_ISCHR(s.st_mode);
}

}  // namespace

bool same_file(const std::string& a, const std::string& b) {
    if (a.empty() || b.empty()) return false;
    struct stat sa {};
    struct stat sb {};
    if (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0) {
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    }
    // A dangling link reaches the file it would make.
    return resolved(follow_links(a).path) == resolved(follow_links(b).path);
}

bool is_special_file(const std::string& name) {
    struct stat s {};
    if (name.empty() || ::stat(name.c_str(), &s) != 0) return false;
    return !S_ISREG(s.st_mode) && !S_ISDIR(s.st_mode);
}

OutputTarget::OutputTarget(std::string target) : target_(std::move(target)) {}

OutputTarget::~OutputTarget() { discard(); }

bool OutputTarget::prepare() {
    problem_ = output_file_problem(target_);
    if (!problem_.empty()) return false;
    if (is_character_device(target_)) {
        write_path_ = target_;
        temporary_ = false;
        return true;
    }
    // Through a symlink the file it names is replaced (or made), and the link stays.
    final_path_ = follow_links(target_).path;
    const fs::path final_path(final_path_);
    // The temporary shares the target's folder because rename cannot cross file systems:
    // out/run.csv is written as out/.run.csv.XXXXXX, whose X's mkstemp replaces.
    const fs::path folder = final_path.has_parent_path() ? final_path.parent_path() : fs::path(".");
    // Appended piece by piece: GCC 12 at -O2 takes "." + name for an overlapping copy (-Wrestrict).
    std::string leaf = ".";
    leaf += final_path.filename().string();
    leaf += ".XXXXXX";
    std::string name = (folder / leaf).string();
    std::vector<char> buffer(name.begin(), name.end());
    buffer.push_back('\0');
    int fd = -1;
    {
        const SignalsHeldBack held;
        fd = ::mkstemp(buffer.data());
        if (fd >= 0) registration_ = register_temporary(buffer.data());
    }
    if (fd < 0) {
        problem_ = std::strerror(errno);
        return false;
    }
    struct stat existing {};
    // mkstemp gives the file mode 0600, which the rename would carry to the target, so the
    // replaced file's mode is taken over, or the umask's for a new one.
    const mode_t mode = ::stat(final_path_.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)
                            ? (existing.st_mode & 07777)
                            : creation_mode();
    ::fchmod(fd, mode);
    ::close(fd);
    write_path_ = buffer.data();
    temporary_ = true;
    return true;
}

bool OutputTarget::commit() {
    if (!temporary_) return true;
    const SignalsHeldBack held;
    if (std::rename(write_path_.c_str(), final_path_.c_str()) != 0) {
        problem_ = std::strerror(errno);
        discard();
        return false;
    }
    unregister_temporary(registration_);
    registration_ = -1;
    temporary_ = false;
    return true;
}

void OutputTarget::discard() {
    // Removed before it is unregistered, so a signal in between still finds the name. After a
    // commit or an earlier discard nothing happens: the flag is false and handle -1 is ignored.
    if (temporary_) std::remove(write_path_.c_str());
    unregister_temporary(registration_);
    registration_ = -1;
    temporary_ = false;
}

}  // namespace safe_files
