/*
 * Tests WorkerSlot, which holds at most one worker of a type. start builds the worker through a
 * factory, runs a configuration callback on it and starts it, then reports Started, Taken or
 * Failed. GateWorker blocks until the test releases it, so the slot stays busy for exactly as long
 * as a test needs. finish waits for the thread and frees the worker on the calling thread.
 * terminateAndFinish stops a waiting worker without its end message. The kind table is checked for
 * its error texts, end messages and success rule.
 */
#include "core/worker/MessageQueue.h"
#include "core/worker/WorkerKind.h"
#include "core/worker/WorkerSlot.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace orv {
namespace {

using namespace std::chrono_literals;

// Waits for a release from the test, then ends; records where it was freed.
class GateWorker : public WorkerThread {
public:
    // freedOn may be null. When it is set, the destructor stores the id of the thread that freed
    // the worker.
    GateWorker(MessageSink* sink, std::string logPath, std::thread::id* freedOn)
        : WorkerThread(sink, WorkerKind::Sound, std::move(logPath)), m_freedOn(freedOn)
    {
    }
    // The thread is stopped and joined before m_open goes away, because the waiting body still
    // reads it.
    ~GateWorker() override
    {
        terminateAndJoin();
        if (m_freedOn)
            *m_freedOn = std::this_thread::get_id();
    }
    // The flag is changed through changeAndWake so that the waitUntil in execute wakes and sees
    // the new value.
    void release() { changeAndWake([this] { m_open = true; }); }

protected:
    // The end message is posted only after the release. Until then the slot reports busy, and a
    // terminate ends the wait instead.
    void execute() override
    {
        openActivityLog();
        waitUntil([this] { return m_open; });
        postEnd(true);
    }

private:
    std::thread::id* m_freedOn;
    bool m_open = false;
};

class WorkerSlotTest : public ::testing::Test {
protected:
    std::string logPath() const { return dir.file("Orv_SOUND.LOG").string(); }
    // configured counts calls of the configuration step. A start that finds the slot taken must
    // not reach it.
    WorkerSlot<GateWorker>::StartResult startOne(std::thread::id* freedOn = nullptr)
    {
        return slot.start([&] { return std::make_unique<GateWorker>(&queue, logPath(), freedOn); },
                          [&](GateWorker& w) {
                              ++configured;
                              w.setIsTest(true);
                              w.setLogEnabled(true);
                          });
    }

    test::TempDir dir;
    MessageQueue queue;
    WorkerSlot<GateWorker> slot;
    int configured = 0;
};

// While the first worker waits, a second start and a direct create both leave it in place. The
// worker shares the slot's lock.
TEST_F(WorkerSlotTest, SecondStartFindsTheSlotTaken)
{
    using R = WorkerSlot<GateWorker>::StartResult;
    EXPECT_EQ(startOne(), R::Started);
    GateWorker* first = slot.worker();
    EXPECT_EQ(first->lock(), &slot.lock());
    EXPECT_EQ(startOne(), R::Taken);
    EXPECT_EQ(slot.create(&queue, logPath(), nullptr), nullptr);
    EXPECT_EQ(slot.worker(), first);
    EXPECT_EQ(configured, 1);

    slot.worker()->release();
    // postEnd(true) on a Sound worker in test mode arrives as WM_SOUND_END with 1 and 1.
    EXPECT_EQ(queue.take(10s), (PostedMessage{WM_SOUND_END, 1, 1}));
    slot.finish();
    EXPECT_FALSE(slot.busy());
    EXPECT_EQ(startOne(), R::Started);
    slot.worker()->release();
    EXPECT_TRUE(queue.take(10s));
}

TEST_F(WorkerSlotTest, FinishWaitsForTheThreadAndFreesOnTheCallersThread)
{
    std::thread::id freedOn;
    ASSERT_EQ(startOne(&freedOn), WorkerSlot<GateWorker>::StartResult::Started);
    slot.worker()->release();
    ASSERT_TRUE(queue.take(10s));
    slot.finish();
    EXPECT_EQ(freedOn, std::this_thread::get_id());
    // The closing lines came with the free.
    EXPECT_NE(dir.read("Orv_SOUND.LOG").find("End of Thread \"Sound Alarm\""), std::string::npos);
}

// The configuration throws after logging has been turned on. The slot must still end empty, and
// the earlier run's file must stay byte for byte, with no title or closing block added.
TEST_F(WorkerSlotTest, FailedConfigurationEmptiesTheSlotAndKeepsTheLog)
{
    dir.write("Orv_SOUND.LOG", "earlier run\r\n");
    const auto r = slot.start([&] { return std::make_unique<GateWorker>(&queue, logPath(), nullptr); },
                              [](GateWorker& w) {
                                  w.setLogEnabled(true);
                                  throw std::runtime_error("no");
                              });
    EXPECT_EQ(r, WorkerSlot<GateWorker>::StartResult::Failed);
    EXPECT_FALSE(slot.busy());
    EXPECT_EQ(dir.read("Orv_SOUND.LOG"), "earlier run\r\n");
    EXPECT_EQ(createThreadErrorText(WorkerKind::Sound), "Error create thread\r\"Sound Alarm\" !");
}

// The worker is never released, so only the termination can end its wait. The empty queue shows
// its postEnd never ran.
TEST_F(WorkerSlotTest, TerminateAndFinishEndsAWaitingWorkerWithoutItsEndMessage)
{
    ASSERT_EQ(startOne(), WorkerSlot<GateWorker>::StartResult::Started);
    slot.terminateAndFinish();
    EXPECT_FALSE(slot.busy());
    EXPECT_FALSE(queue.take(0ms));
}

TEST(WorkerKindTable, ErrorTextsAndEndMessages)
{
    // The error texts separate the two parts with a lone CR.
    const std::tuple<WorkerKind, const char*, std::uint32_t> rows[] = {
        {WorkerKind::Sound, "Error create thread\r\"Sound Alarm\" !", WM_SOUND_END},
        {WorkerKind::Program, "Error create thread\r\"Execute program\" !", WM_PROGRAM_END},
        {WorkerKind::Email, "Error create thread\r\"Send an E-mail\" !", WM_EMAIL_END},
        {WorkerKind::Ftp, "Error create thread\r\"Transfer by FTP\" !", WM_FTP_END},
        {WorkerKind::Fax, "Error create thread\r\"Send by FAX\" !", WM_FAX_END},
    };
    for (const auto& [kind, text, message] : rows) {
        EXPECT_EQ(createThreadErrorText(kind), text);
        EXPECT_EQ(workerKindInfo(kind).endMessage, message);
    }
}

// One queue may carry several workers' messages (orvctl, the scanner): only
// the kind's own end with lParam 1 is its success.
TEST(WorkerKindTable, SuccessIsTheKindsOwnEndWithLParamOne)
{
    // A progress message, another kind's end, a stop message, or an lParam other than 1 all count
    // as not a success.
    const std::tuple<WorkerKind, std::uint32_t, std::intptr_t, bool> rows[] = {
        {WorkerKind::Program, WM_PROGRAM_END, 1, true},
        {WorkerKind::Program, WM_PROGRAM_END, 0, false},
        {WorkerKind::Program, WM_SOUND_END, 1, false},
        {WorkerKind::Sound, WM_SOUND_END, 1, true},
        {WorkerKind::Sound, WM_STOP_ALARM, 0, false},
        {WorkerKind::Email, WM_EMAIL_PROGRESS, 1, false},
        {WorkerKind::Fax, WM_FAX_END, 2, false},
    };
    for (const auto& [kind, message, lParam, success] : rows)
        EXPECT_EQ(isSuccessfulEnd(kind, message, lParam), success) << std::hex << message << " " << lParam;
}

} // namespace
} // namespace orv
