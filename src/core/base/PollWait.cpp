/*
 * Wraps poll() so that an EINTR retries with whatever is left of the original time-out; a negative
 * time-out counts as zero.
 */
#include "core/base/PollWait.h"

#include <algorithm>
#include <cerrno>
#include <climits>

namespace orv {

int pollFor(pollfd* fds, nfds_t count, std::chrono::milliseconds timeout) noexcept
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::max(timeout, std::chrono::milliseconds(0));
    for (;;) {
        // Rounded up so the wait never ends before the deadline, and clamped to 0..INT_MAX for
        // poll's int argument.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        const int ms = static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
        const int n = ::poll(fds, count, ms);
        if (n >= 0 || errno != EINTR)
            return n;
    }
}

} // namespace orv
