// Telling whether two names reach one file, and writing an output so that a failure never costs
// the earlier file.
#include "safe_files/output_target.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "runner/process_runner.h"
#include "support/case_name.h"

namespace {

using case_name::PrintTo;

namespace fs = std::filesystem;
using runner_test::fresh_dir;
using runner_test::read_text;
using runner_test::write_text;

struct SameFileCase {
    const char* name;
    // Relative names are resolved against the case's folder, which the test makes the working
    // folder for the comparison.
    const char* a;
    const char* b;  // "$DIR" stands for the case's folder
    bool same;
};

class SameFile : public ::testing::TestWithParam<SameFileCase> {};

// Each case builds the same small folder and asks one question of it. The folder's name carries
// the case's name, so cases do not share files.
TEST_P(SameFile, ComparesFilesNotSpellings) {
    const auto dir = fresh_dir(std::string("same_file_") + GetParam().name);
    fs::create_directories(dir / "sub");
    write_text(dir / "drive.bin", "recording");
    // It has the same bytes as drive.bin on purpose: a comparison by content would call the two
    // one file.
    write_text(dir / "other.bin", "recording");
    fs::create_symlink("drive.bin", dir / "link.bin");
    fs::create_hard_link(dir / "drive.bin", dir / "hard.bin");
    // Puts the real folder in place of the four characters of "$DIR", so "$DIR/drive.bin" becomes
    // an absolute name; a name without the mark passes through unchanged.
    auto path = [&](std::string name) {
        const auto p = name.find("$DIR");
        if (p != std::string::npos) name.replace(p, 4, dir.string());
        return name;
    };
    // The working folder belongs to the whole process. The answer is kept in a variable and the
    // folder put back before it is judged, so that later tests do not resolve their relative names
    // here.
    const auto previous = fs::current_path();
    fs::current_path(dir);
    const bool same = safe_files::same_file(path(GetParam().a), path(GetParam().b));
    fs::current_path(previous);
    EXPECT_EQ(same, GetParam().same);
}

// Two cases go beyond files that exist. new.bin is never made, so there is no file identity to
// compare and "./sub/../new.bin" has to be reduced to the same place. Two empty names are spelt
// alike and still must not count as one file.
INSTANTIATE_TEST_SUITE_P(
    Names, SameFile,
    ::testing::Values(SameFileCase{"identical", "drive.bin", "drive.bin", true},
                      SameFileCase{"dot", "drive.bin", "./drive.bin", true},
                      SameFileCase{"dot_dot", "drive.bin", "sub/../drive.bin", true},
                      SameFileCase{"absolute", "drive.bin", "$DIR/drive.bin", true},
                      SameFileCase{"symlink", "link.bin", "drive.bin", true},
                      SameFileCase{"hard_link", "hard.bin", "drive.bin", true},
                      SameFileCase{"equal_content_other_file", "other.bin", "drive.bin", false},
                      SameFileCase{"not_yet_there_spelt_twice", "new.bin", "./sub/../new.bin",
                                   true},
                      SameFileCase{"not_yet_there_and_another", "new.bin", "drive.bin", false},
                      SameFileCase{"empty_name", "", "", false}),
    case_name::ByName());

TEST(OutputTarget, PutsTheWholeFileInPlaceOnlyOnCommit) {
    const auto dir = fresh_dir("output_target_commit");
    write_text(dir / "out.csv", "earlier");
    safe_files::OutputTarget target((dir / "out.csv").string());
    ASSERT_TRUE(target.prepare());
    EXPECT_NE(target.write_path(), (dir / "out.csv").string());
    // The temporary file has to be in the output's own folder: a rename replaces a file in one
    // step only within one file system.
    EXPECT_EQ(fs::path(target.write_path()).parent_path(), dir);
    write_text(target.write_path(), "new");
    // Everything is written by now, yet a reader of the output's name still gets the earlier
    // content until the commit.
    EXPECT_EQ(read_text(dir / "out.csv"), "earlier");
    ASSERT_TRUE(target.commit());
    EXPECT_EQ(read_text(dir / "out.csv"), "new");
    // One entry is left, out.csv itself, so the commit left no temporary file behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST(OutputTarget, AFailedWriteLeavesTheEarlierFileAndNoTemporaryOne) {
    const auto dir = fresh_dir("output_target_discard");
    write_text(dir / "out.csv", "earlier");
    {
        // The inner block ends the target's life without a commit, as an early return after a
        // failed write would; its destructor has to do the clean-up before the checks below.
        safe_files::OutputTarget target((dir / "out.csv").string());
        ASSERT_TRUE(target.prepare());
        write_text(target.write_path(), "half");
    }  // never committed
    EXPECT_EQ(read_text(dir / "out.csv"), "earlier");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST(OutputTarget, ThroughASymlinkReplacesTheFileAndKeepsTheLink) {
    const auto dir = fresh_dir("output_target_symlink");
    fs::create_directories(dir / "data");
    write_text(dir / "data" / "out.csv", "earlier");
    // The link's text is relative, so it is resolved from the link's own folder, not from the
    // working folder.
    fs::create_symlink("data/out.csv", dir / "link.csv");
    safe_files::OutputTarget target((dir / "link.csv").string());
    ASSERT_TRUE(target.prepare());
    write_text(target.write_path(), "new");
    ASSERT_TRUE(target.commit());
    // Both checks are needed: renaming onto link.csv itself would turn the link into a plain file
    // and leave data/out.csv with its earlier content.
    EXPECT_TRUE(fs::is_symlink(dir / "link.csv"));
    EXPECT_EQ(read_text(dir / "data" / "out.csv"), "new");
}

TEST(OutputTarget, SpecialFilesAreWrittenDirectly) {
    safe_files::OutputTarget target("/dev/null");
    ASSERT_TRUE(target.prepare());
    // A device must not be replaced by a regular file, so the write path is the name itself and
    // the commit has nothing to move.
    EXPECT_EQ(target.write_path(), "/dev/null");
    EXPECT_TRUE(target.commit());
    EXPECT_TRUE(safe_files::is_special_file("/dev/null"));
    // A folder is not a regular file either, but it does not count as special.
    EXPECT_FALSE(safe_files::is_special_file("/"));
}

// The refusal comes before any output is written, so a run can stop before its work is done.
TEST(OutputTarget, AMissingFolderIsRefusedAtPrepare) {
    safe_files::OutputTarget target("/no/such/folder/out.bin");
    EXPECT_FALSE(target.prepare());
}

}  // namespace
