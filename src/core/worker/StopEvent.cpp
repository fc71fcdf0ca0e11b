#include "StopEvent.h"

#include <cstdint>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace orv {

StopEvent::StopEvent() : m_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

StopEvent::~StopEvent()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void StopEvent::signal()
{
    if (m_fd < 0)
        return;
    const std::uint64_t one = 1;
    // Only fails when the counter is full, which still leaves it readable.
    [[maybe_unused]] const auto n = ::write(m_fd, &one, sizeof one);
}

bool StopEvent::signalled() const
{
    if (m_fd < 0)
        return false;
    pollfd p{m_fd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

} // namespace orv
