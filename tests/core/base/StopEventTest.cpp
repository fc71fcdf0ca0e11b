/*
 * Checks the stop event across threads: a signal from another thread makes its descriptor readable
 * to poll, and the raised state lasts through repeated signals and waits until one clear lowers
 * it.
 */
#include "core/base/StopEvent.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <poll.h>

namespace orv {
namespace {

using namespace std::chrono_literals;

TEST(StopEvent, WakesAPollOnItsDescriptorFromAnotherThreadAndStaysRaisedUntilCleared)
{
    StopEvent stop;
    EXPECT_FALSE(stop.isSet());
    // A zero wait on a lowered event returns false at once.
    EXPECT_FALSE(stop.wait(0ms));

    std::thread raiser([&] {
        std::this_thread::sleep_for(20ms);
        stop.signal();
    });
    pollfd p{stop.fd(), POLLIN, 0};
    const auto begin = std::chrono::steady_clock::now();
    // The ten-second limit turns a lost wake-up into a failure rather than a hang.
    ASSERT_EQ(::poll(&p, 1, 10000), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 5s) << "woken by the signal, not the time-out";
    raiser.join();

    stop.signal(); // twice still reads as raised, and one clear lowers it
    EXPECT_TRUE(stop.isSet());
    EXPECT_TRUE(stop.wait(10s));
    stop.clear();
    EXPECT_FALSE(stop.isSet());
}

} // namespace
} // namespace orv
