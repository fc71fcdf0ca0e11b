#include "AtomicFile.h"

#include <atomic>
#include <cerrno>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orv {

namespace {

std::atomic<unsigned> g_tempCounter{0};

} // namespace

FileWriteError::FileWriteError(const std::string& path)
    : std::runtime_error("Ne peut \xC3\xA9" "crire dans " + path), m_path(path)
{
}

std::optional<std::string> readWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream out;
    out << in.rdbuf();
    if (in.bad())
        return std::nullopt;
    return std::move(out).str();
}

void writeFileAtomically(const std::string& path, std::string_view bytes, FileAccess access, FileSync sync)
{
    const auto slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string temp = dir + "." + name + ".tmp" + std::to_string(getpid()) + "-" +
                             std::to_string(g_tempCounter.fetch_add(1));

    struct stat old{};
    const bool existed = ::stat(path.c_str(), &old) == 0;
    const mode_t createMode = access == FileAccess::Private ? 0600 : 0666;
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, createMode);
    if (fd < 0)
        throw FileWriteError(path);
    bool ok = true;
    if (existed) {
        mode_t mode = old.st_mode & 07777;
        if (access == FileAccess::Private)
            mode &= 0600;
        ok = ::fchmod(fd, mode) == 0;
    }
    std::size_t done = 0;
    while (ok && done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            ok = false;
        else
            done += static_cast<std::size_t>(n);
    }
    // On disk before the rename, or a crash could leave an empty file behind
    // the new name.
    if (ok && sync == FileSync::Durable && ::fsync(fd) != 0)
        ok = false;
    if (::close(fd) != 0)
        ok = false;
    if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        throw FileWriteError(path);
    }
}


} // namespace orv
