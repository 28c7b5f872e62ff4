/*
 * Checks the arguments for a help request and for their number, leaving it to the caller to print
 * the result.
 */
#include "runner/command_line.h"

#include <cstring>

namespace runner {

bool asks_for_help(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (argv[i] != nullptr &&
            (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0))
            return true;
    }
    return false;
}

std::string command_line_problem(int argc, char** argv, int expected, const std::string& missing) {
    if (argc - 1 < expected) return missing;
    if (argc - 1 > expected) {
        // Index expected + 1 skips the program name: with two expected, argv[3] is named. An empty
        // result means the count is right.
        return std::string("unexpected argument \"") + argv[expected + 1] +
               "\" (settings go into the settings file)";
    }
    return {};
}

}  // namespace runner
