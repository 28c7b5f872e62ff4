#pragma once
// The caller's command line: `antcal_caller [--library PATH] [--options FILE] RECORDING`, or
// `--help`.

#include <string>

namespace antcal_caller {

inline constexpr const char* kUsage =
    "usage: antcal_caller [--library PATH] [--options FILE] RECORDING\n"
    "       antcal_caller --help\n"
    "Runs a recorded antenna lever-arm calibration through the vantrel plug-in.\n"
    "  --library PATH  the plug-in (default: libvantrel.so beside the program or in the build)\n"
    "  --options FILE  a JSON object of run options (see docs/antcal_caller.md)\n"
    "  RECORDING       a ZEB recording with IMU, GNSS and the device filter's output\n";

struct CommandLine {
    std::string library;
    std::string options_path;
    std::string recording;
    bool help = false;
};

// False, with `error` naming the argument, for an unknown option, an option without its value,
// a second recording or none at all; the programs' shared rules (command_line/command_line.h), so
// `--options=FILE` is `--options FILE` and `--help` anywhere asks for the usage alone.
bool parse_command_line(int argc, const char* const* argv, CommandLine& line, std::string& error);

}  // namespace antcal_caller
