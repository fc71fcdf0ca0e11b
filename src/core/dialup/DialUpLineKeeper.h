#pragma once

#include "core/base/StopEvent.h"

#include <thread>

namespace orv {

class DialUpLine;

// Drives a DialUpLine for an owner without an event loop (the scanner), on
// a thread of its own: the component's notices as they come (a line that
// went down by itself says so) and the inactivity countdown once a second.
// stop() ends a dial under way, hangs up a line this program brought up and
// ends the thread.
class DialUpLineKeeper {
public:
    explicit DialUpLineKeeper(DialUpLine& line);
    // stop() when it was not called.
    ~DialUpLineKeeper();
    DialUpLineKeeper(const DialUpLineKeeper&) = delete;
    DialUpLineKeeper& operator=(const DialUpLineKeeper&) = delete;

    // Any thread but the line's requesters; a second call does nothing.
    void stop();

private:
    void loop();

    DialUpLine& m_line;
    StopEvent m_quit;
    std::thread m_thread;
    bool m_stopped = false;
};

} // namespace orv
