#pragma once

#include <chrono>

namespace orv {

// A flag that another thread raises to end a blocking wait at once. It is
// an eventfd, so a wait can poll() it together with the serial port.
class AbortEvent {
public:
    AbortEvent();
    ~AbortEvent();
    AbortEvent(const AbortEvent&) = delete;
    AbortEvent& operator=(const AbortEvent&) = delete;

    // Safe from any thread; stays raised until clear().
    void signal() noexcept;
    void clear() noexcept;
    bool isSet() const noexcept;
    // Blocks until raised or the time-out passes; true when raised.
    bool wait(std::chrono::milliseconds timeout) const noexcept;
    int fd() const noexcept { return m_fd; }

private:
    int m_fd = -1;
};

} // namespace orv
