#include "DialUpLineKeeper.h"

#include "DialUpLine.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <utility>

#include <poll.h>

namespace orv {

DialUpLineKeeper::DialUpLineKeeper(DialUpLine& line) : m_line(line), m_thread([this] { loop(); }) {}

DialUpLineKeeper::~DialUpLineKeeper() { stop(); }

void DialUpLineKeeper::stop()
{
    if (std::exchange(m_stopped, true))
        return;
    // Ends a request's wait first: the thread may be waiting for its lock.
    m_line.stop();
    m_quit.signal();
    m_thread.join();
    m_line.hangUpOurs();
}

void DialUpLineKeeper::loop()
{
    using namespace std::chrono;
    // The countdown counts on the line's clock; this only paces the looks.
    auto nextTick = steady_clock::now() + 1s;
    for (;;) {
        const auto left = duration_cast<milliseconds>(nextTick - steady_clock::now());
        pollfd fds[2] = {{m_quit.fd(), POLLIN, 0}, {m_line.ras().eventFd(), POLLIN, 0}};
        const int n = ::poll(fds, 2, static_cast<int>(std::max<milliseconds::rep>(left.count(), 0)));
        if (n < 0 && errno != EINTR)
            return;
        if (n > 0 && fds[0].revents)
            return;
        if (n > 0 && (fds[1].revents & POLLIN))
            m_line.dispatchEvents();
        if (steady_clock::now() >= nextTick) {
            m_line.inactivityTick();
            nextTick = steady_clock::now() + 1s;
        }
    }
}

} // namespace orv
