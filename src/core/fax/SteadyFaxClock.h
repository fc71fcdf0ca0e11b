#pragma once

#include "core/fax/FaxClock.h"

namespace orv {

// The production clock: steady_clock, one millisecond per millisecond.
class SteadyFaxClock : public FaxClock {
public:
    std::uint32_t now() const override;
    bool sleep(std::uint32_t ms, const Block& block) override;
};

} // namespace orv
