#pragma once

#include <filesystem>
#include <string>
#include <sys/types.h>

namespace orv {

// The UUCP lock file of a serial device, the convention dialers, terminal
// programs and fax servers share: "LCK.." + the device's name in the lock
// folder, holding the owner's PID as ten ASCII characters and a line feed.
// A lock whose process is gone is stale and taken over.
class PortLock {
public:
    enum class Result {
        Locked,     // ours until release()
        Held,       // another live process has it: holder()
        Unavailable // no lock file can be made here; the caller goes on without
    };

    // /run/lock, or /var/lock where there is no /run/lock.
    static std::filesystem::path systemFolder();
    // The lock file's name for a device, after following its links
    // (/dev/serial/by-id/... names the same port as /dev/ttyUSB0):
    // "LCK..ttyUSB0", "LCK..pts_3" for /dev/pts/3.
    static std::string lockName(const std::string& device);

    explicit PortLock(std::filesystem::path folder = systemFolder()) : m_folder(std::move(folder)) {}
    ~PortLock() { release(); }
    PortLock(const PortLock&) = delete;
    PortLock& operator=(const PortLock&) = delete;

    Result acquire(const std::string& device);
    // Removes our lock file, if we hold one.
    void release() noexcept;
    // The process that holds the port after Held; 0 when unknown.
    pid_t holder() const { return m_holder; }
    bool locked() const { return !m_path.empty(); }

private:
    std::filesystem::path m_folder;
    std::filesystem::path m_path; // our lock file while we hold it
    pid_t m_holder = 0;
};

} // namespace orv
