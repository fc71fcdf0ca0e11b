#pragma once

#include "core/base/Clock.h"
#include "core/schedule/LocalMoment.h"

#include <atomic>
#include <chrono>

namespace orv::test {

// A clock that stands still until the test moves it. A sleep lets its time
// pass at once (after a zero-length look at what would wake it), so code
// with long pauses and time-outs runs in no real time.
class ManualClock : public Clock {
public:
    explicit ManualClock(LocalDateTime local = {2024, 1, 1, 12, 0, 0, 2}) : m_local(local) {}

    std::chrono::milliseconds steady() const override { return std::chrono::milliseconds(m_steady.load()); }
    LocalDateTime local() const override { return m_local; }
    bool sleep(std::chrono::milliseconds d, const Block& block) override
    {
        const bool woken = block(std::chrono::milliseconds(0));
        if (!woken)
            advance(d);
        return woken;
    }

    void advance(std::chrono::milliseconds d) { m_steady += d.count(); }
    void setLocal(const LocalDateTime& t) { m_local = t; }

private:
    std::atomic<long long> m_steady{1000000};
    LocalDateTime m_local;
};

// The schedule's present moment read from a variable the test changes.
class MomentClock : public Clock {
public:
    explicit MomentClock(const LocalMoment& now) : m_now(now) {}
    std::chrono::milliseconds steady() const override { return std::chrono::milliseconds(0); }
    LocalDateTime local() const override { return m_now.dateTime(); }

private:
    const LocalMoment& m_now;
};

} // namespace orv::test
