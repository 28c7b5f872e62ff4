#pragma once

#include <string>

namespace runner {

// Whether any argument asks for the usage text ("--help" or "-h"): a user who asks gets it,
// whatever else the command line holds.
bool asks_for_help(int argc, char** argv);

// The one error line for a command line with the wrong number of arguments, naming the first
// argument too many when there is one; `expected` counts the arguments after the program name.
std::string command_line_problem(int argc, char** argv, int expected, const std::string& missing);

}  // namespace runner
