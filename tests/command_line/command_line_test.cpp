// Given the command-line rules every program shares, when a command line is read, then options
// are found wherever they stand and in either spelling, and a line that cannot be used gets a
// problem that names the argument at fault.

#include "command_line/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/case_name.h"

namespace runner {
namespace {

using case_name::PrintTo;

struct Case {
    const char* name;
    std::vector<const char*> arguments;  // after the program's name
    std::vector<std::string> positional;
    std::string seed;  // the value of "--seed", empty when not given
    std::string problem;
};

// The rules of drivegen: three positional arguments and one option with a value.
const ArgumentRules rules{{"--seed"}, 3, 3, "needs three files"};

// clang-format off
const Case cases[] = {
    {"seed_last", {"a", "b", "c", "--seed", "7"}, {"a", "b", "c"}, "7", ""},
    {"seed_first", {"--seed", "7", "a", "b", "c"}, {"a", "b", "c"}, "7", ""},
    {"seed_between", {"a", "--seed", "7", "b", "c"}, {"a", "b", "c"}, "7", ""},
    {"seed_joined", {"a", "b", "c", "--seed=7"}, {"a", "b", "c"}, "7", ""},
    {"negative_value", {"a", "b", "c", "--seed", "-4"}, {"a", "b", "c"}, "-4", ""},
    {"no_seed", {"a", "b", "c"}, {"a", "b", "c"}, "", ""},
    {"after_double_dash", {"--", "-a", "b", "c"}, {"-a", "b", "c"}, "", ""},
    {"negative_number_argument", {"a", "b", "-5"}, {"a", "b", "-5"}, "", ""},
    {"too_few", {"a", "b"}, {}, "", "needs three files"},
    {"none", {}, {}, "", "needs three files"},
    {"extra_named", {"a", "b", "c", "d", "e"}, {}, "", "unexpected argument \"d\""},
    {"unknown_option", {"a", "--colour", "3", "b", "c"}, {}, "", "unknown option \"--colour\""},
    {"unknown_joined", {"a", "b", "c", "--colour=3"}, {}, "", "unknown option \"--colour\""},
    {"value_missing", {"a", "b", "c", "--seed"}, {}, "", "--seed needs a value"},
    {"value_empty", {"a", "b", "c", "--seed="}, {}, "", "--seed needs a value"},
    {"given_again", {"--seed", "1", "a", "b", "c", "--seed=2"}, {"a", "b", "c"}, "2", ""},
    {"empty_argument", {"a", "", "c"}, {}, "", "an empty argument"},
};
// clang-format on

class CommandLineCase : public ::testing::TestWithParam<Case> {};

TEST_P(CommandLineCase, ReadsOrNamesTheProblem) {
    const Case& c = GetParam();
    std::vector<const char*> argv{"program"};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    const CommandLine line = read_command_line(static_cast<int>(argv.size()), argv.data(), rules);
    EXPECT_FALSE(line.help);
    EXPECT_EQ(line.problem, c.problem);
    if (!c.problem.empty()) return;
    EXPECT_EQ(line.arguments, c.positional);
    const std::string* seed = line.option("--seed");
    EXPECT_EQ(seed != nullptr ? *seed : std::string(), c.seed);
}

INSTANTIATE_TEST_SUITE_P(Table, CommandLineCase, ::testing::ValuesIn(cases), case_name::ByName());

// Given "--help" or "-h" anywhere, even beside arguments that would be refused, then the line
// asks for the usage and names no problem.
TEST(CommandLine, HelpWinsOverAnyProblem) {
    for (const std::vector<const char*>& argv : {std::vector<const char*>{"program", "--help"},
                                                 {"program", "x", "--colour", "-h"},
                                                 {"program", "a", "b", "c", "d", "--help"}}) {
        const CommandLine line =
            read_command_line(static_cast<int>(argv.size()), argv.data(), rules);
        EXPECT_TRUE(line.help);
        EXPECT_TRUE(line.problem.empty()) << line.problem;
    }
}

}  // namespace
}  // namespace runner
