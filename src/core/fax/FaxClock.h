#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace orv {

// Time as the fax component sees it: the modem's time-outs and pauses are
// counted on this clock, so tests can run the same code faster.
class FaxClock {
public:
    // Blocks for a real duration; true when something (data from the modem,
    // an abort) ended it early.
    using Block = std::function<bool(std::chrono::milliseconds)>;

    virtual ~FaxClock() = default;
    // Milliseconds from an arbitrary start; wraps around at 2^32, so only
    // differences taken modulo 2^32 mean anything.
    virtual std::uint32_t now() const = 0;
    // Waits up to ms milliseconds of this clock through block; returns what
    // block returned.
    virtual bool sleep(std::uint32_t ms, const Block& block) = 0;
};

// Milliseconds elapsed since start, across the wrap-around.
inline std::uint32_t elapsedSince(const FaxClock& clock, std::uint32_t start)
{
    return clock.now() - start;
}

} // namespace orv
