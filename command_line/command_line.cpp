/*
 * Turns argv into a CommandLine and prints the two standard answers, help and refusal.
 * read_command_line first looks for a help request and otherwise hands over to a Reader, which
 * goes through the arguments once and sorts them into options and positional arguments. Errors are
 * not thrown: the first one is put in `problem`, which stops the reading, and an empty `problem`
 * means the line can be used. Callers therefore look at `help` and `problem` before the rest.
 */
#include "command_line/command_line.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace runner {
namespace {

bool is_help(const char* argument) {
    return argument != nullptr &&
           (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0);
}

// "-" alone and negative numbers are arguments, not options.
bool looks_like_option(const std::string& argument) {
    // "-5" and "-.5" count as arguments, "-x" as an option. "--" would pass as an option too, so
    // read() tests for it first.
    if (argument.size() < 2 || argument[0] != '-') return false;
    const char next = argument[1];
    return !(next >= '0' && next <= '9') && next != '.';
}

// Good for one read(): results gather in line_, which is never reset. It keeps a reference to the
// rules, which must outlive it.
class Reader {
  public:
    Reader(int argc, const char* const* argv, const ArgumentRules& rules)
        : argc_(argc), argv_(argv), rules_(rules) {}

    CommandLine read() {
        bool options_ended = false;
        for (int i = 1; i < argc_ && line_.problem.empty(); ++i) {
            // A null element is treated as an empty string, which read_argument turns down.
            const std::string argument = argv_[i] != nullptr ? argv_[i] : "";
            if (!options_ended && argument == "--") {
                options_ended = true;
            } else if (!options_ended && looks_like_option(argument)) {
                // i goes by reference, because an option may also use up the element after it.
                read_option(argument, i);
            } else {
                read_argument(argument);
            }
        }
        // Checked only when nothing else went wrong, so the first problem stays. `missing` must
        // not be empty when `least` is above 0, or too short a line would pass as usable.
        if (line_.problem.empty() && line_.arguments.size() < rules_.least)
            line_.problem = rules_.missing;
        return line_;
    }

  private:
    bool known(const std::string& name) const {
        return std::find(rules_.options.begin(), rules_.options.end(), name) !=
               rules_.options.end();
    }

    void read_option(const std::string& argument, int& i) {
        // Only the first '=' splits: "--name=a=b" has the value "a=b". Without one, substr up to
        // npos yields the whole argument as the name.
        const std::size_t equals = argument.find('=');
        const std::string name = argument.substr(0, equals);
        if (!known(name)) {
            line_.problem = "unknown option \"" + name + "\"";
            return;
        }
        // Still empty after "--name=", after an empty next element and at the end of the line; all
        // three are reported as a missing value.
        std::string value;
        if (equals != std::string::npos) {
            value = argument.substr(equals + 1);
        } else if (i + 1 < argc_ && argv_[i + 1] != nullptr) {
            // Taken as it stands, even with a leading '-', so "--seed -5" works; the increment
            // keeps read() from seeing it again.
            value = argv_[++i];
        }
        // As in most programs, an option given again replaces the earlier value.
        if (value.empty()) {
            line_.problem = name + " needs a value";
        } else {
            line_.options[name] = value;
        }
    }

    void read_argument(const std::string& argument) {
        // The count is tested first, so an empty argument beyond the limit is reported as
        // unexpected, not as empty.
        if (line_.arguments.size() >= rules_.most) {
            line_.problem = "unexpected argument \"" + argument + "\"";
        } else if (argument.empty()) {
            line_.problem = "an empty argument";
        } else {
            line_.arguments.push_back(argument);
        }
    }

    int argc_;
    const char* const* argv_;
    const ArgumentRules& rules_;
    CommandLine line_;
};

}  // namespace

// The pointer leads into the map, so it is valid only while this CommandLine exists and keeps the
// entry.
const std::string* CommandLine::option(const std::string& name) const {
    const auto it = options.find(name);
    return it == options.end() ? nullptr : &it->second;
}

CommandLine read_command_line(int argc, const char* const* argv, const ArgumentRules& rules) {
    // A separate pass before any parsing, so help wins over every problem, even after "--" or in
    // the place of an option's value.
    for (int i = 1; i < argc; ++i) {
        if (is_help(argv[i])) {
            CommandLine line;
            line.help = true;
            return line;
        }
    }
    return Reader(argc, argv, rules).read();
}

// No line end is added after the usage, so the text must bring its own. The result is meant to be
// returned from main.
int refuse_command_line(const char* program, const std::string& problem, const char* usage) {
    std::fprintf(stderr, "%s: %s\n%s", program, problem.c_str(), usage);
    return usage_exit_code;
}

int print_help(const char* usage, const char* description) {
    std::fprintf(stdout, "%s%s", usage, description);
    return 0;
}

}  // namespace runner
