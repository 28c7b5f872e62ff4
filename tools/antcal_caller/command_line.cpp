#include "tools/antcal_caller/command_line.h"

namespace antcal_caller {

bool parse_command_line(int argc, const char* const* argv, CommandLine& line, std::string& error) {
    line = CommandLine{};
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "--help" || std::string(argv[i]) == "-h") {
            line.help = true;
            return true;
        }
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        std::string* value = a == "--library"   ? &line.library
                             : a == "--options" ? &line.options_path
                                                : nullptr;
        if (value != nullptr) {
            if (i + 1 >= argc || std::string(argv[i + 1]).empty()) {
                error = a + " needs a file name";
                return false;
            }
            *value = argv[++i];
        } else if (!a.empty() && a[0] == '-') {
            error = "unknown option \"" + a + "\"";
            return false;
        } else if (a.empty()) {
            error = "an empty recording name";
            return false;
        } else if (!line.recording.empty()) {
            // Nothing here takes a second recording: an extra word is a mistake, not a wish.
            error =
                "unexpected argument \"" + a + "\" after the recording \"" + line.recording + "\"";
            return false;
        } else {
            line.recording = a;
        }
    }
    if (line.recording.empty()) {
        error = "no recording given";
        return false;
    }
    return true;
}

}  // namespace antcal_caller
