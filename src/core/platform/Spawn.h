#pragma once

#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace orv {

// Starting a child process directly (never through a shell).
struct SpawnRequest {
    std::vector<std::string> argv; // argv[0] is the program
    std::string workingDir;        // empty: ours
    bool searchPath = false;       // look argv[0] up in PATH
    // Extra "NAME=value" entries added to our environment.
    std::vector<std::string> extraEnvironment;
    // Whether the child gets our open descriptors beyond 0, 1 and 2 (sockets,
    // the serial port, log files): no by default.
    bool inheritFiles = false;
};

struct SpawnResult {
    pid_t pid = -1;
    int error = 0; // errno of the failed start
    bool ok() const { return pid > 0; }
};

SpawnResult spawnProcess(const SpawnRequest& request);

// Waits for the child to end, at most timeoutMs (negative: no limit),
// without spinning. Returns its exit code (128 + signal when killed), or
// nothing on time-out.
std::optional<int> waitForExit(pid_t pid, int timeoutMs);
// The same, also ending (with nothing) as soon as wakeFd is readable; the
// child is then left unreaped (see reapInBackground).
std::optional<int> waitForExit(pid_t pid, int timeoutMs, int wakeFd);

// Reaps the child whenever it ends, on a detached thread, so that a program
// started without waiting does not stay a zombie.
void reapInBackground(pid_t pid);

} // namespace orv
