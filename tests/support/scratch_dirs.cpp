#include "support/scratch_dirs.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <mutex>
#include <set>
#include <system_error>

namespace test_support {

namespace {

// The folders made by this process. Only the process that made them removes them: a child
// forked from a test program may exit while its parent still works in them.
class ScratchDirs {
  public:
    ~ScratchDirs() {
        if (::getpid() != owner_) return;
        const testing::UnitTest* run = testing::UnitTest::GetInstance();
        if (run == nullptr || !run->Passed()) return;
        std::error_code ignored;
        for (const auto& dir : dirs_) std::filesystem::remove_all(dir, ignored);
    }
    void add(const std::filesystem::path& dir) {
        const std::lock_guard<std::mutex> lock(mutex_);
        dirs_.insert(dir);
    }

  private:
    const pid_t owner_ = ::getpid();
    std::mutex mutex_;
    std::set<std::filesystem::path> dirs_;
};

ScratchDirs& scratch_dirs() {
    static ScratchDirs dirs;
    return dirs;
}

}  // namespace

std::filesystem::path scratch_dir(const std::string& prefix, const std::string& name) {
    const auto dir = std::filesystem::temp_directory_path() /
                     (prefix + "_" + std::to_string(::getpid()) + "_" + name);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    scratch_dirs().add(dir);
    return dir;
}

}  // namespace test_support
