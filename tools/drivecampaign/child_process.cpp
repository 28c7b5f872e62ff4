/*
 * Forks and executes a program, waits for it and turns its wait status into one number. The
 * argument and environment arrays are finished before the fork, so the child allocates nothing on
 * its way to execve.
 */
#include "tools/drivecampaign/child_process.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace drivecampaign {

namespace {

// Built before the fork: a child of a process with threads may only call what is safe there.
std::vector<char*> environment_with(std::vector<std::string>& added) {
    std::vector<char*> env;
    for (char** e = environ; *e != nullptr; ++e) env.push_back(*e);
    for (std::string& entry : added) env.push_back(entry.data());
    env.push_back(nullptr);
    return env;
}

}  // namespace

int run_program(const std::string& program, const std::vector<std::string>& arguments,
                const std::filesystem::path& folder, const std::filesystem::path& log,
                const std::vector<std::string>& environment_added) {
    std::vector<std::string> added = environment_added;
    // The pointers lead into added, which must stay alive and unchanged until execve.
    std::vector<char*> env = environment_with(added);
    std::vector<std::string> words = {program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        // Opened before chdir, so a relative log path counts from the caller's folder, while a
        // relative program path counts from the new one.
        const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (fd < 0 || chdir(folder.c_str()) != 0) _exit(127);
        dup2(fd, STDOUT_FILENO);
        dup2(fd, STDERR_FILENO);
        close(fd);
        execve(argv[0], argv.data(), env.data());
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    // A child ended by signal 9 gives 137.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}

}  // namespace drivecampaign
