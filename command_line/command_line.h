#pragma once
// The command-line rules every program shares: "--help" (or "-h") anywhere asks for the usage
// and nothing else; options take a value as "--name VALUE" or "--name=VALUE", before, between or
// after the positional arguments (given again, the later value counts); "--" ends the options.
// A command line a program cannot use gets one line naming the problem (the first argument too
// many, an unknown option, an option without its value), the usage line after it, and the same
// exit code everywhere.

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace runner {

// The exit code of every program for a command line it cannot use.
inline constexpr int usage_exit_code = 1;

// What a program's command line may hold.
struct ArgumentRules {
    std::vector<std::string> options;  // options that take a value, e.g. "--seed"
    std::size_t least = 0;             // positional arguments
    std::size_t most = 0;
    std::string missing;  // the problem when fewer than `least` are given
};

struct CommandLine {
    bool help = false;
    std::vector<std::string> arguments;          // the positional arguments, in order
    std::map<std::string, std::string> options;  // the options given, with their values
    std::string problem;                         // empty when the command line can be used

    // The value of an option, or null when it was not given.
    const std::string* option(const std::string& name) const;
};

CommandLine read_command_line(int argc, const char* const* argv, const ArgumentRules& rules);

// "PROGRAM: PROBLEM" and the usage on standard error; returns `usage_exit_code`.
int refuse_command_line(const char* program, const std::string& problem, const char* usage);

// The usage and what the program does on standard output; returns 0.
int print_help(const char* usage, const char* description);

}  // namespace runner
