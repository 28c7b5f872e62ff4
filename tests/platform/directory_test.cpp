/*
 * Runs create_directory in a scratch folder through its four results: created, already there
 * (which still counts as ok), blocked by a file, and refused for want of a parent.
 */
#include "platform/directory.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

TEST(DirectoryTest, CreatesOnceThenFindsItAndNamesTheOperationWhenItFails) {
    const fs::path root = fs::temp_directory_path() / ("platform_dir_" + std::to_string(getpid()));
    // The process id keeps concurrent runs apart, but ids are reused, so a leftover from an
    // aborted run is cleared first.
    fs::remove_all(root);
    fs::create_directory(root);
    const std::string folder = (root / "run").string();
    EXPECT_EQ(platform::create_directory(folder).outcome, platform::DirectoryOutcome::created);
    EXPECT_TRUE(fs::is_directory(folder));
    const platform::DirectoryResult again = platform::create_directory(folder);
    EXPECT_EQ(again.outcome, platform::DirectoryOutcome::already_exists);
    EXPECT_TRUE(again.ok());
    EXPECT_EQ(again.error, "");

    // The temporary stream closes at the end of this statement, so the file exists before the next
    // call.
    std::ofstream(root / "file") << "x";
    const platform::DirectoryResult on_file = platform::create_directory((root / "file").string());
    EXPECT_FALSE(on_file.ok());
    EXPECT_EQ(on_file.error, "create_directory: " + (root / "file").string() + ": not a directory");

    const std::string orphan = (root / "missing" / "child").string();
    const platform::DirectoryResult no_parent = platform::create_directory(orphan);
    EXPECT_FALSE(no_parent.ok());
    EXPECT_EQ(no_parent.error, "create_directory: " + orphan + ": No such file or directory");
    fs::remove_all(root);
}

}  // namespace
