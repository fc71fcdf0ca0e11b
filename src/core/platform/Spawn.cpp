/*
 * Starts child processes with posix_spawn and waits for them to end. spawnProcess builds a
 * null-terminated argv and, when extra variables are given, a merged environment whose pointers
 * point into the request and into environ, so both must stay unchanged during the call. The
 * returned pid then goes to waitForExit, which reaps it within a time limit or until a wake
 * descriptor fires, or to reapInBackground, which reaps it on a detached thread.
 */
#include "Spawn.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>
#include <string_view>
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
    // No program to start is reported as ENOENT, the error of a missing file, and pid stays -1, so
    // ok() is false.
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
        // An extra entry replaces ours of the same name: with both present
        // the child's getenv() would find the inherited one first.
        const auto overridden = [&](const char* entry) {
            // The name is everything before the first '='; an entry without '=' counts as a name
            // in full.
            const std::string_view e(entry);
            const std::string_view name = e.substr(0, e.find('='));
            for (const auto& x : request.extraEnvironment)
                if (std::string_view(x).substr(0, x.find('=')) == name)
                    return true;
            return false;
        };
        // Inherited entries come first, minus any that an extra entry names. For example, with
        // extra "LANG=C" an inherited "LANG=en_US.UTF-8" is dropped, and the child sees only
        // "LANG=C".
        for (char** e = environ; *e; ++e)
            if (!overridden(*e))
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
    // Descriptors 3 and up are closed in the child only; ours stay open.
    if (!request.inheritFiles)
        posix_spawn_file_actions_addclosefrom_np(&actions, 3);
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
    // Group 0 makes the child the leader of a new group whose id is its own pid.
    posix_spawnattr_setpgroup(&attr, 0);

    pid_t pid = -1;
    // posix_spawn returns the error number itself instead of setting errno, so rc goes into
    // result.error unchanged.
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
    // This is reached only with WNOHANG: the child exists but has not ended yet.
    if (r == 0)
        return std::nullopt;
    if (r < 0)
        return -1; // not our child any more
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    // When a signal killed the child, the result is 128 plus the signal number, so SIGKILL (9)
    // gives 137.
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

} // namespace

std::optional<int> waitForExit(pid_t pid, int timeoutMs)
{
    return waitForExit(pid, timeoutMs, -1);
}

void reapInBackground(pid_t pid)
{
    // The thread holds only a copy of pid and blocks in waitpid until the child ends; the exit
    // code is dropped.
    std::thread([pid] { reap(pid, 0); }).detach();
}

std::optional<int> waitForExit(pid_t pid, int timeoutMs, int wakeFd)
{
    // With neither a limit nor a wake descriptor, this is a plain blocking wait.
    if (timeoutMs < 0 && wakeFd < 0)
        return reap(pid, 0);
    // A pidfd turns the child's end into something poll() can wait for.
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd >= 0) {
        pollfd p[2] = {{pidfd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        int r;
        do {
            // A negative timeoutMs makes poll wait without limit; with wakeFd -1 only the pidfd is
            // watched.
            r = ::poll(p, wakeFd >= 0 ? 2 : 1, timeoutMs);
        } while (r < 0 && errno == EINTR);
        ::close(pidfd);
        // On a time-out, or when the wake descriptor fired while the child had not ended, this
        // returns without reaping. A readable pidfd means the child has ended, so the blocking
        // reap below returns at once.
        if (r == 0 || (r > 0 && !(p[0].revents & POLLIN) && (p[1].revents & POLLIN)))
            return std::nullopt;
        return reap(pid, 0);
    }
    // No limit becomes INT_MAX milliseconds, about 24.8 days, so the deadline below stays finite.
    if (timeoutMs < 0)
        timeoutMs = std::numeric_limits<int>::max();
    // Old kernels: check at a gentle pace.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
        if (auto code = reap(pid, WNOHANG))
            return code;
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        pollfd w{wakeFd, POLLIN, 0};
        // With wakeFd -1 this poll watches nothing and only sleeps the 20 ms between checks.
        if (::poll(&w, wakeFd >= 0 ? 1 : 0, 20) > 0)
            return std::nullopt;
    }
}

} // namespace orv
