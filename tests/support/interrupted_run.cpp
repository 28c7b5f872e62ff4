#include "support/interrupted_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace test_support {

namespace {

[[noreturn]] void run_child(const std::string& program, const std::vector<std::string>& arguments,
                            const std::filesystem::path& work_dir) {
    if (::chdir(work_dir.c_str()) != 0) ::_exit(127);
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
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

InterruptedRun interrupt_while_writing(const std::string& program,
                                       const std::vector<std::string>& arguments,
                                       const std::filesystem::path& work_dir, int signal_number) {
    const pid_t pid = ::fork();
    if (pid == 0) run_child(program, arguments, work_dir);
    InterruptedRun run;
    // Polled every millisecond for at most a minute.
    for (int polls = 0; polls < 60000; ++polls) {
        if (::waitpid(pid, &run.wait_status, WNOHANG) == pid) return run;
        if (!hidden_files(work_dir).empty()) {
            ::kill(pid, signal_number);
            run.signalled_while_writing = true;
            ::waitpid(pid, &run.wait_status, 0);
            return run;
        }
        ::usleep(1000);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &run.wait_status, 0);
    return run;
}

}  // namespace test_support
