/*
 * Supplies a millisecond clock from steady_clock and hands each sleep to the caller's block, which
 * reports the result.
 */
#include "core/fax/SteadyFaxClock.h"

namespace orv {

std::uint32_t SteadyFaxClock::now() const
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    // Cut to 32 bits, the count wraps about every 49.7 days.
    return static_cast<std::uint32_t>(ms.count());
}

bool SteadyFaxClock::sleep(std::uint32_t ms, const Block& block)
{
    return block(std::chrono::milliseconds(ms));
}

} // namespace orv
