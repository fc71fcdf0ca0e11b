#pragma once

#include <chrono>

namespace orv {

// The one stop/wake primitive of the core: a flag that any thread raises to
// end a blocking wait at once. It is an eventfd, so a wait can poll() it
// together with a socket, a serial port or a child process (fd()), and
// libcurl can be given it as an extra descriptor.
class StopEvent {
public:
    // Throws std::system_error when the system refuses an eventfd.
    StopEvent();
    ~StopEvent();
    StopEvent(const StopEvent&) = delete;
    StopEvent& operator=(const StopEvent&) = delete;

    // Safe from any thread; stays raised until clear().
    void signal() noexcept;
    void clear() noexcept;
    bool isSet() const noexcept;
    // Blocks until raised or the time-out passes; true when raised.
    bool wait(std::chrono::milliseconds timeout) const noexcept;
    // Readable while raised.
    int fd() const noexcept { return m_fd; }

private:
    int m_fd = -1;
};

} // namespace orv
