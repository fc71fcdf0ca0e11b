// Aborting a fax from another thread, as the dialog's stop does while the
// fax job's thread is inside the component. Also built under ThreadSanitizer.
#include "FaxTestSupport.h"

#include "core/fax/SerialPort.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// How long an abort may take from the request to the end of the job's call
// when the modem answers at once, or holds the data back.
constexpr auto kAbortLimit = 1s;

// Return-to-control, for decoding a page that an abort ended early.
const std::string kRtc("\x00\x08\x80\x00\x08\x80\x00\x08\x80", 9);

// The commands the modem received after the last +FDT.
std::vector<std::string> commandsAfterPageStart(const ModemSimulator& modem)
{
    const auto cmds = modem.commands();
    const auto fdt = std::find(cmds.rbegin(), cmds.rend(), "AT+FDT");
    return {fdt.base(), cmds.end()};
}

// The data of a page that an abort ended: whole lines that decode as the
// first rows of the page.
void expectWholeLinesOf(const std::string& data, const FaxCanvas& page, int scaleY)
{
    std::string why;
    const auto decoded = decodeWithG3topbm(data + kRtc, 1728, &why);
    ASSERT_TRUE(decoded) << why;
    ASSERT_GT(decoded->height(), 0);
    ASSERT_EQ(decoded->height() % scaleY, 0);
    EXPECT_EQ(firstDifference(expectedFaxPage(page, {0, 0, 1728, decoded->height() / scaleY}, 1, scaleY), *decoded), "");
}

void expectEventsOnlyOn(const FaxEvents& events, std::thread::id id)
{
    std::lock_guard lock(events.mutex);
    ASSERT_FALSE(events.threads.empty());
    for (const auto& t : events.threads)
        ASSERT_EQ(t, id) << "an event ran on the aborting thread";
}

// The fax job sending one large page on its thread, long enough to be
// stopped in the middle.
struct LargePageJob {
    explicit LargePageJob(ModemScript script = {}) : modem(std::move(script)), fax(makeFax(modem, 5)), job(*fax, events)
    {
        fax->setScaleAuto(false);
        fax->setScaleFactorX(1);
        fax->setScaleFactorY(1);
        job.run([this](TFax& f) { return f.beginSend() && f.sendPage(page, {0, 0, 1728, 800}, false); });
    }
    // Blocks until that much of the page reached the modem.
    bool pageUnderWay(std::size_t bytes) const
    {
        return modem.waitFor([bytes](const ModemSimulator& m) { return m.openPage().size() >= bytes; }, 60s);
    }

    ModemSimulator modem;
    FaxEvents events;
    std::unique_ptr<TFax> fax;
    const MonoBitmap page = noisePage(1728, 800, 21, 30);
    FaxJobThread job;
};

FAX_ABORT_TEST(FromAnotherThreadDuringThePage)
{
    LargePageJob call;
    auto& [modem, events, fax, page, job] = call;
    ASSERT_TRUE(call.pageUnderWay(3000));
    const auto requested = std::chrono::steady_clock::now();
    fax->abort();
    const TFaxStatus right = fax->status();
    EXPECT_TRUE(right == fsAborted || right == fsDeviceClose) << right;
    ASSERT_TRUE(job.finish(10s)) << "the page went on after the abort";
    EXPECT_LT(std::chrono::steady_clock::now() - requested, kAbortLimit);

    EXPECT_FALSE(job.result());
    EXPECT_FALSE(fax->portOpen());
    EXPECT_EQ(fax->status(), fsDeviceClose);
    EXPECT_TRUE(events.errorList().empty());
    const auto statuses = events.statusList();
    ASSERT_GE(statuses.size(), 2u);
    EXPECT_EQ(statuses[statuses.size() - 2], fsAborted);
    EXPECT_EQ(statuses.back(), fsDeviceClose);
    // The page ended where it stood, at the end of a line, with DLE ETX and
    // without return-to-control; then the session, the call, the reset.
    const auto pages = modem.pages();
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].find(kRtc.substr(0, 6)), std::string::npos);
    expectWholeLinesOf(pages[0], page, 1);
    EXPECT_EQ(commandsAfterPageStart(modem), (std::vector<std::string>{"AT+FK", "ATH0", "ATZ"}));
    EXPECT_FALSE(modem.inCall());
    EXPECT_EQ(modem.callsDropped(), 0);
    expectEventsOnlyOn(events, job.id());
}

FAX_ABORT_TEST(UnderXoffDropsTheLineAtOnce)
{
    // The modem holds the data back for a minute.
    ModemScript script;
    script.xoffAfterBytes = 4000;
    script.xoffHold = 60s;
    LargePageJob call(script);
    auto& [modem, events, fax, page, job] = call;
    ASSERT_TRUE(call.pageUnderWay(4000));
    // The job is soon blocked in a write the modem holds back.
    std::this_thread::sleep_for(200ms);
    const auto requested = std::chrono::steady_clock::now();
    fax->abort();
    ASSERT_TRUE(job.finish(10s));
    EXPECT_LT(std::chrono::steady_clock::now() - requested, kAbortLimit);

    EXPECT_FALSE(job.result());
    EXPECT_TRUE(events.errorList().empty()) << "a held write is not a failed one: " << events.errorList().front();
    EXPECT_FALSE(fax->portOpen());
    EXPECT_EQ(fax->status(), fsDeviceClose);
    // DTR dropped: the modem hangs up in the middle of the page, and no
    // command ever went into the image.
    EXPECT_TRUE(modem.waitFor([](const ModemSimulator& m) { return m.callsDropped() == 1; }, 5s));
    EXPECT_TRUE(modem.pages().empty());
    for (const char* command : {"ATZ\r", "AT+FK\r", "ATH0\r"})
        EXPECT_EQ(modem.openPage().find(command), std::string::npos) << command;
    EXPECT_EQ(commandsAfterPageStart(modem), std::vector<std::string>{});
    expectEventsOnlyOn(events, job.id());
}

FAX_ABORT_TEST(ModemThatDoesNotEndTheSessionIsHungUpByDtr)
{
    ModemScript script;
    script.sessionEndAnswer = {};
    LargePageJob call(script);
    auto& [modem, events, fax, page, job] = call;
    ASSERT_TRUE(call.pageUnderWay(3000));
    fax->abort();
    // The wait for the answer to AT+FK is bounded (3 s of the component's
    // clock, which runs five times faster here).
    ASSERT_TRUE(job.finish(5s));
    EXPECT_FALSE(job.result());
    EXPECT_TRUE(events.errorList().empty());
    EXPECT_FALSE(fax->portOpen());
    EXPECT_EQ(modem.pages().size(), 1u);
    EXPECT_EQ(commandsAfterPageStart(modem), std::vector<std::string>{"AT+FK"});
    EXPECT_TRUE(modem.waitFor([](const ModemSimulator& m) { return m.callsDropped() == 1; }, 5s));
}

// A port whose queue still holds 8 KB when the page is closed (a
// pseudo-terminal keeps none of its own).
class FullQueuePort : public SerialPort {
public:
    std::size_t queuedOutput() const override { return 8192; }
};

FAX_ABORT_TEST(AFullQueueIsWaitedForBeforeTheSessionEnds)
{
    // The modem answers DLE ETX once the queued data left it, beyond the
    // 3 s a modem needs for its own buffer. 8 KB take 4.3 s at the port's
    // 19200 bit/s and 4.6 s at 14400 bit/s on the line; at 4800 bit/s they
    // take 13.7 s, and an answer after 10 s comes after the port-speed wait
    // (7.3 s) has given up.
    struct Case {
        const char* fdcs;
        int clockFactor;
        std::chrono::milliseconds answerAfter; // of real time
    };
    const Case cases[] = {
        {"+FDCS:1,5,0,2,0,0,0,0", 2, 2500ms}, // 5 s of the component's clock
        {"+FDCS:1,1,0,2,0,0,0,0", 4, 2500ms}, // 10 s
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fdcs);
        ModemScript script;
        script.fdcs = c.fdcs;
        script.pageEndDelay = c.answerAfter;
        ModemSimulator modem(script);
        FaxEvents events;
        auto fax = std::make_unique<TFax>(std::make_unique<FullQueuePort>(), std::make_shared<FastClock>(c.clockFactor));
        fax->setDeviceName(modem.devicePath());
        fax->setScaleAuto(false);
        fax->setScaleFactorX(1);
        fax->setScaleFactorY(1);
        const MonoBitmap page = noisePage(1728, 800, 21, 30);
        FaxJobThread job(*fax, events);
        job.run([&page](TFax& f) { return f.beginSend() && f.sendPage(page, {0, 0, 1728, 800}, false); });
        ASSERT_TRUE(modem.waitFor([](const ModemSimulator& m) { return m.openPage().size() >= 3000; }, 60s));
        fax->abort();
        ASSERT_TRUE(job.finish(20s));
        EXPECT_FALSE(job.result());
        EXPECT_TRUE(events.errorList().empty());
        EXPECT_FALSE(fax->portOpen());
        // Ended by the dialogue, not by dropping DTR.
        EXPECT_EQ(commandsAfterPageStart(modem), (std::vector<std::string>{"AT+FK", "ATH0", "ATZ"}));
        EXPECT_EQ(modem.callsDropped(), 0);
        EXPECT_EQ(modem.pages().size(), 1u);
    }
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
        if (p > 0 && ++rowsDone == 10)
            f.abort();
    };
    EXPECT_FALSE(fax->sendPage(page, {0, 0, 1728, 40}, false));
    EXPECT_EQ(fax->status(), fsDeviceClose);
    EXPECT_TRUE(events.errorList().empty());

    // What reached the modem: the lines of ten rows, closed by DLE ETX
    // (nothing that was queued dropped), no return-to-control.
    const auto pages = modem.pages();
    ASSERT_EQ(pages.size(), 1u);
    std::string why;
    const auto decoded = decodeWithG3topbm(pages[0] + kRtc, 1728, &why);
    ASSERT_TRUE(decoded) << why;
    EXPECT_EQ(firstDifference(expectedFaxPage(page, {0, 0, 1728, 10}, 1, 2), *decoded), "");
    EXPECT_EQ(commandsAfterPageStart(modem), (std::vector<std::string>{"AT+FK", "ATH0", "ATZ"}));
}

} // namespace
} // namespace orv::test
