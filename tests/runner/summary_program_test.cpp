// simrunner_summary as a user meets it: its command line and the inputs it refuses, each with
// the exit code and the start of what it prints.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "runner/process_runner.h"

namespace {

using runner_test::fresh_dir;
using runner_test::run_process;

struct SummaryCase {
    const char* name;
    std::vector<std::string> arguments;
    int exit_code;
    std::string out_start;
    std::string err_start;
};

class SummaryProgram : public ::testing::TestWithParam<SummaryCase> {};

TEST_P(SummaryProgram, EndsWithItsCodeAndMessage) {
    const SummaryCase& c = GetParam();
    const auto dir = fresh_dir(std::string("summary_") + c.name);
    ASSERT_EQ(::mkfifo((dir / "out.pipe").c_str(), 0600), 0);

    const auto result = run_process(SIMRUNNER_SUMMARY_PROGRAM, c.arguments, dir);

    EXPECT_EQ(result.exit_code, c.exit_code) << result.err;
    EXPECT_EQ(result.out.rfind(c.out_start, 0), 0U) << result.out;
    EXPECT_EQ(result.err.rfind(c.err_start, 0), 0U) << result.err;
}

INSTANTIATE_TEST_SUITE_P(
    Table, SummaryProgram,
    ::testing::Values(
        SummaryCase{"no_argument", {}, 1, "", "Error: no recording given. Usage: "},
        SummaryCase{"extra_argument",
                    {"out.bin", "extra"},
                    1,
                    "",
                    "Error: more than one argument given. Usage: "},
        SummaryCase{"help", {"--help"}, 0, "Usage: simrunner_summary RECORDING.bin\n", ""},
        // A device or a pipe would be read for ever.
        SummaryCase{"device", {"/dev/zero"}, 1, "", "Error: /dev/zero: is not a regular file"},
        SummaryCase{"pipe", {"out.pipe"}, 1, "", "Error: out.pipe: is not a regular file"},
        SummaryCase{"missing", {"missing.bin"}, 1, "", "Error: missing.bin: No such file"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
