#pragma once

#include <chrono>
#include <poll.h>

namespace orv {

// poll() for a whole time-out: a signal that interrupts it does not cut the
// wait short. Returns poll()'s count of ready descriptors, 0 on time-out,
// -1 on a real error.
int pollFor(pollfd* fds, nfds_t count, std::chrono::milliseconds timeout) noexcept;

} // namespace orv
