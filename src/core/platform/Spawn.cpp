#include "Spawn.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace orv {

SpawnResult spawnProcess(const SpawnRequest& request)
{
    SpawnResult result;
    if (request.argv.empty()) {
        result.error = ENOENT;
        return result;
    }
    std::vector<char*> argv;
    for (const auto& a : request.argv)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    std::vector<std::string> envStore;
    std::vector<char*> envp;
    char** env = environ;
    if (!request.extraEnvironment.empty()) {
        for (char** e = environ; *e; ++e)
            envp.push_back(*e);
        for (const auto& e : request.extraEnvironment)
            envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        env = envp.data();
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!request.workingDir.empty())
        posix_spawn_file_actions_addchdir_np(&actions, request.workingDir.c_str());
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // The child starts with default signal handling and its own group, so a
    // Ctrl+C in our terminal is not sent to it as well.
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigdefault(&attr, &all);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);

    pid_t pid = -1;
    const int rc = request.searchPath ? posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), env)
                                      : posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), env);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        result.error = rc;
        return result;
    }
    result.pid = pid;
    return result;
}

namespace {

std::optional<int> reap(pid_t pid, int flags)
{
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(pid, &status, flags);
    } while (r < 0 && errno == EINTR);
    if (r == 0)
        return std::nullopt;
    if (r < 0)
        return -1; // not our child any more
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

} // namespace

std::optional<int> waitForExit(pid_t pid, int timeoutMs)
{
    if (timeoutMs < 0)
        return reap(pid, 0);
    // A pidfd turns the child's end into something poll() can wait for.
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd >= 0) {
        pollfd p{pidfd, POLLIN, 0};
        int r;
        do {
            r = ::poll(&p, 1, timeoutMs);
        } while (r < 0 && errno == EINTR);
        ::close(pidfd);
        if (r == 0)
            return std::nullopt;
        return reap(pid, 0);
    }
    // Old kernels: check at a gentle pace.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
        if (auto code = reap(pid, WNOHANG))
            return code;
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

} // namespace orv
