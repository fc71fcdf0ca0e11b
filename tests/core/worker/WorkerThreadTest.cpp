/*
 * Tests WorkerThread, the base class whose execute() runs on its own thread once start() is
 * called. ScriptedWorker lets each test supply the body and opens the protected helpers to it:
 * logging, posting, waiting, waking and sleeping. Messages reach the MessageSink in the order they
 * were posted. A termination request ends every kind of wait and suppresses the end message. An
 * exception that escapes the body is logged and ends as a failure. The scheduling priority is also
 * checked.
 */
#include "core/worker/MessageQueue.h"
#include "core/worker/WorkerThread.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <stdexcept>

#include <poll.h>
#include <sched.h>

namespace orv {
namespace {

using namespace std::chrono_literals;

// A worker whose body the test chooses.
class ScriptedWorker : public WorkerThread {
public:
    using Body = std::function<void(ScriptedWorker&)>;
    // The kind defaults to Program, so the end message is WM_PROGRAM_END and the log's closing
    // line names "Program".
    ScriptedWorker(MessageSink* sink, std::string logPath, Body body, WorkerKind kind = WorkerKind::Program)
        : WorkerThread(sink, kind, std::move(logPath)), m_body(std::move(body))
    {
    }
    // The body runs on the worker's thread, so the thread is joined before m_body and flag are
    // destroyed.
    ~ScriptedWorker() override { terminateAndJoin(); }

    // Open the protected helpers to the bodies.
    void log(const std::string& l) { writeLogLine(l); }
    void open() { openActivityLog(); }
    void end(bool ok) { postEnd(ok); }
    // The step goes out as the message's first value and 0 as its second. The order of arrival is
    // what the tests check.
    void progress(std::intptr_t step) { post(WM_EMAIL_PROGRESS, step, 0); }
    bool waitForFlag() { return waitUntil([this] { return flag; }); }
    void raiseFlag() { changeAndWake([this] { flag = true; }); }
    bool sleep(std::chrono::milliseconds d) { return sleepFor(d); }

    bool flag = false;

protected:
    void execute() override { m_body(*this); }

private:
    Body m_body;
};

class WorkerThreadTest : public ::testing::Test {
protected:
    std::string logPath() const { return dir.file("Orv_EXE.LOG").string(); }
    test::TempDir dir;
    MessageQueue queue;
};

// The body must not run before start. A second start on a thread that has ended throws
// logic_error.
TEST_F(WorkerThreadTest, RunsOnlyWhenStartedAndPostsInOrder)
{
    std::atomic<bool> ran{false};
    ScriptedWorker w(&queue, logPath(), [&](ScriptedWorker& self) {
        ran = true;
        for (int step = 1; step <= 6; ++step)
            self.progress(step);
        self.end(true);
    });
    w.setIsTest(true);
    EXPECT_FALSE(w.started());
    EXPECT_FALSE(ran.load());
    w.start();
    for (int step = 1; step <= 6; ++step)
        EXPECT_EQ(queue.take(5s), (PostedMessage{WM_EMAIL_PROGRESS, step, 0}));
    EXPECT_EQ(queue.take(5s), (PostedMessage{WM_PROGRAM_END, 1, 1}));
    w.join();
    EXPECT_TRUE(w.ended());
    EXPECT_THROW(w.start(), std::logic_error);
}

// A null sink still lets the log be written. The inner scope destroys the worker before its file
// is read.
TEST_F(WorkerThreadTest, NoNotifyWindowStillLogs)
{
    {
        ScriptedWorker w(nullptr, logPath(), [](ScriptedWorker& self) {
            self.open();
            self.log("Processing");
            self.end(true);
        });
        w.setLogEnabled(true);
        w.start();
        w.join();
    }
    const std::string log = dir.read("Orv_EXE.LOG");
    EXPECT_NE(log.find("\r\nProcessing\r\n"), std::string::npos);
    EXPECT_NE(log.find("End of Thread \"Program\""), std::string::npos);
}

// Termination makes waitUntil and sleepFor return false and makes stopFd readable, so the poll
// returns 1. The end(false) that follows posts nothing. The 10 s bound shows that the one-hour
// sleep and the 60 s poll were cut short.
TEST_F(WorkerThreadTest, TerminationEndsEveryWaitAndSuppressesTheEndMessage)
{
    std::atomic<int> pollResult{-2};
    ScriptedWorker w(&queue, logPath(), [&](ScriptedWorker& self) {
        EXPECT_FALSE(self.waitForFlag());
        EXPECT_FALSE(self.sleep(1h));
        pollfd p{self.stopFd(), POLLIN, 0};
        pollResult = ::poll(&p, 1, 60000);
        self.end(false);
    });
    w.start();
    EXPECT_FALSE(queue.take(50ms)); // really waiting
    const auto t0 = std::chrono::steady_clock::now();
    w.requestTerminate();
    w.join();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 10s);
    EXPECT_EQ(pollResult.load(), 1);
    EXPECT_FALSE(queue.take(0ms));
}

// raiseFlag sets the flag and wakes the waiter, so waitUntil returns true because its condition
// now holds.
TEST_F(WorkerThreadTest, WakeEndsTheWaitWithItsCondition)
{
    std::atomic<bool> result{false};
    ScriptedWorker w(&queue, logPath(), [&](ScriptedWorker& self) {
        result = self.waitForFlag();
        self.end(true);
    });
    w.start();
    EXPECT_FALSE(queue.take(50ms));
    w.raiseFlag();
    EXPECT_TRUE(queue.take(10s));
    w.join();
    EXPECT_TRUE(result.load());
}

// The escaping exception still produces an end message, with 0 as its second value for failure,
// and the log gets "# Error: " followed by the exception's text.
TEST_F(WorkerThreadTest, AnEscapingErrorIsLoggedAndEndsInFailure)
{
    {
        ScriptedWorker w(&queue, logPath(), [](ScriptedWorker& self) {
            self.open();
            throw std::runtime_error("disk on fire");
        });
        w.setIsTest(true);
        w.setLogEnabled(true);
        w.start();
        EXPECT_EQ(queue.take(5s), (PostedMessage{WM_PROGRAM_END, 1, 0}));
    }
    EXPECT_NE(dir.read("Orv_EXE.LOG").find("\r\n# Error: disk on fire\r\n"), std::string::npos);
}

// sched_getscheduler(0) reads the policy of the calling thread, which is the worker here. Idle
// maps to SCHED_IDLE and Normal to SCHED_OTHER.
TEST_F(WorkerThreadTest, RunsInTheIdleClassUnlessToldOtherwise)
{
    for (ThreadPriority priority : {ThreadPriority::Idle, ThreadPriority::Normal}) {
        std::atomic<int> policy{-1};
        ScriptedWorker w(nullptr, logPath(), [&](ScriptedWorker&) { policy = sched_getscheduler(0); });
        w.setPriority(priority);
        w.start();
        w.join();
        EXPECT_EQ(policy.load(), priority == ThreadPriority::Idle ? SCHED_IDLE : SCHED_OTHER);
    }
}

} // namespace
} // namespace orv
