#include "AtomicFile.h"

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orv {

namespace {

std::atomic<unsigned> g_tempCounter{0};

// The folder part of a path with its trailing "/", or "" for a bare name.
std::string folderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The file a chain of symbolic links ends at (which need not exist yet).
// Writing there keeps the links, as an editor's save through a link does.
std::string followLinks(const std::string& path)
{
    std::string p = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st{};
        if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return p;
        std::vector<char> buffer(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 4096) + 1);
        const ssize_t n = ::readlink(p.c_str(), buffer.data(), buffer.size());
        if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size())
            throw FileWriteError(path);
        const std::string target(buffer.data(), static_cast<std::size_t>(n));
        p = target.front() == '/' ? target : folderOf(p) + target;
    }
    throw FileWriteError(path); // a loop of links
}

bool writeAllAt(int fd, std::string_view bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Reads from the current offset to the end, at most limit + 1 bytes (one
// more than allowed tells a file that grew past the limit).
bool readAll(int fd, std::string& out, std::size_t limit)
{
    char buffer[65536];
    while (true) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        out.append(buffer, static_cast<std::size_t>(n));
        if (out.size() > limit)
            return true;
    }
}

mode_t keptMode(const struct stat& old, FileAccess access)
{
    mode_t mode = old.st_mode & 07777;
    if (access == FileAccess::Private)
        mode &= ~static_cast<mode_t>(S_IRWXO);
    return mode;
}

// Rewrites an existing file in place: owner, group, mode, links and any
// other attribute stay as they are. Space is reserved before the first byte
// changes; a write that still fails puts the old bytes back if it can.
void rewriteInPlace(const std::string& target, const std::string& path, std::string_view bytes, FileAccess access)
{
    const int fd = ::open(target.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        throw FileWriteError(path);
    struct stat st{};
    std::string old;
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && readAll(fd, old, kNoSizeLimit);
    if (ok && access == FileAccess::Private && (st.st_mode & S_IRWXO))
        (void)::fchmod(fd, keptMode(st, access)); // only the owner may; the write goes on regardless
    if (ok && bytes.size() > old.size() && ::posix_fallocate(fd, 0, static_cast<off_t>(bytes.size())) != 0) {
        // The reservation may have grown the file with zeros: cut them off.
        (void)::ftruncate(fd, static_cast<off_t>(old.size()));
        ok = false;
    } else if (ok) {
        ok = writeAllAt(fd, bytes) && ::ftruncate(fd, static_cast<off_t>(bytes.size())) == 0 && ::fsync(fd) == 0;
        if (!ok && writeAllAt(fd, old))
            (void)::ftruncate(fd, static_cast<off_t>(old.size()));
    }
    if (::close(fd) != 0)
        ok = false;
    if (!ok)
        throw FileWriteError(path);
}

} // namespace

FileWriteError::FileWriteError(const std::string& path)
    : std::runtime_error("Ne peut \xC3\xA9" "crire dans " + path), m_path(path)
{
}

FileWriteError::FileWriteError(const std::string& path, const std::string& reason)
    : std::runtime_error("Ne peut \xC3\xA9" "crire dans " + path + " (" + reason + ")"), m_path(path)
{
}

FileRead readFile(const std::string& path, std::size_t maxBytes)
{
    FileRead result;
    // Non-blocking, so that opening a FIFO returns at once; fstat then
    // refuses it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        struct stat st{};
        if (errno == ENOENT || errno == ENOTDIR)
            result.problem = ReadProblem::Missing;
        else if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
            result.problem = ReadProblem::NotRegular; // a socket, for one
        else
            result.problem = ReadProblem::Unreadable;
        return result;
    }
    struct stat st{};
    std::string bytes;
    if (::fstat(fd, &st) != 0)
        result.problem = ReadProblem::Unreadable;
    else if (!S_ISREG(st.st_mode))
        result.problem = ReadProblem::NotRegular;
    else if (static_cast<std::uint64_t>(st.st_size) > maxBytes)
        result.problem = ReadProblem::TooBig;
    else if (!readAll(fd, bytes, maxBytes))
        result.problem = ReadProblem::Unreadable;
    else if (bytes.size() > maxBytes)
        result.problem = ReadProblem::TooBig;
    else
        result.bytes = std::move(bytes);
    ::close(fd);
    return result;
}

std::optional<std::string> readWholeFile(const std::string& path, std::size_t maxBytes)
{
    return readFile(path, maxBytes).bytes;
}

bool isRegularFile(const std::string& path)
{
    std::error_code ec;
    return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

std::optional<std::string> readForUpdate(const std::string& path, std::size_t maxBytes)
{
    FileRead read = readFile(path, maxBytes);
    if (read.problem != ReadProblem::None && read.problem != ReadProblem::Missing)
        throw FileWriteError(path);
    return std::move(read.bytes);
}

const char* readProblemText(ReadProblem problem)
{
    switch (problem) {
    case ReadProblem::None: return "read";
    case ReadProblem::Missing: return "no such file";
    case ReadProblem::NotRegular: return "not a regular file";
    case ReadProblem::TooBig: return "too big";
    case ReadProblem::Unreadable: return "cannot be read";
    }
    return "cannot be read";
}

void writeFileAtomically(const std::string& path, std::string_view bytes, FileAccess access, FileSync sync)
{
    const bool scratch = sync == FileSync::Scratch;
    const std::string target = scratch ? path : followLinks(path);
    struct stat old{};
    const bool existed = scratch ? false : ::stat(target.c_str(), &old) == 0;
    // Never replace a folder, a FIFO or a device, and never bypass a file's
    // own refusal to be written by renaming over it.
    if (existed && (!S_ISREG(old.st_mode) || ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0))
        throw FileWriteError(path);

    const std::string dir = folderOf(target);
    const std::string name = target.substr(dir.size()).substr(0, 200);
    const std::string temp = dir + "." + name + ".tmp" + std::to_string(::getpid()) + "-" +
                             std::to_string(g_tempCounter.fetch_add(1));
    const mode_t createMode = access == FileAccess::Private ? 0600 : 0666;
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, createMode);
    if (fd < 0) {
        if (existed && (errno == EACCES || errno == EPERM))
            return rewriteInPlace(target, path, bytes, access); // a folder we may not add to
        throw FileWriteError(path);
    }
    bool ok = true;
    if (existed) {
        struct stat fresh{};
        ok = ::fstat(fd, &fresh) == 0;
        // Owner and group first: changing them clears the set-id bits.
        if (ok && (fresh.st_uid != old.st_uid || fresh.st_gid != old.st_gid) &&
            ::fchown(fd, old.st_uid, old.st_gid) != 0) {
            // Replacing the file would hand it to us: those who could use
            // it through its owner or group might no longer.
            ::close(fd);
            ::unlink(temp.c_str());
            return rewriteInPlace(target, path, bytes, access);
        }
        ok = ok && ::fchmod(fd, keptMode(old, access)) == 0;
    }
    ok = ok && writeAllAt(fd, bytes);
    // On disk before the rename, or a crash could leave an empty file behind
    // the new name.
    if (ok && sync == FileSync::Durable && ::fsync(fd) != 0)
        ok = false;
    if (::close(fd) != 0)
        ok = false;
    // Renaming over an existing file makes ext4 write the new one out at
    // once (its guard for programs that skip fsync), in our thread: a
    // third of a picture conversion's time. A scratch file needs no
    // guard, nor a name that never goes missing: the old one goes first.
    // The rename still replaces whatever stands there by then.
    if (ok && scratch)
        ::unlink(target.c_str());
    if (!ok || ::rename(temp.c_str(), target.c_str()) != 0) {
        ::unlink(temp.c_str());
        throw FileWriteError(path);
    }
}

} // namespace orv
