#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace test_support {

// How a program ended that was sent a signal while it wrote its outputs.
struct InterruptedRun {
    bool signalled_while_writing = false;  // false: it ended before a temporary file appeared
    int wait_status = 0;
};

// Runs `program` with `arguments` in `work_dir` (output streams to /dev/null) and sends it
// `signal_number` as soon as a hidden file (the temporary file of an output) appears in
// `work_dir`. A program that never makes one is killed after a minute.
InterruptedRun interrupt_while_writing(const std::string& program,
                                       const std::vector<std::string>& arguments,
                                       const std::filesystem::path& work_dir, int signal_number);

// Runs `program` as above with its standard output and error into a pipe, read as it goes, and
// closes the pipe's reading end as soon as a hidden file appears in `work_dir`, as `| head -1`
// does once it has its line: the program's next line of output raises SIGPIPE. A program that
// never makes one is killed after a minute.
InterruptedRun break_pipe_while_writing(const std::string& program,
                                        const std::vector<std::string>& arguments,
                                        const std::filesystem::path& work_dir);

// The hidden files of a folder: what a run must never leave behind.
std::vector<std::string> hidden_files(const std::filesystem::path& folder);

}  // namespace test_support
