#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace runner_test {

struct ProcessResult {
    int exit_code = -1;
    std::string out;
    std::string err;
};

// Runs a program with the given arguments (no shell quoting beyond single quotes) and
// collects its exit code and both output streams.
ProcessResult run_process(const std::string& program, const std::vector<std::string>& arguments,
                          const std::filesystem::path& work_dir);

// A fresh empty folder under the test's temporary directory.
std::filesystem::path fresh_dir(const std::string& name);

void write_text(const std::filesystem::path& path, const std::string& text);
std::string read_text(const std::filesystem::path& path);

// Records the 60-s example drive with DRIVEGEN into a fresh folder of that name and returns the
// recording's path (the truth file lies beside it). Throws with drivegen's message if it fails.
std::filesystem::path generate_drive_60s(const std::string& drivegen, const std::string& scenario_dir,
                                         const std::string& folder);

// The newline-ended console lines, each as it finally stands after the carriage returns of
// the progress printers.
std::vector<std::string> console_lines(const std::string& out);

}  // namespace runner_test
