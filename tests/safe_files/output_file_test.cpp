// Which names can serve as an output file, told before a run, and where a dangling link leads.
#include "safe_files/output_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "runner/process_runner.h"
#include "safe_files/output_target.h"

namespace {

namespace fs = std::filesystem;

TEST(OutputFile, NamesThatCannotBeWrittenAreToldWhy) {
    const auto dir = runner_test::fresh_dir("output_file_kinds");
    runner_test::write_text(dir / "drive.bin", "recording");
    fs::create_directories(dir / "sub");
    fs::create_symlink("made.bin", dir / "dangling.bin");
    fs::create_symlink("no/such/folder/made.bin", dir / "dangling_nowhere.bin");
    fs::create_symlink("loop.bin", dir / "loop.bin");
    fs::create_symlink("loop_b.bin", dir / "loop_a.bin");
    fs::create_symlink("loop_a.bin", dir / "loop_b.bin");
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    struct Case {
        std::string name;
        std::string problem_start;  // empty: the name can be written
    };
    const std::string d = dir.string() + "/";
    const Case cases[] = {
        {d + "drive.bin", ""},
        {d + "new.bin", ""},
        {d + "dangling.bin", ""},
        {"/dev/null", ""},
        {"", "no file name given"},
        {d + "sub", "is a folder"},
        {d + "pipe", "is a pipe: writing to it would wait for a reader for ever"},
        {d + "loop.bin", "is a symlink loop"},
        {d + "loop_a.bin", "is a symlink loop"},
        {d + "no/such/folder/out.bin", "the folder " + d + "no/such/folder cannot be used: No such"},
        {d + "dangling_nowhere.bin", "the folder " + d + "no/such/folder cannot be used: No such"},
        {d + "drive.bin/out.bin", "Not a directory"},
    };
    for (const Case& c : cases) {
        const std::string problem = safe_files::output_file_problem(c.name);
        if (c.problem_start.empty()) {
            EXPECT_EQ(problem, "") << c.name;
        } else {
            EXPECT_EQ(problem.rfind(c.problem_start, 0), 0U) << c.name << ": " << problem;
        }
    }
}

// Given a symlink whose file is not there yet, when an output is written through it, then the
// file is made where the link points, the link stays a link, and the link and that file count
// as one file before and after.
TEST(OutputFile, ADanglingLinkIsWrittenThrough) {
    const auto dir = runner_test::fresh_dir("output_file_dangling");
    fs::create_symlink("made.csv", dir / "link.csv");
    const std::string link = (dir / "link.csv").string();
    const std::string made = (dir / "made.csv").string();
    EXPECT_TRUE(safe_files::same_file(link, made));

    safe_files::OutputTarget target(link);
    ASSERT_TRUE(target.prepare()) << target.problem();
    runner_test::write_text(target.write_path(), "rows");
    ASSERT_TRUE(target.commit());

    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(made)));
    EXPECT_EQ(runner_test::read_text(made), "rows");
    EXPECT_TRUE(safe_files::same_file(link, made));
}

}  // namespace
