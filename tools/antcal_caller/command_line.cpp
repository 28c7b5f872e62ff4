/*
 * Turns the arguments into a CommandLine through the shared reader, which is told the two options
 * and that exactly one recording is wanted.
 */
#include "tools/antcal_caller/command_line.h"

#include "command_line/command_line.h"

namespace antcal_caller {

bool parse_command_line(int argc, const char* const* argv, CommandLine& line, std::string& error) {
    line = CommandLine{};
    const runner::CommandLine read = runner::read_command_line(
        argc, argv, {{"--library", "--options"}, 1, 1, "no recording given"});
    line.help = read.help;
    // Help returns before the problem check, with the recording left empty.
    if (read.help) return true;
    if (!read.problem.empty()) {
        error = read.problem;
        return false;
    }
    line.recording = read.arguments[0];
    if (const std::string* library = read.option("--library")) line.library = *library;
    if (const std::string* options = read.option("--options")) line.options_path = *options;
    return true;
}

}  // namespace antcal_caller
