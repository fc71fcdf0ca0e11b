#include "SingleInstance.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace orv {

std::string instanceLockName(std::string_view name)
{
    std::string out;
    for (char c : name) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        out += keep ? c : '_';
    }
    return out;
}

namespace {

// Commands to the running copy ("CMD scan status") begin with this; the old
// "come to the front" request begins with the message name.
constexpr const char* kCommandPrefix = "CMD ";

// A folder of ours that nobody else may enter, made when missing.
bool privateFolder(const std::string& path)
{
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st{};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & 077) == 0;
}

std::string homeDir()
{
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_dir)
        return pw->pw_dir;
    return {};
}

} // namespace

std::string privateRuntimeDir(const std::string& base, const std::string& home)
{
    const std::string shared = base + "/i-Orvalis-" + std::to_string(::geteuid());
    if (privateFolder(shared))
        return shared;
    // Someone else holds the name (or made it open to others): a folder in
    // the home instead, one per machine in case the home is shared.
    char host[256] = {};
    if (home.empty() || ::gethostname(host, sizeof host - 1) != 0)
        return {};
    const std::string mine = home + "/.i-Orvalis";
    const std::string here = mine + "/" + host;
    return privateFolder(mine) && privateFolder(here) ? here : std::string();
}

std::string userRuntimeDir()
{
    const char* dir = std::getenv("XDG_RUNTIME_DIR");
    return (dir && *dir) ? dir : privateRuntimeDir("/tmp", homeDir());
}

namespace {

std::string joinPath(const std::string& dir, const std::string& name)
{
    return (!dir.empty() && dir.back() == '/') ? dir + name : dir + "/" + name;
}

bool fillAddress(const std::string& path, sockaddr_un& addr)
{
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path)
        return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}

bool writeAll(int fd, const std::string& s)
{
    std::size_t done = 0;
    while (done < s.size()) {
        const ssize_t n = ::send(fd, s.data() + done, s.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Waits until fd is readable, at most until deadline (a peer that trickles
// bytes must not stretch the wait); false on time-out or error.
bool readableBefore(int fd, std::chrono::steady_clock::time_point deadline)
{
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                               std::chrono::steady_clock::now())
                              .count();
        pollfd p{fd, POLLIN, 0};
        const int r = ::poll(&p, 1, static_cast<int>(std::max<long long>(left, 0)));
        if (r < 0 && errno == EINTR)
            continue;
        return r > 0;
    }
}

// Reads one line of at most 128 bytes, waiting at most timeoutMs in all.
bool readLine(int fd, std::string& line, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    line.clear();
    while (line.size() < 128) {
        if (!readableBefore(fd, deadline))
            return false;
        char c;
        const ssize_t n = ::recv(fd, &c, 1, 0);
        if (n <= 0)
            return false;
        if (c == '\n')
            return true;
        line += c;
    }
    return false;
}

// A command's answer: everything until the other side closes, at most 4 KB,
// within timeoutMs in all.
bool readToEnd(int fd, std::string& text, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    text.clear();
    while (text.size() < 4096) {
        if (!readableBefore(fd, deadline))
            return false;
        char buf[512];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return !text.empty();
        text.append(buf, static_cast<std::size_t>(n));
    }
    return true;
}

} // namespace

SingleInstance::SingleInstance(std::string_view name, const std::string& dir)
{
    if (dir.empty())
        return; // no place of our own: behave as the only copy
    const std::string path = joinPath(dir, instanceLockName(name));
    m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_fd < 0)
        return; // cannot be created at all: behave as the only copy
    while (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        m_another = (errno == EWOULDBLOCK);
        break;
    }
}

SingleInstance::~SingleInstance()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

InstanceChannel::InstanceChannel(const std::string& dir) : m_path(joinPath(dir, MessageName))
{
    sockaddr_un addr;
    if (dir.empty() || !fillAddress(m_path, addr))
        return;
    m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (m_fd < 0)
        return;
    // We hold the instance lock, so a socket file left here is stale.
    ::unlink(m_path.c_str());
    const mode_t old = ::umask(077);
    const bool bound = ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::umask(old);
    if (!bound || ::listen(m_fd, 4) != 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

InstanceChannel::~InstanceChannel()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        ::unlink(m_path.c_str());
    }
}

bool InstanceChannel::acceptRequest(const CommandHandler& commands)
{
    if (m_fd < 0)
        return false;
    const int c = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0)
        return false;
    std::string line;
    bool ok = readLine(c, line, 1000);
    if (ok && line.rfind(kCommandPrefix, 0) == 0) {
        std::string answer = commands ? commands(line.substr(std::strlen(kCommandPrefix))) : "unknown command";
        if (answer.empty() || answer.back() != '\n')
            answer += '\n';
        writeAll(c, answer);
        ok = false;
    } else if (ok && line.rfind(MessageName, 0) == 0) {
        writeAll(c, std::to_string(::getpid()) + "\n");
    } else {
        ok = false;
    }
    ::close(c);
    return ok;
}

std::optional<std::string> InstanceChannel::sendCommand(const std::string& command, const std::string& dir,
                                                        int timeoutMs)
{
    sockaddr_un addr;
    if (dir.empty() || !fillAddress(joinPath(dir, MessageName), addr) ||
        command.find('\n') != std::string::npos || command.size() > 100)
        return std::nullopt;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return std::nullopt;
    std::optional<std::string> answer;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        writeAll(fd, kCommandPrefix + command + "\n")) {
        // The answer is whatever comes until the running copy closes.
        std::string text;
        if (readToEnd(fd, text, timeoutMs))
            answer = std::move(text);
    }
    ::close(fd);
    return answer;
}

bool InstanceChannel::sendRequest(const std::string& dir, int timeoutMs)
{
    sockaddr_un addr;
    if (dir.empty() || !fillAddress(joinPath(dir, MessageName), addr))
        return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    std::string reply;
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
                    writeAll(fd, std::string(MessageName) + " " + std::to_string(::getpid()) + "\n") &&
                    readLine(fd, reply, timeoutMs);
    ::close(fd);
    return ok;
}

} // namespace orv
