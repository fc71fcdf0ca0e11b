// The fax job against the modem simulator: the page that reaches the far
// end, the log and its trace, the failures, attempts, waits and stops.
#include "FaxPictures.h"
#include "FaxTestSupport.h"

#include "core/actions/FaxTrialText.h"
#include "core/actions/TFaxThread.h"
#include "core/fax/TFax.h"
#include "core/settings/Settings.h"
#include "core/worker/ActivityLog.h"
#include "core/worker/MessageQueue.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

namespace orv {
namespace {

using namespace std::chrono_literals;
using test::ModemScript;
using test::ModemSimulator;
using test::TempDir;

// A modem that never gets a call going, without any error: the attempts
// and the waits between them are all that is left to see.
class RefusingJob : public TFaxThread {
public:
    using TFaxThread::TFaxThread;
    // The thread is stopped and joined here, while the object is still a RefusingJob; a thread
    // left running into the base destructor could call the overridden beginSend of an object
    // already half destroyed.
    ~RefusingJob() override { terminateAndJoin(); }
    // Atomic because the job thread counts the attempts while the test thread reads them.
    std::atomic<int> calls{0};

protected:
    // Each call is one attempt that fails without an error, so the job can only wait and try
    // again.
    bool beginSend() override
    {
        ++calls;
        return false;
    }
};

// What one run of a job left on the queue, in the order taken, with the end message and the time
// it was seen.
struct JobRun {
    std::vector<PostedMessage> messages;
    std::optional<PostedMessage> end;
    std::chrono::steady_clock::time_point endedAt;

    // The lParam of each progress message carrying the given code, in order and with repeats kept.
    std::vector<std::intptr_t> values(int code) const
    {
        std::vector<std::intptr_t> out;
        for (const auto& m : messages)
            if (m.message == WM_FAX_PROGRESS && m.wParam == code)
                out.push_back(m.lParam);
        return out;
    }
    // The progress codes in order, with runs of the same code folded into one: 5, 5, 6, 5 gives 5,
    // 6, 5.
    std::vector<int> codes() const
    {
        std::vector<int> out;
        for (const auto& m : messages)
            if (m.message == WM_FAX_PROGRESS && (out.empty() || out.back() != m.wParam))
                out.push_back(static_cast<int>(m.wParam));
        return out;
    }
};

class FaxJob : public ::testing::Test {
protected:
    // The settings file set is rooted at the temporary folder, so the fax log and FAXTEMP.BMP land
    // there and a test can look for them by name.
    FaxJob() : files(dir.dir() + "orvsetup", dir.dir()) {}

    // A new simulator for each call; the device path goes into settings, which makeJob copies into
    // the modem template, so this must run before makeJob.
    void startModem(ModemScript script = {})
    {
        modem = std::make_unique<ModemSimulator>(std::move(script));
        settings.device = modem->devicePath();
    }

    // Copies the fax settings into the modem template, then gives the job pointers to the
    // fixture's queue, pictures, numbers and template; these must outlive the job, and any change
    // made to them before this call is what the job sees.
    template <class Job = TFaxThread>
    std::unique_ptr<Job> makeJob()
    {
        applyFaxSettings(settings, modemTemplate);
        auto job = std::make_unique<Job>(&queue, files.faxLog(), files.faxTempBmp(), &pictures, &numbers, &modemTemplate);
        // The FastClock runs 20 times faster than real time, so the one-minute retry delay set
        // below lasts 3 s.
        job->setClock(clock);
        job->setIsTest(true);
        job->setLogEnabled(logEnabled);
        job->setCommentLine("Entrée nord");
        // Three attempts and a "0," dial prefix, so the first number is dialled as
        // "ATDT0,0123456".
        job->setMaxAttempts(3);
        job->setRetryDelay(1);
        job->setDialPrefix("0,");
        return job;
    }

    // Runs the job to its end message; onMessage sees every message first.
    JobRun run(TFaxThread& job, const std::function<void(const PostedMessage&)>& onMessage = {},
            std::chrono::seconds timeout = 60s)
    {
        // Takes messages in 200 ms slices until WM_FAX_END comes or the timeout passes; without an
        // end message r.end stays empty and the caller's ASSERT reports it.
        JobRun r;
        job.start();
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!r.end && std::chrono::steady_clock::now() < deadline) {
            const auto m = queue.take(200ms);
            if (!m)
                continue;
            r.messages.push_back(*m);
            // The callback sees a message before the end check, so a test can call requestStop
            // from it while the job still runs.
            if (onMessage)
                onMessage(*m);
            if (m->message == WM_FAX_END) {
                r.end = *m;
                r.endedAt = std::chrono::steady_clock::now();
            }
        }
        // Joined before returning, so the thread has finished when the test inspects the modem,
        // the log or the job.
        job.join();
        return r;
    }

    std::vector<std::string> logLines() const
    {
        return dir.exists("Orv_FAX.LOG") ? splitLogLines(dir.read("Orv_FAX.LOG")) : std::vector<std::string>{};
    }

    // The lines appear in this order (others may come between); a line
    // ending in "*" matches by prefix.
    static void expectInOrder(const std::vector<std::string>& lines, const std::vector<std::string>& wanted)
    {
        // The index just after the last match; each wanted line is searched from there, so the
        // order is enforced while other lines may come between.
        std::size_t at = 0;
        for (const auto& w : wanted) {
            // A wanted "" has no '*', so it has to match an empty line exactly; "Send #*" matches
            // "Send #1 Date: …" by prefix.
            const bool prefix = !w.empty() && w.back() == '*';
            const std::string text = prefix ? w.substr(0, w.size() - 1) : w;
            const auto found = std::find_if(lines.begin() + static_cast<std::ptrdiff_t>(at), lines.end(), [&](const std::string& l) {
                return prefix ? l.rfind(text, 0) == 0 : l == text;
            });
            // Stops at the first line it cannot find, and prints the whole log so the failure
            // shows what was there.
            if (found == lines.end()) {
                std::string all;
                for (const auto& l : lines)
                    all += "  " + l + "\n";
                ADD_FAILURE() << "missing, in order: \"" << w << "\"\n" << all;
                return;
            }
            at = static_cast<std::size_t>(found - lines.begin()) + 1;
        }
    }

    // The dial commands sent to the simulator, in the order sent.
    std::vector<std::string> dialled() const
    {
        std::vector<std::string> out;
        for (const auto& c : modem->commands())
            if (c.rfind("ATD", 0) == 0)
                out.push_back(c);
        return out;
    }

    TempDir dir;
    SettingsFileSet files;
    std::unique_ptr<ModemSimulator> modem;
    // Runs 20 times faster than real time: a retry delay of 5 minutes takes 15 s here.
    test::FastClock clock{20};
    MessageQueue queue;
    FaxSettings settings;
    TFax modemTemplate;
    // Three numbers, but a test job dials only the first, so the other two show what a test leaves
    // untried.
    std::vector<std::string> numbers{"0123456", "111", "222"};
    std::vector<std::string> pictures;
    bool logEnabled = true;
};

TEST_F(FaxJob, ATestFaxesTheFirstNumberAndTheFarEndGetsTheComposedPage)
{
    // "High" and "Low" (the driver takes a few seconds per page whatever
    // the quality; the dialog's test sends a "Normal" one).
    for (const int quality : {0, 2}) {
        SCOPED_TRACE("quality " + std::to_string(quality));
        // Quality 0 gives scale 1 (a page of 1600 by 2200) and quality 2 gives scale 3 (533 by
        // 733, integer division).
        const int scale = quality + 1;
        // Removed for each pass so that the order checked below comes from this quality's run
        // only.
        std::remove(files.faxLog().c_str());
        startModem();
        settings.quality = quality;
        settings.flow = 2; // XON/XOFF
        const std::string picture = dir.file("ORV_2003_05_12_14_30_25_123.jpg").string();
        test::writeJpeg(picture, 640, 480, [](int x, int y) { return test::scenePixel(x, y, 7); });
        pictures = {picture};
        auto job = makeJob();
        const JobRun r = run(*job);
        ASSERT_TRUE(r.end);
        EXPECT_EQ(r.end->wParam, 1);
        // lParam 1 on success; the failure cases below end with 0.
        EXPECT_EQ(r.end->lParam, 1);

        // The first number only, with the prefix.
        EXPECT_EQ(dialled(), std::vector<std::string>{"ATDT0,0123456"});
        ASSERT_EQ(modem->pages().size(), 1u);
        // The first bytes of the page are an EOL, with nothing before it.
        EXPECT_EQ(modem->bytesBeforeFirstEol(), "");
        EXPECT_TRUE(job->phones()[0].Sent);

        // The saved page is the page sent: decoded by g3topbm it is the
        // bitmap file (read by bmptopnm) at the fax resolution.
        const auto saved = test::readBmpWithNetpbm(files.faxTempBmp());
        ASSERT_TRUE(saved);
        EXPECT_EQ(saved->width(), 1600 / scale);
        EXPECT_EQ(saved->height(), 2200 / scale);
        // The bitmap saved to FAXTEMP.BMP is the same one the job drew as its page.
        EXPECT_TRUE(*saved == job->page()->bits());
        std::string why;
        // 1728 is the width of a standard fax line, which the decoded page is read at.
        const auto received = test::decodeWithG3topbm(modem->pages()[0], 1728, &why);
        ASSERT_TRUE(received) << why;
        // The page the far end received must be the saved bitmap put through the same scaling,
        // with not a single pixel different.
        EXPECT_EQ(test::firstDifference(test::expectedFaxPage(*saved, {0, 0, saved->width(), saved->height()}, scale, scale),
                                        *received),
                  "");
        // The addressee line is on it.
        const int top = job->layout()->addresseeTop;
        int black = 0;
        // Counts black pixels in 36 rows at "High" and 12 at "Low" from the addressee line's top,
        // so the comment line must have drawn something.
        for (int y = top; y < top + 36 / scale; ++y)
            for (int x = 0; x < saved->width(); ++x)
                black += saved->black(x, y);
        EXPECT_GT(black, 0);

        const auto codes = r.codes();
        for (const int c : {kFaxDeviceOpen, kFaxModemSetup, kFaxPreparing, kFaxDialling, kFaxWaitingForConnect,
                            kFaxWaitingForPage, kFaxSendingPage, kFaxPageSent, kFaxDeviceClose, kFaxReady})
            EXPECT_NE(std::find(codes.begin(), codes.end(), c), codes.end()) << "code " << c;
        // The preparation: 0, 20, then 100 after the picture.
        std::vector<std::intptr_t> steps;
        // Only the low 16 bits are compared, with repeats dropped, so sub-steps carried in the
        // high half do not count as new steps.
        for (const auto v : r.values(kFaxPreparing))
            if (steps.empty() || steps.back() != (v & 0xFFFF))
                steps.push_back(v & 0xFFFF);
        EXPECT_EQ(steps, (std::vector<std::intptr_t>{0, 20, 100}));
        // Page progress: even values only, never the same twice in a row.
        const auto sent = r.values(kFaxPageSent);
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent.back(), 100);
        for (std::size_t i = 0; i < sent.size(); ++i) {
            EXPECT_EQ(sent[i] % 2, 0);
            if (i > 0) {
                EXPECT_NE(sent[i], sent[i - 1]);
            }
        }

        const auto trace = job->trace();
        // The trace stores each command with its carriage return.
        EXPECT_NE(std::find(trace.begin(), trace.end(), "AT+FDT\r"), trace.end()) << "commands keep their return";
        // The job is destroyed before the log is read, so its closing lines, such as "End of
        // Thread \"Fax\"", are already in the file.
        job.reset();
        expectInOrder(logLines(), {"Logfile \"Fax\"", "", "Date: *", "", "# SENDING TEST", "Modem class 2 : ?",
                                   "Modem class 2 : OK", "Waiting fax ready", "Fax ready", "Send with FAX request",
                                   "Date: *", "Picture: " + picture, "Send to: 0123456", "", "Send #1 Date: *",
                                   "Fax: 0,0123456", "End of sending page", "Waiting Fax ready", "Fax ready",
                                   "Addressee have received the fax", "*** START TRACE COMMUNICATION ***", "ATDT0,0123456",
                                   "AT+FDT", "CONNECT", "+FPTS:1", "+FHNG:0", "OK", "*** END TRACE COMMUNICATION ***",
                                   "End of Thread \"Fax\"", "Date: *"});
    }
}

TEST_F(FaxJob, AReceiverOfNormalLinesGetsThePageAtItsLength)
{
    // The page is drawn for fine lines (2200 of them at "High"); a far end
    // that agrees to normal lines only must not print it 57 cm long.
    ModemScript script;
    // The first value, 0, is the normal vertical resolution of Class 2 fax, so the far end takes
    // half as many lines as were drawn.
    script.fdcs = "+FDCS:0,5,0,2,0,0,0,0";
    startModem(script);
    settings.quality = 0;
    const std::string picture = dir.file("ORV_2003_05_12_14_30_25_123.jpg").string();
    test::writeJpeg(picture, 640, 480, [](int x, int y) { return test::scenePixel(x, y, 5); });
    pictures = {picture};
    auto job = makeJob();
    const JobRun r = run(*job);
    ASSERT_TRUE(r.end);
    EXPECT_EQ(r.end->lParam, 1);
    ASSERT_EQ(modem->pages().size(), 1u);
    std::string why;
    const auto received = test::decodeWithG3topbm(modem->pages()[0], 1728, &why);
    ASSERT_TRUE(received) << why;
    const MonoBitmap& drawn = job->page()->bits();
    ASSERT_EQ(drawn.height(), 2200);
    EXPECT_EQ(received->height(), 1100);
    const MonoBitmap fine = test::expectedFaxPage(drawn, {0, 0, drawn.width(), drawn.height()}, 1, 1);
    // The expected page keeps every other line of the fine page (rows 0, 2, 4, …), 1100 lines in
    // all.
    MonoBitmap normal(fine.width(), 1100);
    for (int y = 0; y < normal.height(); ++y)
        for (int x = 0; x < fine.width(); ++x)
            normal.setBlack(x, y, fine.black(x, 2 * y));
    EXPECT_EQ(test::firstDifference(normal, *received), "");
}

TEST_F(FaxJob, InputAndModemFailuresEndItBeforeAnyCall)
{
    struct Case {
        const char* name;
        std::vector<std::string> numbers;
        std::vector<std::string> classAnswer;
        bool badPicture;
        bool log;
        std::vector<std::string> lines;
    };
    // An empty number list, a modem without class 2, the same with the log turned off, and a
    // picture that is not a JPEG.
    const Case cases[] = {
        {"empty list", {}, {"0,1,2", "OK"}, false, true, {"List of numbers empty !"}},
        {"no class 2", {"0123456"}, {"0,1", "OK"}, false, true,
         {"Modem class 2 : ?", "Error: Modem not capable of Class 2 fax operation", "Modem class 2 : NO"}},
        {"no log", {"0123456"}, {"0,1", "OK"}, false, false, {}},
        {"bad picture", {"0123456"}, {"0,1,2", "OK"}, true, true, {"Modem class 2 : OK", "Picture format not valid: *"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::remove(files.faxLog().c_str());
        ModemScript script;
        script.classAnswer = c.classAnswer;
        startModem(script);
        numbers = c.numbers;
        logEnabled = c.log;
        pictures = {};
        if (c.badPicture) {
            dir.write("ORV_bad.jpg", "GIF89a not a jpeg");
            pictures = {dir.file("ORV_bad.jpg").string()};
        }
        auto job = makeJob();
        const JobRun r = run(*job);
        ASSERT_TRUE(r.end);
        // Each one fails without dialling and before a page is composed.
        EXPECT_EQ(r.end->lParam, 0);
        EXPECT_TRUE(dialled().empty());
        EXPECT_FALSE(dir.exists("FAXTEMP.BMP")) << "nothing was composed";
        if (c.numbers.empty()) {
            // With no number at all the job ends before opening the port, so the modem gets not
            // even a setup command.
            EXPECT_TRUE(modem->commands().empty()) << "the port is not even opened";
        }
        job.reset();
        if (c.log) {
            expectInOrder(logLines(), c.lines);
        } else {
            // With logging off the job writes no log file at all.
            EXPECT_FALSE(dir.exists("Orv_FAX.LOG"));
        }
    }
}

TEST_F(FaxJob, ABusyNumberStopsTheJobAfterOnePassOfTheRetryWait)
{
    ModemScript script;
    // Every dial is answered BUSY.
    script.dialAnswer = {"BUSY"};
    startModem(script);
    auto job = makeJob();
    const JobRun r = run(*job);
    ASSERT_TRUE(r.end);
    EXPECT_EQ(r.end->lParam, 0);
    // A single retry-wait message with the full minute in milliseconds, after which the job stops
    // instead of counting down and dialling again.
    EXPECT_EQ(r.values(kFaxRetryWait), std::vector<std::intptr_t>{60000}) << "the full delay, once";
    const auto codes = r.codes();
    EXPECT_NE(std::find(codes.begin(), codes.end(), kFaxDeviceClose), codes.end());
    EXPECT_EQ(dialled().size(), 1u);
    job.reset();
    const auto lines = logLines();
    expectInOrder(lines, {"Send to: 0123456", "Send #1 Date: *", "Fax: 0,0123456",
                          "Error: Unable to connect. Response: BUSY", "Fail to send #1", "Waiting Fax ready", "Fax close",
                          "Waiting reattempt - Date: *", "End waiting reattempt - Date: *",
                          "*** START TRACE COMMUNICATION ***", "ATDT0,0123456", "BUSY"});
    // One "Send #" line, so there was exactly one attempt.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("Send #", 0) == 0; }), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "At least one addressee don't receive the fax"), 0)
        << "a stopped job ends without the summary";
}

TEST_F(FaxJob, ARefusedCallIsTriedAgainAfterEachWaitUpToTheAttempts)
{
    startModem();
    // 100 times faster: each one-minute wait takes 600 ms of real time.
    test::FastClock fast(100);
    auto job = makeJob<RefusingJob>();
    job->setClock(fast);
    const JobRun r = run(*job);
    ASSERT_TRUE(r.end);
    EXPECT_EQ(r.end->lParam, 0);
    // Three refused attempts, the maximum set in makeJob.
    EXPECT_EQ(job->calls.load(), 3);
    const auto phones = job->phones();
    // The attempt counter ends one past the last attempt made: 4 after 3.
    EXPECT_EQ(phones[0].AttemptNo, 4);
    EXPECT_FALSE(phones[0].Pending);
    EXPECT_TRUE(phones[1].Pending) << "outside a test's range, never tried";

    // Two waits, each counting down from the full minute in hundredths of
    // it, 600 ms a step, to zero.
    std::vector<std::vector<std::intptr_t>> waits;
    for (const auto v : r.values(kFaxRetryWait)) {
        // Each wait starts at the full 60000 ms, which begins a new group of values.
        if (v == 60000)
            waits.emplace_back();
        ASSERT_FALSE(waits.empty());
        waits.back().push_back(v);
    }
    ASSERT_EQ(waits.size(), 2u);
    for (const auto& wait : waits) {
        EXPECT_EQ(wait.back(), 0);
        EXPECT_GT(wait.size(), 50u) << "it falls in steps, not at once";
        for (std::size_t i = 0; i < wait.size(); ++i) {
            // Each value is a whole number of hundredths of the minute (600 ms), and each is lower
            // than the one before.
            EXPECT_EQ(wait[i] % 600, 0) << wait[i];
            if (i > 0) {
                EXPECT_LT(wait[i], wait[i - 1]);
            }
        }
    }
    job.reset();
    const auto lines = logLines();
    expectInOrder(lines, {"Send #1 Date: *", "Fail to send #1", "Waiting Fax ready", "Fax ready", "Waiting reattempt - Date: *",
                          "End waiting reattempt - Date: *", "Send to: 0123456", "Send #2 Date: *", "Fail to send #2",
                          "Waiting reattempt - Date: *", "End waiting reattempt - Date: *", "Send #3 Date: *",
                          "Fail to send #3", "At least one addressee don't receive the fax"});
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.rfind("Waiting reattempt", 0) == 0; }),
              2);
}

TEST_F(FaxJob, AStopDuringTheRetryWaitEndsItAtOnce)
{
    startModem();
    auto job = makeJob<RefusingJob>();
    // Five minutes on a clock 20 times fast is 15 s, so an end within 2 s can only come from the
    // stop.
    job->setRetryDelay(5); // 15 s on this clock
    std::chrono::steady_clock::time_point stoppedAt;
    const JobRun r = run(*job, [&](const PostedMessage& m) {
        // The stop is requested once, on the first retry-wait message, and the time of the request
        // is kept.
        if (m.message == WM_FAX_PROGRESS && m.wParam == kFaxRetryWait && stoppedAt == decltype(stoppedAt){}) {
            stoppedAt = std::chrono::steady_clock::now();
            job->requestStop();
        }
    });
    ASSERT_TRUE(r.end);
    EXPECT_EQ(r.end->lParam, 0);
    EXPECT_LT(r.endedAt - stoppedAt, 2s);
    // One attempt only: the stop during the wait also cancels the next try.
    EXPECT_EQ(job->calls.load(), 1);
    job.reset();
    expectInOrder(logLines(), {"Fail to send #1", "Waiting reattempt - Date: *", "End waiting reattempt - Date: *",
                               "*** START TRACE COMMUNICATION ***"});
}

TEST_F(FaxJob, AStopDuringAPageAbortsTheCall)
{
    ModemScript script;
    // The simulator sends XOFF after 3000 bytes of the page and keeps it for 30 s, so the page is
    // stalled when the stop arrives.
    script.xoffAfterBytes = 3000;
    script.xoffHold = 30s; // the page stalls until the stop
    startModem(script);
    settings.flow = 2;
    auto job = makeJob();
    bool stopped = false;
    const JobRun r = run(*job, [&](const PostedMessage& m) {
        // The stop is requested once, at the first page progress above zero, so it comes in the
        // middle of the image data.
        if (!stopped && m.message == WM_FAX_PROGRESS && m.wParam == kFaxPageSent && m.lParam > 0) {
            stopped = true;
            job->requestStop();
        }
    });
    ASSERT_TRUE(stopped);
    ASSERT_TRUE(r.end);
    EXPECT_EQ(r.end->lParam, 0);
    // The call is ended cleanly, not by resetting the modem inside the
    // image data: the page is closed early and the session ended.
    const auto commands = modem->commands();
    // AT+FK is the Class 2 command that ends the session.
    EXPECT_NE(std::find(commands.begin(), commands.end(), "AT+FK"), commands.end());
    EXPECT_EQ(modem->strayDles(), 0);
    EXPECT_FALSE(modem->inCall());
    // The job's modem port is closed as well as the call ended.
    EXPECT_FALSE(job->modem()->portOpen());
    const auto sent = r.values(kFaxPageSent);
    EXPECT_LT(sent.back(), 100);
    // The far end never had the page: the number is not sent.
    EXPECT_FALSE(job->phones()[0].Sent);
    job.reset();
    expectInOrder(logLines(), {"Fax: 0,0123456", "End of sending page", "Fail to send #1", "Waiting Fax ready",
                               "*** START TRACE COMMUNICATION ***", "AT+FDT", "CONNECT"});
}

TEST(FaxJobRetryWait, TheShownTimeFallsInHundredthsOfTheDelay)
{
    struct Case {
        std::uint16_t minutes;
        // The delay in minutes, the milliseconds elapsed, and the time shown.
        std::int64_t elapsed, shown;
    };
    // The time shown drops in steps of a hundredth of the delay (minutes × 600 ms) and takes the
    // next step as soon as a step is started: at 15 minutes, 1 ms elapsed already shows 900000 -
    // 9000 = 891000, and it stays at 0 from 891001 ms on.
    const Case cases[] = {
        {15, 0, 900000},      {15, 1, 891000},      {15, 9000, 891000},   {15, 9001, 882000},
        {15, 891000, 9000},   {15, 891001, 0},      {15, 900000, 0},      {15, 2000000, 0},
        {1, 0, 60000},        {1, 599, 59400},      {1, 59401, 0},        {0, 0, 0},
        {360, 0, 21600000},   {360, 216000, 21384000}, {360, 216001, 21168000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TFaxThread::retryShownMs(c.minutes, c.elapsed), c.shown) << c.minutes << " min, " << c.elapsed << " ms";
}

TEST(FaxJobTexts, ProgressCaptions)
{
    struct Case {
        int code;
        std::intptr_t value;
        const char* text;
    };
    // For code 12 the low 16 bits come before the point and the high 16 bits after it: 20 + 37 ×
    // 65536 gives "20.37%"; codes 15 and 0 give an empty caption.
    const Case cases[] = {
        {1, 0, "Fax ready"},          {2, 0, "Device open"},      {3, 0, "Device close"},
        {4, 0, "Modem setup..."},     {5, 0, "Dialling..."},      {6, 0, "Wainting for connect..."},
        {7, 0, "Wainting for page..."}, {8, 0, "Sending page..."}, {9, 42, "Sending page 42%"},
        {10, 0, "Aborted"},           {11, 0, "Error"},           {12, 20 + 37 * 65536, "Prepare page 20.37%"},
        {12, 0, "Prepare page 0.00%"}, {12, 100 + 100 * 65536, "Prepare page 100.100%"},
        {14, 0, "Unknow"},            {15, 0, ""},                {0, 0, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(faxProgressText(c.code, c.value), c.text) << c.code;
    // The time left as a time of day in the user's format (C: hh:mm:ss).
    EXPECT_EQ(faxProgressText(13, 900000), "Reattempt in " + formatUserTime(0, 15, 0));
    EXPECT_EQ(faxProgressText(13, 3600000 + 59999), "Reattempt in " + formatUserTime(1, 0, 59));
}

} // namespace
} // namespace orv
