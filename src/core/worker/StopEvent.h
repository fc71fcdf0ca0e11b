#pragma once

namespace orv {

// A file descriptor that becomes readable once signal() was called, so a
// worker blocked in poll() on sockets, a serial port or a child process
// wakes as soon as it is asked to stop. Stays signalled.
class StopEvent {
public:
    StopEvent();
    ~StopEvent();
    StopEvent(const StopEvent&) = delete;
    StopEvent& operator=(const StopEvent&) = delete;

    // -1 when the system refused to create one.
    int fd() const { return m_fd; }
    void signal();
    bool signalled() const;

private:
    int m_fd;
};

} // namespace orv
