/*
 * Keeps a sticky flag in a non-blocking eventfd counter: signal() adds one, clear() reads it back
 * to zero, and isSet() and wait() poll for readability, which holds while the count is nonzero.
 */
#include "core/base/StopEvent.h"

#include "core/base/PollWait.h"

#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <system_error>
#include <unistd.h>

namespace orv {

StopEvent::StopEvent() : m_fd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
{
    if (m_fd < 0)
        throw std::system_error(errno, std::generic_category(), "eventfd");
}

StopEvent::~StopEvent() { ::close(m_fd); }

void StopEvent::signal() noexcept
{
    const std::uint64_t one = 1;
    // EAGAIN only when the counter is saturated, which still reads as raised.
    [[maybe_unused]] const auto n = ::write(m_fd, &one, sizeof one);
}

void StopEvent::clear() noexcept
{
    std::uint64_t value = 0;
    // One read returns and zeroes the whole count, so several signals clear at once; on zero it
    // fails harmlessly with EAGAIN.
    [[maybe_unused]] const auto n = ::read(m_fd, &value, sizeof value);
}

bool StopEvent::isSet() const noexcept { return wait(std::chrono::milliseconds(0)); }

bool StopEvent::wait(std::chrono::milliseconds timeout) const noexcept
{
    pollfd p{m_fd, POLLIN, 0};
    return pollFor(&p, 1, timeout) > 0;
}

} // namespace orv
