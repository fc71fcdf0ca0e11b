#include "core/scan/MotionEvents.h"

#include <gtest/gtest.h>

#include <vector>

using namespace std::chrono_literals;
using orv::scan::MotionEvent;
using orv::scan::MotionEvents;
using std::chrono::milliseconds;

namespace {

TEST(MotionEvents, FirstPictureAtOnceThenAtMostTwoASecondAndTheEndFiveSecondsAfterTheLastDetection)
{
    MotionEvents events;
    std::vector<milliseconds> stored;
    // Motion in every picture, 10 a second, from 1 s to 3 s; then quiet.
    for (milliseconds t = 0ms; t <= 9000ms; t += 100ms) {
        const bool motion = t >= 1000ms && t <= 3000ms;
        const auto out = events.picture(t, {}, motion, motion ? 8.0 : 0.0);
        if (out.store)
            stored.push_back(t);
        if (t == 1000ms) {
            EXPECT_EQ(out.step, MotionEvents::Step::Started);
        } else if (t == 1100ms) {
            EXPECT_EQ(out.step, MotionEvents::Step::Continued);
        }
        EXPECT_EQ(out.ended, t == 8000ms) << t.count();
        EXPECT_EQ(events.active(), t >= 1000ms && t < 8000ms) << t.count();
    }
    EXPECT_EQ(stored, (std::vector<milliseconds>{1000ms, 1500ms, 2000ms, 2500ms, 3000ms}));
    const auto& e = events.lastFinished();
    EXPECT_EQ(e.number, 1);
    EXPECT_EQ(e.start, 1000ms);
    EXPECT_EQ(e.end, 3000ms);
    EXPECT_TRUE(e.finished);
    EXPECT_DOUBLE_EQ(e.peakShare, 8.0);
}

TEST(MotionEvents, SparseDetectionsStoreEachAndANewEventStoresAtOnce)
{
    MotionEvents events;
    const struct { milliseconds at; bool detected; bool store; MotionEvents::Step step; } script[] = {
        {0ms, true, true, MotionEvents::Step::Started},
        {300ms, true, false, MotionEvents::Step::Continued}, // too close to the first
        {4900ms, true, true, MotionEvents::Step::Continued}, // 4.9 s: still the same event
        {9900ms, false, false, MotionEvents::Step::None},    // 5 s after: it ends
        {10000ms, true, true, MotionEvents::Step::Started},  // a new event, stored at once
    };
    for (const auto& s : script) {
        const auto out = events.picture(s.at, {}, s.detected, 6.0);
        EXPECT_EQ(out.store, s.store) << s.at.count();
        EXPECT_EQ(out.step, s.step) << s.at.count();
    }
    EXPECT_EQ(events.current()->number, 2);
    EXPECT_EQ(events.endsAt(), 15000ms);
    EXPECT_TRUE(events.finish());
    EXPECT_FALSE(events.finish());
    EXPECT_FALSE(events.tick(99999ms));
}

TEST(MotionEvents, ALongEventKeepsItsFirstAndLastPicturesAndCountsThemAll)
{
    // A day of motion must not keep every path: the first and the newest
    // ones stay (the alarm actions send the newest), in order.
    MotionEvent e;
    const int stored = 1000;
    for (int i = 0; i < stored; ++i)
        e.addPicture("p" + std::to_string(i));
    const std::size_t kept = MotionEvent::kKeptPictures;
    EXPECT_EQ(e.pictureCount, stored);
    ASSERT_EQ(e.pictures.size(), 2 * kept);
    for (std::size_t i = 0; i < kept; ++i) {
        EXPECT_EQ(e.pictures[i], "p" + std::to_string(i));
        EXPECT_EQ(e.pictures[kept + i], "p" + std::to_string(stored - static_cast<int>(kept) + static_cast<int>(i)));
    }
    EXPECT_EQ(e.pictures.back(), "p999");

    // A short event keeps all of them.
    MotionEvent brief;
    for (int i = 0; i < 3; ++i)
        brief.addPicture("q" + std::to_string(i));
    EXPECT_EQ(brief.pictures, (std::vector<std::string>{"q0", "q1", "q2"}));
    EXPECT_EQ(brief.pictureCount, 3);
}

} // namespace
