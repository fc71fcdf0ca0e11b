// Aborting a fax from another thread, as the dialog's stop does while the
// fax job's thread is inside the component. Also built under ThreadSanitizer.
#include "FaxTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <future>

// The ThreadSanitizer build names its suite apart, so both show in ctest.
#ifndef ORV_FAX_ABORT_SUITE
#define ORV_FAX_ABORT_SUITE FaxAbort
#endif
#define FAX_ABORT_TEST_IN(suite, name) TEST(suite, name)
#define FAX_ABORT_TEST(name) FAX_ABORT_TEST_IN(ORV_FAX_ABORT_SUITE, name)

namespace orv::test {
namespace {

using namespace std::chrono_literals;

// The job's side: runs the component on its own thread, with the fax
// job's error answer (log, then abort).
class FaxJobThread {
public:
    FaxJobThread(TFax& fax, FaxEvents& events) : m_fax(fax) { events.attach(fax, true); }
    ~FaxJobThread()
    {
        if (m_thread.joinable())
            m_thread.join();
    }

    void run(std::function<bool(TFax&)> body)
    {
        std::packaged_task<bool()> task([this, body = std::move(body)] {
            m_id = std::this_thread::get_id();
            return body(m_fax);
        });
        m_result = task.get_future();
        m_thread = std::thread(std::move(task));
    }
    // Joins; false when the job did not end within the limit.
    bool finish(std::chrono::milliseconds limit)
    {
        const bool inTime = m_result.wait_for(limit) == std::future_status::ready;
        m_thread.join();
        return inTime;
    }
    bool result() { return m_result.get(); }
    std::thread::id id() const { return m_id; }

private:
    TFax& m_fax;
    std::thread m_thread;
    std::thread::id m_id;
    std::future<bool> m_result;
};

void expectEventsOnlyOn(const FaxEvents& events, std::thread::id id)
{
    std::lock_guard lock(events.mutex);
    ASSERT_FALSE(events.threads.empty());
    for (const auto& t : events.threads)
        ASSERT_EQ(t, id) << "an event ran on the aborting thread";
}

FAX_ABORT_TEST(FromAnotherThreadDuringThePage)
{
    ModemSimulator modem;
    FaxEvents events;
    auto fax = makeFax(modem, 5);
    fax->setScaleAuto(false);
    fax->setScaleFactorX(1);
    fax->setScaleFactorY(1);
    const MonoBitmap page = noisePage(1728, 800, 21, 30);
    FaxJobThread job(*fax, events);
    job.run([&](TFax& f) { return f.beginSend() && f.sendPage(page, {0, 0, 1728, 800}, false); });

    ASSERT_TRUE(modem.waitFor([](const ModemSimulator& m) { return m.openPage().size() > 3000; }, 60s));
    fax->abort();
    const TFaxStatus right = fax->status();
    EXPECT_TRUE(right == fsAborted || right == fsDeviceClose) << right;
    ASSERT_TRUE(job.finish(10s)) << "the page went on after the abort";

    EXPECT_FALSE(job.result());
    EXPECT_FALSE(fax->portOpen());
    EXPECT_EQ(fax->status(), fsDeviceClose);
    EXPECT_TRUE(events.errorList().empty());
    const auto statuses = events.statusList();
    ASSERT_GE(statuses.size(), 2u);
    EXPECT_EQ(statuses[statuses.size() - 2], fsAborted);
    EXPECT_EQ(statuses.back(), fsDeviceClose);
    // The page never ended: no return-to-control, no DLE ETX.
    EXPECT_TRUE(modem.pages().empty());
    expectEventsOnlyOn(events, job.id());
}

FAX_ABORT_TEST(EndsALongWaitAtOnce)
{
    ModemScript script;
    script.dialAnswer = {}; // the line never answers: a 45-second wait
    ModemSimulator modem(script);
    FaxEvents events;
    auto fax = makeFax(modem, 1);
    FaxJobThread job(*fax, events);
    job.run([](TFax& f) { return f.beginSend(); });

    ASSERT_TRUE(modem.waitForCommand("ATDT", 30s));
    std::this_thread::sleep_for(100ms);
    const auto abortedAt = std::chrono::steady_clock::now();
    fax->abort();
    ASSERT_TRUE(job.finish(5s));
    EXPECT_LT(std::chrono::steady_clock::now() - abortedAt, 3s);

    EXPECT_FALSE(job.result());
    EXPECT_TRUE(events.errorList().empty()) << "an abort is not an error";
    EXPECT_FALSE(fax->portOpen());
    EXPECT_EQ(modem.commands().back(), "ATZ");
    expectEventsOnlyOn(events, job.id());
}

FAX_ABORT_TEST(BetweenOperationsIsCarriedOutByTheJobsNextCall)
{
    ModemSimulator modem;
    FaxEvents events;
    auto fax = makeFax(modem, 10);
    FaxJobThread call(*fax, events);
    call.run([](TFax& f) { return f.beginSend(); });
    ASSERT_TRUE(call.finish(30s));
    ASSERT_TRUE(call.result());
    const std::size_t before = events.statusList().size();

    // Nothing runs in the component now; the job's thread owns the call.
    fax->abort();
    EXPECT_EQ(fax->status(), fsAborted);
    EXPECT_EQ(events.statusList().size(), before) << "no event on the aborting thread";

    FaxJobThread end(*fax, events);
    end.run([](TFax& f) {
        f.endCall();
        return true;
    });
    ASSERT_TRUE(end.finish(10s));
    EXPECT_FALSE(fax->portOpen());
    EXPECT_EQ(modem.commands().back(), "ATZ");
    const auto statuses = events.statusList();
    EXPECT_EQ(std::vector<TFaxStatus>(statuses.begin() + static_cast<long>(before), statuses.end()),
              (std::vector<TFaxStatus>{fsAborted, fsDeviceClose}));
}

FAX_ABORT_TEST(FromAProgressHandlerStopsAfterTheCurrentRow)
{
    ModemSimulator modem;
    FaxEvents events;
    auto fax = makeFax(modem, 10);
    events.attach(*fax, true);
    fax->setScaleAuto(false);
    fax->setScaleFactorX(1);
    fax->setScaleFactorY(2);
    const MonoBitmap page = noisePage(1728, 40, 9, 20);
    ASSERT_TRUE(fax->beginSend());
    int rowsDone = 0;
    auto record = fax->onProgress;
    fax->onProgress = [&](TFax& f, int p) {
        record(f, p);
        if (p > 0 && ++rowsDone == 10) {
            // Let the simulator take in every line written so far: the
            // reset command's purge drops what is still queued.
            std::this_thread::sleep_for(100ms);
            f.abort();
        }
    };
    EXPECT_FALSE(fax->sendPage(page, {0, 0, 1728, 40}, false));
    EXPECT_EQ(fax->status(), fsDeviceClose);
    EXPECT_TRUE(events.errorList().empty());

    // What reached the modem: the lines of ten rows, then the reset command
    // that went out in the middle of the data. No return-to-control.
    std::string data = modem.openPage();
    ASSERT_GT(data.size(), 4u);
    ASSERT_EQ(data.substr(data.size() - 4), "ATZ\r");
    data.resize(data.size() - 4);
    EXPECT_EQ(data.find(std::string("\x00\x08\x80\x00\x08\x80", 6)), std::string::npos);
    std::string why;
    const auto decoded = decodeWithG3topbm(data + std::string("\x00\x08\x80\x00\x08\x80\x00\x08\x80", 9), 1728, &why);
    ASSERT_TRUE(decoded) << why;
    EXPECT_EQ(firstDifference(expectedFaxPage(page, {0, 0, 1728, 10}, 1, 2), *decoded), "");
}

} // namespace
} // namespace orv::test
