/*
 * Runs Python's http.server on a free loopback port through PeerProcess and checks that it starts,
 * listens, runs and stops.
 */
#include "PeerProcess.h"
#include <gtest/gtest.h>
using namespace orv::test;
TEST(PeerProcess, StartsWaitsAndStops)
{
    const int port = freeLoopbackPort();
    ASSERT_GT(port, 0);
    PeerProcess p({.argv = {testPython(), "-m", "http.server", "--bind", "127.0.0.1", std::to_string(port)}});
    ASSERT_TRUE(p.started());
    EXPECT_TRUE(p.waitForPort(port)) << p.output();
    EXPECT_TRUE(p.running());
    p.stop();
    EXPECT_FALSE(p.running());
}
