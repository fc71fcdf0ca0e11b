#pragma once

#include <chrono>
#include <functional>

namespace orv {

// A local date and time (time zone and daylight saving applied).
struct LocalDateTime {
    int year = 1970;
    int month = 1; // 1..12
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int weekday = 5; // 1 = Sunday .. 7 = Saturday (1 Jan 1970 was a Thursday)
    int millisecond = 0; // 0..999, of the same reading as the second
};

// The one source of time of the core: time-outs and pauses are counted on
// steady(), dates come from local(). Tests pass a clock of their own, so the
// same code runs faster or at a fixed moment.
class Clock {
public:
    // Blocks for a real duration; true when something (data, a stop request)
    // ended it early.
    using Block = std::function<bool(std::chrono::milliseconds)>;

    virtual ~Clock() = default;
    // Monotonic time from an arbitrary start.
    virtual std::chrono::milliseconds steady() const = 0;
    virtual LocalDateTime local() const = 0;
    // Lets d of this clock's time pass, blocking through block; returns what
    // block returned. The system clock blocks for d itself.
    virtual bool sleep(std::chrono::milliseconds d, const Block& block) { return block(d); }
};

// The machine's clocks: steady_clock and the local time zone.
class SystemClock : public Clock {
public:
    std::chrono::milliseconds steady() const override;
    LocalDateTime local() const override;
};

// The process's system clock (no state; safe from any thread).
Clock& systemClock();

} // namespace orv
