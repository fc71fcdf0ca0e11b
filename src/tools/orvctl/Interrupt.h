#pragma once

#include "core/base/StopEvent.h"

#include <atomic>
#include <csignal>
#include <functional>
#include <thread>

namespace orv::tools {

// Ctrl+C or SIGTERM while a command works: `stop` runs once, on a thread of
// its own rather than in the signal handler, so the command can stop its
// work as the dialog's button or close box would and still report how it
// ended. The previous handlers come back when this goes out of scope. One
// at a time.
class StopOnInterrupt {
public:
    explicit StopOnInterrupt(std::function<void()> stop);
    ~StopOnInterrupt();
    StopOnInterrupt(const StopOnInterrupt&) = delete;
    StopOnInterrupt& operator=(const StopOnInterrupt&) = delete;

    bool interrupted() const { return m_interrupted.load(); }

private:
    std::function<void()> m_stop;
    StopEvent m_signalled;
    StopEvent m_done;
    std::atomic<bool> m_interrupted{false};
    struct sigaction m_oldInt{};
    struct sigaction m_oldTerm{};
    std::thread m_watcher;
};

} // namespace orv::tools
