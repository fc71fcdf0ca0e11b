#include "core/fax/PortLock.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace orv {

namespace fs = std::filesystem;

namespace {

// A lock file that does not hold a PID may be one another program is still
// writing in place; only an older one is taken for stale.
constexpr auto kUnreadableLockAge = std::chrono::seconds(2);

std::string lockText(pid_t pid)
{
    char text[32];
    std::snprintf(text, sizeof text, "%10ld\n", static_cast<long>(pid));
    return text;
}

// The PID a lock file holds: ASCII digits, spaces around them and a line
// feed; 0 when it holds anything else or cannot be read.
pid_t lockHolder(const fs::path& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return 0;
    char text[32];
    const ssize_t n = ::read(fd, text, sizeof text);
    ::close(fd);
    if (n <= 0)
        return 0;
    long pid = 0;
    bool digits = false;
    bool after = false;
    for (ssize_t i = 0; i < n; ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9' && !after) {
            digits = true;
            pid = pid * 10 + (c - '0');
            if (pid > 0x7FFFFFFF)
                return 0;
        } else if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
            after = digits;
        } else {
            return 0;
        }
    }
    return digits ? static_cast<pid_t>(pid) : 0;
}

// The lock files this process holds. One that names our PID and is not
// among them was left by an earlier process that had the same PID (a
// restarted container gives its program the same one again).
std::mutex g_heldMutex;
std::set<fs::path> g_held;

bool heldHere(const fs::path& lock)
{
    std::lock_guard guard(g_heldMutex);
    return g_held.count(lock) != 0;
}

bool processAlive(pid_t pid, const fs::path& lock)
{
    if (pid == ::getpid())
        return heldHere(lock);
    // EPERM: it exists, it belongs to someone else.
    return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
}

bool recentlyWritten(const fs::path& path)
{
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0)
        return false;
    const auto written = std::chrono::system_clock::time_point(
        std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec));
    return std::chrono::system_clock::now() - written < kUnreadableLockAge;
}

// A new file holding text, readable by every program that checks the
// lock whatever our umask; 0, or why it cannot be made.
int writeNewFile(const fs::path& path, const std::string& text)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
        return errno;
    ::fchmod(fd, 0644);
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    if (written)
        return 0;
    ::unlink(path.c_str());
    return EIO;
}

// Writes the lock file whole before it appears under its name (a link to a
// file written aside), so nobody reads a lock without its PID. Returns 0,
// EEXIST when a lock is there, or why none can be made.
int createLock(const fs::path& folder, const fs::path& lock, const std::string& text)
{
    static std::atomic<unsigned> counter{0};
    const fs::path temp = folder / ("LTMP." + std::to_string(::getpid()) + "." + std::to_string(counter++));
    if (const int failed = writeNewFile(temp, text))
        return failed;
    const int linked = ::link(temp.c_str(), lock.c_str()) == 0 ? 0 : errno;
    ::unlink(temp.c_str());
    if (linked == 0 || linked == EEXIST)
        return linked;
    // A file system without hard links: made in place, then.
    return writeNewFile(lock, text);
}

} // namespace

fs::path PortLock::systemFolder()
{
    std::error_code ec;
    if (fs::is_directory("/run/lock", ec))
        return "/run/lock";
    return "/var/lock";
}

std::string PortLock::lockName(const std::string& device)
{
    std::error_code ec;
    fs::path real = fs::canonical(device, ec);
    if (ec)
        real = fs::path(device).lexically_normal();
    std::string name = real.string();
    if (name.starts_with("/dev/"))
        name.erase(0, 5);
    else
        name = real.filename().string();
    // One file per device, even for devices in sub-folders of /dev.
    std::replace(name.begin(), name.end(), '/', '_');
    return "LCK.." + name;
}

PortLock::Result PortLock::acquire(const std::string& device)
{
    release();
    m_holder = 0;
    const fs::path lock = m_folder / lockName(device);
    const std::string text = lockText(::getpid());
    // A stale lock removed may be taken by another process first; a few
    // rounds settle who has it.
    for (int round = 0; round < 3; ++round) {
        const int created = createLock(m_folder, lock, text);
        if (created == 0) {
            m_path = lock;
            std::lock_guard guard(g_heldMutex);
            g_held.insert(lock);
            return Result::Locked;
        }
        if (created != EEXIST)
            return Result::Unavailable;
        const pid_t pid = lockHolder(lock);
        if (processAlive(pid, lock) || (pid == 0 && recentlyWritten(lock))) {
            m_holder = pid;
            return Result::Held;
        }
        // Its process is gone: the lock is stale.
        if (::unlink(lock.c_str()) != 0 && errno != ENOENT) {
            m_holder = pid;
            return Result::Held;
        }
    }
    m_holder = lockHolder(lock);
    return Result::Held;
}

void PortLock::release() noexcept
{
    if (m_path.empty())
        return;
    // Only our own: a lock someone broke and took is theirs now.
    if (lockHolder(m_path) == ::getpid())
        ::unlink(m_path.c_str());
    {
        std::lock_guard guard(g_heldMutex);
        g_held.erase(m_path);
    }
    m_path.clear();
}

} // namespace orv
