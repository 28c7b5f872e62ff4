/*
 * Runs programs through the shell for the tests and hands back what they left behind. A command
 * line is built with each piece single-quoted, the program's two output streams go to files in its
 * working folder, and those files are read back once it has ended. The drive generator builds on
 * this: it takes a fresh folder, runs there and turns a nonzero exit code into an exception.
 */
#include "runner/process_runner.h"

#include "support/scratch_dirs.h"

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace runner_test {

namespace {

// A single quote cannot stand inside single quotes, so it closes them, adds an escaped one and
// reopens: it's becomes 'it'\''s'.
std::string quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) {
        if (c == '\'') {
            q += "'\\''";
        } else {
            q += c;
        }
    }
    return q + "'";
}

}  // namespace

ProcessResult run_process(const std::string& program, const std::vector<std::string>& arguments,
                          const std::filesystem::path& work_dir) {
    // Both paths are opened after the cd, so a relative work_dir would be resolved from inside
    // itself; pass an absolute one.
    const auto out_path = work_dir / "process.out";
    const auto err_path = work_dir / "process.err";
    // Appended piece by piece: GCC 12 at -O2 and above warns (-Wrestrict) on a literal added to
    // a temporary string.
    std::string command = "cd ";
    command.append(quoted(work_dir.string())).append(" && ").append(quoted(program));
    for (const auto& argument : arguments) command.append(" ").append(quoted(argument));
    command.append(" > ").append(quoted(out_path.string()));
    // With /dev/null as input, a program that reads stdin meets its end instead of waiting.
    command.append(" 2> ").append(quoted(err_path.string())).append(" < /dev/null");
    const int status = std::system(command.c_str());
    ProcessResult result;
    // -1 means the shell itself did not exit normally.
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = read_text(out_path);
    result.err = read_text(err_path);
    return result;
}

std::filesystem::path fresh_dir(const std::string& name) {
    return test_support::scratch_dir("simrunner_test", name);
}

void write_text(const std::filesystem::path& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary);
    file << text;
}

// A file that cannot be opened gives an empty string, not an error.
std::string read_text(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::vector<std::string> console_lines(const std::string& out) {
    std::vector<std::string> lines;
    std::istringstream stream(out);
    for (std::string line; std::getline(stream, line);) {
        // Keeps what follows the last carriage return: "10 %\r20 %" gives "20 %".
        const auto cr = line.rfind('\r');
        lines.push_back(cr == std::string::npos ? line : line.substr(cr + 1));
    }
    return lines;
}

std::filesystem::path generate_drive_60s(const std::string& drivegen, const std::string& scenario_dir,
                                         const std::string& folder) {
    const auto dir = fresh_dir(folder);
    const auto made =
        run_process(drivegen, {scenario_dir + "/drive_60s.json", "drive.bin", "truth.csv"}, dir);
    if (made.exit_code != 0) throw std::runtime_error("drivegen failed: " + made.err);
    return dir / "drive.bin";
}

}  // namespace runner_test
