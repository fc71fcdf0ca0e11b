/*
 * Starts a peer with posix_spawnp in a process group of its own, sending stdout and stderr to a
 * temporary file that output() rereads whole on each call. The wait helpers poll against a
 * steady-clock deadline. running() and waitForExit() only peek at the child with WNOWAIT, so
 * stop() is where it is reaped and m_pid cleared. Also holds the port, Python and PATH helpers the
 * peers use.
 */
#include "PeerProcess.h"
#include "ToolRun.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orv::test {

namespace {

using namespace std::chrono_literals;

// Makes one TCP connection attempt and closes it at once; a socket that cannot be created counts
// as not connecting.
bool connects(const std::string& address, int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, address.c_str(), &sa.sin_addr);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
    ::close(fd);
    return ok;
}

} // namespace

PeerProcess::PeerProcess(Options options)
{
    // mkstemp fills in the X's and creates the file, which the destructor deletes; if it fails no
    // process is started and m_pid stays -1.
    char templ[] = "/tmp/orv-peer-XXXXXX";
    const int out = ::mkstemp(templ);
    if (out < 0)
        return;
    m_outputPath = templ;

    // Both streams go to one file, so their lines interleave as written; stdin is /dev/null, so a
    // peer reading it sees end of file.
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, out, 1);
    ::posix_spawn_file_actions_adddup2(&actions, out, 2);
    ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (!options.workingDir.empty())
        ::posix_spawn_file_actions_addchdir_np(&actions, options.workingDir.c_str());

    std::vector<std::string> env = environmentWith(options.environment);
    std::vector<char*> argv, envp;
    for (auto& a : options.argv)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    // Its own process group, so stop() also ends what it started.
    posix_spawnattr_t attr;
    ::posix_spawnattr_init(&attr);
    ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    ::posix_spawnattr_setpgroup(&attr, 0);
    // On a failed spawn or an empty argv m_pid stays -1, so started() is false and stop() does
    // nothing.
    pid_t pid = -1;
    if (!options.argv.empty() &&
        ::posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), envp.data()) == 0)
        m_pid = pid;
    ::posix_spawnattr_destroy(&attr);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(out);
}

PeerProcess::~PeerProcess()
{
    stop();
    if (!m_outputPath.empty()) {
        std::error_code ec;
        std::filesystem::remove(m_outputPath, ec);
    }
}

bool PeerProcess::running() const
{
    if (m_pid <= 0)
        return false;
    // Looks without reaping, so stop() still collects it.
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
        return false;
    // With WNOHANG, si_pid stays 0 while the child has not exited; a waitid error, as for a child
    // already reaped, counts as not running.
    return info.si_pid == 0;
}

void PeerProcess::stop()
{
    if (m_pid <= 0)
        return;
    ::kill(-m_pid, SIGTERM);
    // 100 polls 20 ms apart give the peer about two seconds after SIGTERM before the whole group
    // is killed and waited for.
    for (int i = 0; i < 100; ++i) {
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            ::kill(-m_pid, SIGKILL); // whatever it started
            m_pid = -1;
            return;
        }
        std::this_thread::sleep_for(20ms);
    }
    ::kill(-m_pid, SIGKILL);
    ::waitpid(m_pid, nullptr, 0);
    m_pid = -1;
}

bool PeerProcess::waitForPort(int port, std::chrono::milliseconds timeout, const std::string& address) const
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (connects(address, port))
            return true;
        // Gives up early once the process has ended, since nothing would open the port then.
        if (!running())
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

bool PeerProcess::waitForOutput(const std::string& text, std::chrono::milliseconds timeout) const
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (output().find(text) != std::string::npos)
            return true;
        // Reads once more after the exit, as the text may have been written between the last read
        // and the end.
        if (!running())
            return output().find(text) != std::string::npos;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

std::optional<int> PeerProcess::waitForExit(std::chrono::milliseconds timeout) const
{
    if (m_pid <= 0)
        return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Looks without reaping, as running() does; stop() collects it.
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
            return std::nullopt;
        if (info.si_pid != 0)
            return info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status;
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(10ms);
    }
}

std::string PeerProcess::output() const
{
    // A missing or unreadable file gives an empty string.
    std::ifstream in(m_outputPath, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

int freeLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    int port = 0;
    // sin_port is zero, so bind lets the kernel choose a free port, which getsockname then
    // reports; any failure gives 0.
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) == 0)
        port = ntohs(sa.sin_port);
    if (fd >= 0)
        ::close(fd);
    return port;
}

std::string testPython()
{
    const char* python = std::getenv("ORV_TEST_PYTHON");
    // An empty ORV_TEST_PYTHON counts as unset.
    return python && *python ? python : "/usr/bin/python3";
}

bool programAvailable(const std::string& program)
{
    // A name with a slash is checked as a path; otherwise each non-empty PATH entry is tried, with
    // /usr/bin:/bin when PATH is unset.
    if (program.find('/') != std::string::npos)
        return ::access(program.c_str(), X_OK) == 0;
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (!dir.empty() && ::access((dir + "/" + program).c_str(), X_OK) == 0)
            return true;
    return false;
}

} // namespace orv::test
