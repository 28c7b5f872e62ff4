#include "support/interrupted_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace test_support {

namespace {

// `output`: where standard output and error go, /dev/null when -1.
[[noreturn]] void run_child(const std::string& program, const std::vector<std::string>& arguments,
                            const std::filesystem::path& work_dir, int output = -1) {
    if (::chdir(work_dir.c_str()) != 0) ::_exit(127);
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(output >= 0 ? output : null, 1);
    ::dup2(output >= 0 ? output : null, 2);
    // The test runner may ignore SIGPIPE; the program starts with the default, as from a shell.
    ::signal(SIGPIPE, SIG_DFL);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
}

}  // namespace

std::vector<std::string> hidden_files(const std::filesystem::path& folder) {
    std::vector<std::string> hidden;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.front() == '.') hidden.push_back(name);
    }
    return hidden;
}

namespace {

// Waits for the child `pid` to make a hidden file in `work_dir`, polled every millisecond for
// at most a minute, calling `between_polls` each time; then `interrupt` is called.
template <typename BetweenPolls, typename Interrupt>
InterruptedRun interrupt_once_writing(pid_t pid, const std::filesystem::path& work_dir,
                                      BetweenPolls between_polls, Interrupt interrupt) {
    InterruptedRun run;
    for (int polls = 0; polls < 60000; ++polls) {
        if (::waitpid(pid, &run.wait_status, WNOHANG) == pid) return run;
        if (!hidden_files(work_dir).empty()) {
            interrupt();
            run.signalled_while_writing = true;
            ::waitpid(pid, &run.wait_status, 0);
            return run;
        }
        between_polls();
        ::usleep(1000);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &run.wait_status, 0);
    return run;
}

}  // namespace

InterruptedRun interrupt_while_writing(const std::string& program,
                                       const std::vector<std::string>& arguments,
                                       const std::filesystem::path& work_dir, int signal_number) {
    const pid_t pid = ::fork();
    if (pid == 0) run_child(program, arguments, work_dir);
    return interrupt_once_writing(
        pid, work_dir, [] {}, [&] { ::kill(pid, signal_number); });
}

InterruptedRun break_pipe_while_writing(const std::string& program,
                                        const std::vector<std::string>& arguments,
                                        const std::filesystem::path& work_dir) {
    int ends[2];
    if (::pipe(ends) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ends[0]);
        run_child(program, arguments, work_dir, ends[1]);
    }
    ::close(ends[1]);
    // Read as it comes, so that the program never waits on a full pipe before the break.
    ::fcntl(ends[0], F_SETFL, ::fcntl(ends[0], F_GETFL) | O_NONBLOCK);
    int reader = ends[0];
    const InterruptedRun run = interrupt_once_writing(
        pid, work_dir,
        [&] {
            char text[4096];
            while (::read(reader, text, sizeof text) > 0) {
            }
        },
        [&] {
            ::close(reader);
            reader = -1;
        });
    if (reader >= 0) ::close(reader);
    return run;
}

}  // namespace test_support
