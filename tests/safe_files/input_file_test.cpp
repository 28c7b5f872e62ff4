// Which names can serve as an input file.
#include "safe_files/input_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "runner/process_runner.h"

namespace {

namespace fs = std::filesystem;

TEST(InputFile, OnlyAReadableRegularFileIsAnInput) {
    const auto dir = runner_test::fresh_dir("input_file_kinds");
    // The content is never compared here; the file only has to exist as a regular file for the two
    // accepted names.
    runner_test::write_text(dir / "drive.bin", "recording");
    fs::create_symlink(dir / "drive.bin", dir / "link.bin");
    fs::create_symlink(dir / "missing.bin", dir / "dangling.bin");
    const std::string fifo = (dir / "pipe").string();
    // This is asserted because a pipe that was never made would be refused as a missing name, and
    // the check on it below would pass without testing anything.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    // An empty answer means the name can serve. The link passes because it is judged by the file
    // it leads to.
    EXPECT_EQ(safe_files::input_file_problem((dir / "drive.bin").string()), "");
    EXPECT_EQ(safe_files::input_file_problem((dir / "link.bin").string()), "");
    EXPECT_NE(safe_files::input_file_problem((dir / "missing.bin").string()), "");
    EXPECT_NE(safe_files::input_file_problem((dir / "dangling.bin").string()), "");
    EXPECT_NE(safe_files::input_file_problem(dir.string()), "");
    // Nothing ever writes to this pipe, so a check that opened it for a plain blocking read would
    // hang here.
    EXPECT_NE(safe_files::input_file_problem(fifo), "");
    EXPECT_NE(safe_files::input_file_problem("/dev/zero"), "");
    EXPECT_NE(safe_files::input_file_problem(""), "");
}

}  // namespace
