/*
 * Writes a download into a hidden sibling file and then swaps it over the target. The constructor
 * reserves a unique name, write appends and counts bytes, and commit syncs, closes and renames.
 * discard closes and unlinks; the destructor and move-assignment run it. A moved-from or committed
 * object holds fd -1, so discard then removes nothing.
 */
#include "StagedFile.h"

#include "AtomicFile.h"

#include <atomic>
#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace orv {

namespace {

// Shared by every thread of the process, so two objects made at once never try the same name.
std::atomic<unsigned> g_stagedCounter{0};

} // namespace

StagedFile::StagedFile(std::string target) : m_target(std::move(target))
{
    const auto slash = m_target.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string() : m_target.substr(0, slash + 1);
    // The name is cut to 200 characters so the staged name, with its prefix and suffix, stays a
    // valid length.
    const std::string name = m_target.substr(dir.size()).substr(0, 200);
    // A hidden name of our own: never a file someone else is using.
    for (int attempt = 0; attempt < 16 && m_fd < 0; ++attempt) {
        // For example, target "/d/a.bin", pid 42 and counter 0 give "/d/.a.bin.part42-0". O_EXCL
        // refuses an existing file, and only that case retries, at most 16 times.
        m_staged = dir + "." + name + ".part" + std::to_string(::getpid()) + "-" +
                   std::to_string(g_stagedCounter.fetch_add(1));
        m_fd = ::open(m_staged.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (m_fd < 0 && errno != EEXIST)
            break;
    }
    if (m_fd < 0)
        throw FileWriteError(m_target);
}

StagedFile::~StagedFile() { discard(); }

StagedFile::StagedFile(StagedFile&& other) noexcept
    : m_target(std::move(other.m_target)), m_staged(std::move(other.m_staged)),
      m_fd(std::exchange(other.m_fd, -1)), m_size(other.m_size)
{
}

StagedFile& StagedFile::operator=(StagedFile&& other) noexcept
{
    if (this != &other) {
        discard();
        m_target = std::move(other.m_target);
        m_staged = std::move(other.m_staged);
        m_fd = std::exchange(other.m_fd, -1);
        m_size = other.m_size;
    }
    return *this;
}

bool StagedFile::write(const char* data, std::size_t size)
{
    if (m_fd < 0)
        return false;
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(m_fd, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    // A failed call adds nothing to size, though some of its bytes may already be in the file.
    m_size += size;
    return true;
}

void StagedFile::commit()
{
    if (m_fd < 0)
        throw FileWriteError(m_target);
    // The data is synced before the rename, and a failed close also counts as failure.
    bool ok = ::fsync(m_fd) == 0;
    ok = ::close(m_fd) == 0 && ok;
    // From here the staged name is about to become the target, so discard must no longer unlink
    // it.
    m_fd = -1;
    if (!ok || ::rename(m_staged.c_str(), m_target.c_str()) != 0) {
        ::unlink(m_staged.c_str());
        throw FileWriteError(m_target);
    }
}

void StagedFile::discard() noexcept
{
    if (m_fd < 0)
        return;
    ::close(m_fd);
    m_fd = -1;
    ::unlink(m_staged.c_str());
}

} // namespace orv
