// How a test e-mail fails: refused addresses, a server that never answers,
// nothing listening, and a stop while the picture is on its way.

#include "EmailSupport.h"

#include "ManualClock.h"

namespace orv::test {
namespace {

class EmailFailure : public EmailTest {};

TEST_F(EmailFailure, ARefusedAddressFailsTheTestAndIsNamed)
{
    struct Case {
        const char* name;
        SmtpPeerOptions peer;
        const char* to;
        const char* named;
    };
    const Case cases[] = {
        {"one recipient of two", {.refuse = {"bad@dest.test"}}, "good@dest.test;bad@dest.test",
         "The server refused bad@dest.test: 550"},
        {"the only recipient", {.refuse = {"bad@dest.test"}}, "bad@dest.test", "The server refused bad@dest.test: 550"},
        {"the sender", {.refuseSender = {"cam@home.test"}}, "good@dest.test",
         "The server refused the sender cam@home.test: 553"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(startPeer(c.peer));
        client.to = c.to;
        const EmailRun r = run();
        ASSERT_TRUE(r.end);
        EXPECT_EQ(r.end->lParam, 0);
        EXPECT_EQ(r.failure.kind, NetErrorKind::ServerRefused);
        EXPECT_EQ(r.failure.reason().rfind(c.named, 0), 0u) << r.failure.reason();
        EXPECT_TRUE(r.logInOrder({"# Error: " + std::string(c.named), "# Fail to send message"}));
        EXPECT_EQ(r.steps(), (std::vector<std::intptr_t>{1, 2, 4, 3}));
        EXPECT_FALSE(r.logHas("# End with success"));
        peer.reset();
        std::filesystem::remove_all(dir.path() / "mail");
    }
}

TEST_F(EmailFailure, AServerThatNeverAnswersFailsAtTheConnectionLimit)
{
    ASSERT_TRUE(startPeer({.silent = true}));
    ManualClock clock; // the 60 s pass without being waited for
    const EmailRun r = run({}, &clock);
    ASSERT_TRUE(r.end);
    EXPECT_EQ(r.end->lParam, 0);
    EXPECT_EQ(r.failure.kind, NetErrorKind::TimedOut);
    EXPECT_TRUE(r.logInOrder({"# Request connection to 127.0.0.1", "# Timeout 1mn !", "# Fail to connect !"}));
    EXPECT_FALSE(r.logHas("# Connection OK..."));
    EXPECT_EQ(r.steps(), (std::vector<std::intptr_t>{1, 2, 3}));
    EXPECT_GE(clock.steady(), std::chrono::milliseconds(1000000) + TSMTPThread::kConnectLimit);
}

TEST_F(EmailFailure, NothingListeningIsAConnectionRefused)
{
    client.port = std::to_string(freeLoopbackPort());
    const EmailRun r = run();
    ASSERT_TRUE(r.end);
    EXPECT_EQ(r.end->lParam, 0);
    EXPECT_EQ(r.failure.kind, NetErrorKind::ConnectionRefused) << r.failure.reason();
    EXPECT_TRUE(r.logInOrder({"# Error: ", "# Fail to connect !"}));
    EXPECT_FALSE(r.logHas("# Session connected"));
}

TEST_F(EmailFailure, AStopDuringTheTransferEndsItAtOnce)
{
    ASSERT_TRUE(startPeer({.stallData = true}));
    // Large enough to fill the socket buffers of the stalled server.
    dir.write("ORV0001.jpg", std::string(16 * 1024 * 1024, 'p'));
    stopAfter = "# Return: 354";
    const EmailRun r = run({dir.file("ORV0001.jpg").string()});
    ASSERT_TRUE(r.stopDelay);
    // Far below any time-out of the worker (the idle limit is minutes).
    EXPECT_LT(*r.stopDelay, std::chrono::seconds(5));
    EXPECT_FALSE(r.end) << "no end message once termination was asked for";
    EXPECT_EQ(r.failure.kind, NetErrorKind::Aborted);
    EXPECT_TRUE(r.logInOrder({"> DATA", "# Return: 354", "# Session closed", "# Fail to send message"}));
    EXPECT_FALSE(r.logHas("# End with success"));
    EXPECT_EQ(peer->messageCount(), 0);
}

} // namespace
} // namespace orv::test
