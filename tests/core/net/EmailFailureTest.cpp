// How a test e-mail fails: refused addresses, a server that never answers,
// nothing listening, and a stop while the picture is on its way.

#include "EmailSupport.h"

#include "ManualClock.h"

#include <atomic>
#include <thread>

#include <unistd.h>

namespace orv::test {
namespace {

// Fixture with no members of its own; each test starts its peer through startPeer and runs the
// e-mail worker through run, both inherited from EmailTest.
class EmailFailure : public EmailTest {};

TEST_F(EmailFailure, ARefusedAddressFailsTheTestAndIsNamed)
{
    struct Case {
        const char* name;
        SmtpPeerOptions peer;
        const char* to;
        const char* named;
        const char* code;
    };
    // The refused recipient gets 550 and the refused sender 553, so the log check below can find
    // the server's own code ahead of the named address.
    const Case cases[] = {
        {"one recipient of two", {.refuse = {"bad@dest.test"}}, "good@dest.test;bad@dest.test",
         "The server refused bad@dest.test: 550", "550"},
        {"the only recipient", {.refuse = {"bad@dest.test"}}, "bad@dest.test", "The server refused bad@dest.test: 550",
         "550"},
        {"the sender", {.refuseSender = {"cam@home.test"}}, "good@dest.test",
         "The server refused the sender cam@home.test: 553", "553"},
    };
    // The peer is restarted for each case, so the options of one case never reach the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(startPeer(c.peer));
        client.to = c.to;
        const EmailRun r = run();
        ASSERT_TRUE(r.end);
        // Every failure in this file ends with an end message whose lParam is 0.
        EXPECT_EQ(r.end->lParam, 0);
        EXPECT_EQ(r.failure.kind, NetErrorKind::ServerRefused);
        // A prefix check: the reason must begin with the named refusal, but may carry more text
        // after it.
        EXPECT_EQ(r.failure.reason().rfind(c.named, 0), 0u) << r.failure.reason();
        // The request's state, then the server's code before the reason.
        EXPECT_TRUE(r.logInOrder({"# - State: Sending mail...", "# Error: " + std::string(c.code) + " " + c.named,
                                  "# Fail to send message"}));
        // The progress steps must match exactly and in order, so a refused sender and a refused
        // recipient report the same sequence.
        EXPECT_EQ(r.steps(), (std::vector<std::intptr_t>{1, 2, 4, 3}));
        EXPECT_FALSE(r.logHas("# End with success"));
        // Stopping the peer and clearing its mail folder keeps a message from one case from being
        // counted in the next.
        peer.reset();
        std::filesystem::remove_all(dir.path() / "mail");
    }
}

TEST_F(EmailFailure, AServerThatNeverAnswersFailsAtTheConnectionLimit)
{
    // The silent peer accepts the connection but never sends its greeting, so only the connection
    // limit can end the wait.
    ASSERT_TRUE(startPeer({.silent = true}));
    ManualClock clock; // the 60 s pass without being waited for
    const EmailRun r = run({}, &clock);
    ASSERT_TRUE(r.end);
    EXPECT_EQ(r.end->lParam, 0);
    EXPECT_EQ(r.failure.kind, NetErrorKind::TimedOut);
    // The time-out must be logged between the connection request and the connection failure, and
    // the connection must never be reported as OK.
    EXPECT_TRUE(r.logInOrder({"# Request connection to 127.0.0.1", "# Timeout 1mn !", "# Fail to connect !"}));
    EXPECT_FALSE(r.logHas("# Connection OK..."));
    EXPECT_EQ(r.steps(), (std::vector<std::intptr_t>{1, 2, 3}));
    // The manual clock must have moved at least kConnectLimit past the reading shown, which proves
    // the run waited out the whole limit on the clock instead of failing early.
    EXPECT_GE(clock.steady(), std::chrono::milliseconds(1000000) + TSMTPThread::kConnectLimit);
}

TEST_F(EmailFailure, NothingListeningIsAConnectionRefused)
{
    // A free loopback port has nothing listening on it, so the connect attempt is refused at once
    // instead of timing out.
    client.port = std::to_string(freeLoopbackPort());
    const EmailRun r = run();
    ASSERT_TRUE(r.end);
    EXPECT_EQ(r.end->lParam, 0);
    EXPECT_EQ(r.failure.kind, NetErrorKind::ConnectionRefused) << r.failure.reason();
    EXPECT_TRUE(r.logInOrder({"# - State: Connection...", "# Error: ", "# Fail to connect !"}));
    EXPECT_FALSE(r.logHas("# Session connected"));
}

TEST_F(EmailFailure, AServerSilentAfterTheConnectionIsWaitedForNoLongerThanTheConnection)
{
    struct Case {
        const char* name;
        SmtpPeerOptions peer;
        const char* silentFrom; // what the server prints when it goes silent
        const char* state;
        const char* failLine;
        std::vector<std::intptr_t> steps;
    };
    const Case cases[] = {
        {"no answer to MAIL FROM", {.silentAt = "MAIL"}, "SILENT", "Sending mail...", "# Fail to send message",
         {1, 2, 4, 3}},
        {"no answer to the message", {.stallData = true}, "STALLING", "Sending mail...", "# Fail to send message",
         {1, 2, 4, 3}},
        {"no answer to QUIT", {.silentAt = "QUIT"}, "SILENT", "Disconnection...", "# Fail to disconnect !",
         {1, 2, 4, 5, 6, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(startPeer(c.peer));
        // The conversation runs in real time up to the silence, which then
        // passes on the clock alone.
        FastForwardClock clock;
        // The value stays -1 if the peer never printed its marker within the watch's 30 s, and the
        // check after join reports that case with the peer's output.
        std::atomic<long long> silentSince{-1};
        // The watch thread waits in real time for the peer to say it has gone silent, notes the
        // clock's reading at that moment, then fast-forwards the clock so that the 60 s pass
        // without any real waiting.
        std::thread watch([&] {
            if (peer->process().waitForOutput(c.silentFrom, std::chrono::seconds(30))) {
                silentSince = clock.steady().count();
                clock.fastForward();
            }
        });
        const EmailRun r = run({}, &clock);
        // Joining the watch before silentSince is read makes sure its write has finished.
        watch.join();
        ASSERT_NE(silentSince, -1) << peer->process().output();
        ASSERT_TRUE(r.end);
        EXPECT_EQ(r.end->lParam, 0);
        EXPECT_EQ(r.failure.kind, NetErrorKind::TimedOut) << r.failure.reason();
        EXPECT_TRUE(r.logInOrder({"# - State: " + std::string(c.state), "# Error: The server went silent for 60 s.",
                                  c.failLine}));
        // The QUIT case fails only after the mail was sent, so its step sequence is longer than
        // that of the two cases that fail during sending.
        EXPECT_EQ(r.steps(), c.steps);
        // The connection's minute (and the few looks at the clock beyond
        // it), not libcurl's two minutes for a reply nor five.
        EXPECT_LE(clock.steady() - std::chrono::milliseconds(silentSince.load()),
                  TSMTPThread::kConnectLimit + 3 * FastForwardClock::kPerLook);
        // Reset and cleanup between cases, as in the refused-address test.
        peer.reset();
        std::filesystem::remove_all(dir.path() / "mail");
    }
}

TEST_F(EmailFailure, AServerThatClosesDuringTheMessageIsSaidPlainly)
{
    ASSERT_TRUE(startPeer({.closeData = true}));
    const EmailRun r = run();
    ASSERT_TRUE(r.end);
    EXPECT_EQ(r.end->lParam, 0);
    EXPECT_EQ(r.failure.kind, NetErrorKind::ConnectionLost);
    // The reason is compared in full, with no detail from the library added to it.
    EXPECT_EQ(r.failure.reason(), "The server closed the connection while the message was sent.");
    EXPECT_TRUE(r.logInOrder({"> DATA", "# - State: Sending mail...",
                              "# Error: The server closed the connection while the message was sent.",
                              "# Fail to send message"}));
}

TEST_F(EmailFailure, APictureThatCannotBeReadIsNamedWithTheSystemsReason)
{
    ASSERT_TRUE(startPeer());
    // A regular file whose reading fails: the kernel has nothing at the
    // start of our own memory.
    const std::string picture = "/proc/self/mem";
    // A failure while reading the file must still end the run through the normal failure path,
    // with an end message.
    const EmailRun r = run({picture});
    ASSERT_TRUE(r.end);
    EXPECT_EQ(r.end->lParam, 0);
    EXPECT_EQ(r.failure.kind, NetErrorKind::LocalFile);
    // The reason ends with the system's error text followed by a period.
    EXPECT_EQ(r.failure.reason(), "The picture could not be read: " + picture + ": Input/output error.");
    EXPECT_TRUE(r.logInOrder({"# - State: Sending mail...", "# Error: The picture could not be read: " + picture,
                              "# Fail to send message"}));
    // The failed read must keep any message from reaching the server.
    EXPECT_EQ(peer->messageCount(), 0);
}

TEST_F(EmailFailure, APictureWeMayNotReadIsRefusedBeforeTheMail)
{
    // Root ignores the file's permissions, so the refusal could not happen and the test is
    // skipped.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every file: run as another user to see the refusal";
    ASSERT_TRUE(startPeer());
    dir.write("ORV0001.jpg", "picture");
    const std::string picture = dir.file("ORV0001.jpg").string();
    // With every permission removed, opening the file fails for any user except root.
    std::filesystem::permissions(picture, std::filesystem::perms::none);
    const EmailRun r = run({picture});
    ASSERT_TRUE(r.end);
    EXPECT_EQ(r.end->lParam, 0);
    EXPECT_EQ(r.failure.reason(), "The picture could not be read: " + picture + ": Permission denied.");
    EXPECT_TRUE(r.logInOrder({"# - State: Sending mail...", "# Error: The picture could not be read: ",
                              "# Fail to send message"}));
    // The unreadable picture is found before MAIL FROM is sent, so the server never sees a mail
    // transaction.
    EXPECT_FALSE(r.logHas("> MAIL FROM"));
}

TEST_F(EmailFailure, AnAddressSmtpCannotCarryIsRefusedByName)
{
    struct Case {
        const char* name;
        std::string from;
        std::string to;
        std::string named;
    };
    // In the sender case the CR and LF of the typed address each appear as a blank in the quoted
    // address of the reason.
    const Case cases[] = {
        {"parameters after a recipient", "cam@home.test", "good@dest.test; x@y.test> NOTIFY=NEVER",
         "The address \"x@y.test> NOTIFY=NEVER\""},
        {"a blank in a recipient", "cam@home.test", "bad address@dest.test", "The address \"bad address@dest.test\""},
        {"a line break in the sender", "cam@home.test\r\nRSET", "good@dest.test",
         "The sender address \"cam@home.test  RSET\""},
    };
    // One peer serves all three cases, so the message count checked after the loop covers all of
    // them.
    ASSERT_TRUE(startPeer());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        client.from = c.from;
        client.to = c.to;
        const EmailRun r = run();
        ASSERT_TRUE(r.end);
        EXPECT_EQ(r.end->lParam, 0);
        EXPECT_EQ(r.failure.kind, NetErrorKind::BadSettings) << r.failure.reason();
        // The reason must start with the quoted address followed by "is not one SMTP can carry";
        // any further text is not checked.
        EXPECT_EQ(r.failure.reason().rfind(c.named + " is not one SMTP can carry", 0), 0u) << r.failure.reason();
        EXPECT_TRUE(r.logInOrder({"# - State: Sending mail...", "# Error: " + c.named, "# Fail to send message"}));
        EXPECT_FALSE(r.logHas("> MAIL FROM"));
    }
    EXPECT_EQ(peer->messageCount(), 0);
}

TEST_F(EmailFailure, AStopDuringTheTransferEndsItAtOnce)
{
    ASSERT_TRUE(startPeer({.stallData = true}));
    // Large enough to fill the socket buffers of the stalled server.
    dir.write("ORV0001.jpg", std::string(16 * 1024 * 1024, 'p'));
    // The run is told to stop once the log shows the server's 354 reply, that is while the message
    // data is being sent to the stalled peer.
    stopAfter = "# Return: 354";
    const EmailRun r = run({dir.file("ORV0001.jpg").string()});
    // The delay between the stop request and the worker's end must have been measured at all.
    ASSERT_TRUE(r.stopDelay);
    // Far below any time-out of the worker (the idle limit is minutes).
    EXPECT_LT(*r.stopDelay, std::chrono::seconds(5));
    // A stopped run sends no end message, yet its failure is still recorded as Aborted.
    EXPECT_FALSE(r.end) << "no end message once termination was asked for";
    EXPECT_EQ(r.failure.kind, NetErrorKind::Aborted);
    EXPECT_TRUE(r.logInOrder({"> DATA", "# Return: 354", "# Session closed", "# Fail to send message"}));
    EXPECT_FALSE(r.logHas("# End with success"));
    EXPECT_EQ(peer->messageCount(), 0);
}

} // namespace
} // namespace orv::test
