#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace orv::test {

// A real server the tests talk to (SMTP, FTP, SOCKS, HTTP, a D-Bus mock):
// started directly (never through a shell), its output kept in a file for
// the failure message, stopped (SIGTERM, then SIGKILL) when the object goes.
class PeerProcess {
public:
    struct Options {
        std::vector<std::string> argv{};      // argv[0]: a path, or a name looked up in PATH
        std::vector<std::string> environment{}; // extra "NAME=value" entries
        std::string workingDir{};               // empty: ours
    };

    explicit PeerProcess(Options options);
    ~PeerProcess();
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    bool started() const { return m_pid > 0; }
    pid_t pid() const { return m_pid; }
    bool running() const;

    // Blocks until 127.0.0.1:port (or the given address) accepts a TCP
    // connection, the process ends, or the time-out passes.
    bool waitForPort(int port, std::chrono::milliseconds timeout = std::chrono::seconds(20),
                     const std::string& address = "127.0.0.1") const;
    // Blocks until the output (stdout and stderr together) contains text.
    bool waitForOutput(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
    // Everything the process printed so far.
    std::string output() const;
    // For a command that runs to its end (curl, openssl, djpeg): blocks
    // until it has ended and gives its exit code (128 + signal when killed),
    // or nothing when the time-out passed first (it is then left running).
    std::optional<int> waitForExit(std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;

    void stop();

private:
    pid_t m_pid = -1;
    std::filesystem::path m_outputPath;
};

// A TCP port on 127.0.0.1 that nothing listens on right now.
int freeLoopbackPort();

// The Python interpreter that sees Debian's packages (aiosmtpd, pyftpdlib,
// dbusmock): ORV_TEST_PYTHON, /usr/bin/python3 by default.
std::string testPython();

// Whether a program can be found (a path, or a name in PATH); tests of a
// peer that is not installed are skipped with its name.
bool programAvailable(const std::string& program);

} // namespace orv::test
