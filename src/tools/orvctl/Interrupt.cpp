/*
 * Hands a signal from the handler to a thread: raiseOnSignal only signals the event g_signalled
 * points at, and the watcher polls that event and m_done, then either runs m_stop once or exits
 * without it when the destructor signals m_done.
 */
#include "Interrupt.h"

#include "core/base/PollWait.h"

#include <chrono>

#include <poll.h>

namespace orv::tools {

namespace {

std::atomic<StopEvent*> g_signalled{nullptr};

// Only an eventfd write: safe in a signal handler.
extern "C" void raiseOnSignal(int)
{
    if (StopEvent* event = g_signalled.load())
        event->signal();
}

} // namespace

StopOnInterrupt::StopOnInterrupt(std::function<void()> stop) : m_stop(std::move(stop))
{
    m_watcher = std::thread([this] {
        pollfd fds[2] = {{m_signalled.fd(), POLLIN, 0}, {m_done.fd(), POLLIN, 0}};
        // A poll that returns without either event loops again, and a negative result ends the
        // watcher without running stop; m_done is checked first, so when both are ready stop is
        // not run.
        while (pollFor(fds, 2, std::chrono::hours(24 * 365)) >= 0) {
            if (fds[1].revents)
                return;
            if (fds[0].revents) {
                m_interrupted = true;
                m_stop();
                return;
            }
        }
    });
    g_signalled = &m_signalled;
    struct sigaction action{};
    action.sa_handler = raiseOnSignal;
    // Whichever thread takes the signal, its reads and writes go on.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &m_oldInt);
    sigaction(SIGTERM, &action, &m_oldTerm);
}

StopOnInterrupt::~StopOnInterrupt()
{
    sigaction(SIGINT, &m_oldInt, nullptr);
    sigaction(SIGTERM, &m_oldTerm, nullptr);
    g_signalled = nullptr;
    m_done.signal();
    m_watcher.join();
}

} // namespace orv::tools
