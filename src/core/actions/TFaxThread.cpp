/*
 * Sends one fax page to a list of numbers on a worker thread, through a modem driven over a serial
 * port. The constructor copies a template's modem settings onto a fresh TFax, wires its callbacks,
 * and builds the number list, the page and its composer. It leaves each of these null or empty
 * when it cannot be made, and execute() then fails with the matching line. execute() checks the
 * modem, composes the page, saves it as a file and calls sendTo() for each pending number, running
 * retryWait() between rounds until every number is sent or out of attempts. The modem's callbacks
 * collect the dialogue in m_trace under m_traceMutex, and the destructor appends it to the log.
 * Modem calls and page-file writes are made under the worker lock when one exists.
 */
#include "TFaxThread.h"

#include "core/base/PollWait.h"
#include "core/fax/EFaxError.h"
#include "core/fax/SerialPort.h"
#include "core/fax/TFax.h"
#include "core/platform/AtomicFile.h"
#include "core/settings/Settings.h"

#include <algorithm>

#include <poll.h>

namespace orv {

namespace {

using std::chrono::milliseconds;

// With kStatusPolls, settledStatus() waits at most about 100 × 10 ms, one second, besides the
// modem's own calls.
constexpr milliseconds kStatusPoll{10};
// The component's calls have returned when its status is polled, so the
// status is final at once unless something unforeseen holds it; the job
// goes on after this many polls whatever it reads.
constexpr int kStatusPolls = 100;

// The statuses in which no call is in progress.
bool settled(TFaxStatus s) { return s == fsIdle || s == fsDeviceClose || s == fsAborted || s == fsError; }

} // namespace

// The worker's clock as the modem's clock: the modem is made before the
// owner may set the worker's clock, so it asks for the current one each time.
class TFaxThread::ModemClock : public Clock {
public:
    // Keeps a reference to the worker, which must outlive the modem that uses this clock.
    explicit ModemClock(const WorkerThread& worker) : m_worker(worker) {}
    milliseconds steady() const override { return m_worker.clock().steady(); }
    LocalDateTime local() const override { return m_worker.clock().local(); }
    bool sleep(milliseconds d, const Block& block) override { return m_worker.clock().sleep(d, block); }

private:
    const WorkerThread& m_worker;
};

class TFaxThread::PageHost : public FaxPageHost {
public:
    explicit PageHost(TFaxThread& job) : m_job(job) {}
    void log(const std::string& line) override { m_job.writeLogLine(line); }
    // Both percents go into one value: the prepare percent in the low 16 bits and the picture
    // percent above. For example, 40 and 25 give 40 + 25 × 65536 = 1638440.
    void preparing(int preparePercent, int picturePercent) override
    {
        m_job.postProgress(kFaxPreparing, preparePercent + static_cast<std::intptr_t>(picturePercent) * 65536);
    }
    void pause(milliseconds d) override { m_job.pauseFor(d); }
    bool stopRequested() const override { return m_job.halted(); }
    WorkerLock* lock() override { return m_job.lock(); }

private:
    TFaxThread& m_job;
};

TFaxThread::TFaxThread(MessageSink* notifyWindow, std::string logPath, std::string pageFile,
                       const std::vector<std::string>* pictures, const std::vector<std::string>* numbers,
                       const TFax* modemTemplate)
    : WorkerThread(notifyWindow, WorkerKind::Fax, std::move(logPath)), m_pageFile(std::move(pageFile))
{
    // The trace starts with one empty line, so traceText() can always append to back().
    m_trace.emplace(1);
    if (modemTemplate) {
        try {
            m_modemClock = std::make_unique<ModemClock>(*this);
            // The shared_ptr's deleter does nothing, so the modem never frees the clock;
            // m_modemClock keeps ownership.
            m_modem = std::make_unique<TFax>(std::make_unique<SerialPort>(),
                                             std::shared_ptr<Clock>(m_modemClock.get(), [](Clock*) {}));
            TFax& m = *m_modem;
            const TFax& t = *modemTemplate;
            m.setDialType(t.dialType());
            m.setFaxDevice(t.faxDevice());
            m.setDeviceName(t.deviceName());
            m.setFaxIdentification(t.faxIdentification());
            m.setFaxMode(t.faxMode());
            m.setFlowControl(t.flowControl());
            m.setModemInitStr(t.modemInitStr());
            m.setModemResetStr(t.modemResetStr());
            m.setPhoneNo(t.phoneNo());
            m.setScaleAuto(t.scaleAuto());
            m.setScaleFactorX(t.scaleFactorX());
            m.setScaleFactorY(t.scaleFactorY());
            // The page is drawn at the quality's scale; a value outside it
            // would divide by zero or draw a page nobody can read.
            m_pageScale = std::clamp(t.scaleFactorX(), 1, 3);
            attachHandlers();
            // This is made last, so a throw anywhere above leaves no stop callback. The catch
            // resets the callback before the modem, so the callback can never reach a freed modem.
            m_abortOnTerminate.emplace(stopToken(), std::function<void()>([this] { m_modem->abort(); }));
        } catch (...) {
            m_abortOnTerminate.reset();
            m_modem.reset();
        }
    }
    // A null list leaves m_numbers empty (not engaged), which execute() reports as not
    // initialized. An empty list is reported as empty instead.
    if (numbers) {
        try {
            m_numbers.emplace();
            for (const auto& n : *numbers)
                m_numbers->push_back({n, TFAXPhone{}});
        } catch (...) {
            m_numbers.reset();
        }
    }
    try {
        m_page = std::make_unique<FaxPage>(m_pageScale);
        m_pageHost = std::make_unique<PageHost>(*this);
        m_composer = std::make_unique<FaxPageComposer>(*m_page, m_pageScale, *m_pageHost);
    } catch (...) {
        m_composer.reset();
        m_page.reset();
    }
    // No list given means no pictures; only a list that cannot be made is
    // missing.
    try {
        m_pictureFiles.emplace(pictures ? *pictures : std::vector<std::string>{});
    } catch (...) {
    }
}

// The thread is joined first, so nothing below races the run.
TFaxThread::~TFaxThread()
{
    terminateAndJoin();
    m_pictureFiles.reset();
    m_composer.reset();
    m_page.reset();
    m_numbers.reset();
    m_abortOnTerminate.reset();
    if (m_modem) {
        // The handlers are cleared before the modem goes, so closing the port cannot call back
        // into this half-destroyed job.
        m_modem->onCommReceive = nullptr;
        m_modem->onCommTransmit = nullptr;
        m_modem->onStatusChange = nullptr;
        m_modem->onProgress = nullptr;
        m_modem->onError = nullptr;
        // Closes the port if it is still open.
        m_modem.reset();
    }
    // The whole dialogue goes into the log with the run, before its closing
    // lines. A run that never started has no block to add it to.
    if (started() && logEnabled()) {
        // The lines are copied under the mutex and written outside it, so the log's writing never
        // holds the trace lock.
        std::vector<std::string> lines;
        {
            std::lock_guard guard(m_traceMutex);
            if (m_trace)
                lines = *m_trace;
        }
        writeLogLine("*** START TRACE COMMUNICATION ***");
        // Each line keeps the carriage return the modem ended it with; in a
        // file of CR LF lines that return would break it in two.
        for (auto& line : lines)
            line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());
        activityLog().writeLines(lines);
        writeLogLine("*** END TRACE COMMUNICATION ***");
    }
}

// --- the stop, waits and messages ------------------------------------------------------

void TFaxThread::requestStop()
{
    // The flag and the event wake any pauseFor() at once. The modem's abort cuts a call in
    // progress.
    m_stopped.store(true);
    m_stopEvent.signal();
    if (m_modem)
        m_modem->abort();
}

// Returns whether the job may go on. A zero or negative pause only reports that, and a stop while
// sleeping ends the sleep early.
bool TFaxThread::pauseFor(milliseconds d)
{
    if (halted())
        return false;
    if (d.count() > 0) {
        clock().sleep(d, [this](milliseconds real) {
            // The sleep ends when either the worker's stop descriptor or this job's own stop event
            // becomes readable.
            pollfd fds[2] = {{stopFd(), POLLIN, 0}, {m_stopEvent.fd(), POLLIN, 0}};
            return pollFor(fds, 2, real) > 0;
        });
    }
    return !halted();
}

// Progress is no longer posted once termination is asked, so a window that is going away gets no
// messages.
void TFaxThread::postProgress(int code, std::intptr_t value)
{
    if (!terminateRequested())
        post(WM_FAX_PROGRESS, code, value);
}

std::unique_lock<WorkerLock> TFaxThread::lockGuard()
{
    // With no worker lock this returns an empty lock, and callers run unguarded.
    return lock() ? std::unique_lock<WorkerLock>(*lock()) : std::unique_lock<WorkerLock>();
}

std::string TFaxThread::now() const { return formatLogDate(clock().local(), activityLog().monthNames()); }

int TFaxThread::progressCode(TFaxStatus status)
{
    switch (status) {
    case fsIdle: return kFaxReady;
    case fsDeviceOpen: return kFaxDeviceOpen;
    case fsDeviceClose: return kFaxDeviceClose;
    case fsModemSetup: return kFaxModemSetup;
    case fsDialling: return kFaxDialling;
    case fsWaitingForConnect: return kFaxWaitingForConnect;
    case fsWaitingForPage: return kFaxWaitingForPage;
    case fsSendingPage: return kFaxSendingPage;
    case fsAborted: return kFaxAborted;
    case fsError: return kFaxError;
    }
    return kFaxOtherStatus;
}

// The time shown moves in hundredths of the delay. For 5 minutes, total = 300000. At 61000 ms
// elapsed, percent = 239000 × 100 / 300000 = 79, which shows 5 × 79 × 60000 / 100 = 237000 ms.
// Zero minutes, or a wait that is over, shows 0.
std::int64_t TFaxThread::retryShownMs(std::uint16_t minutes, std::int64_t elapsed)
{
    const std::int64_t total = static_cast<std::int64_t>(minutes) * 60000;
    if (total <= 0)
        return 0;
    const std::int64_t percent = std::max<std::int64_t>(0, (total - elapsed) * 100 / total);
    return minutes * percent * 60000 / 100;
}

// --- the modem's events ---------------------------------------------------------------------

void TFaxThread::traceText(const std::string& text)
{
    // One line per command and per response; control bytes are left out.
    if (text.empty() || static_cast<unsigned char>(text[0]) < 32 || static_cast<unsigned char>(text[0]) > 126)
        return;
    std::lock_guard guard(m_traceMutex);
    if (!m_trace)
        return;
    // The whole chunk goes onto the current line, carriage return included. Any chunk holding a
    // return then starts a fresh line.
    m_trace->back() += text;
    if (text.find('\r') != std::string::npos)
        m_trace->emplace_back();
}

void TFaxThread::attachHandlers()
{
    TFax& m = *m_modem;
    m.onCommReceive = [this](TFax&, std::string& s) { traceText(s); };
    m.onCommTransmit = [this](TFax&, std::string& s) { traceText(s); };
    m.onProgress = [this](TFax&, int percent) {
        // Only even percents that differ from the last one posted are sent. The atomic exchange
        // makes the check and the update one step.
        if (percent % 2 == 0 && m_lastSendPercent.exchange(percent) != percent)
            postProgress(kFaxPageSent, percent);
    };
    m.onStatusChange = [this](TFax& fax) { postProgress(progressCode(fax.status()), 0); };
    m.onError = [this](TFax&, const std::string& message) {
        writeLogLine("Error: " + message);
        // The error stops the whole job, and the stop also aborts the modem.
        requestStop();
    };
}

std::vector<std::string> TFaxThread::trace() const
{
    std::lock_guard guard(m_traceMutex);
    return m_trace ? *m_trace : std::vector<std::string>{};
}

std::vector<TFAXPhone> TFaxThread::phones() const
{
    std::vector<TFAXPhone> out;
    if (m_numbers)
        for (const auto& n : *m_numbers)
            out.push_back(n.phone);
    return out;
}

// The lock is held for all the polls. The status is returned as soon as it is settled, or when a
// stop cuts the pause.
TFaxStatus TFaxThread::settledStatus()
{
    auto guard = lockGuard();
    for (int i = 0; i < kStatusPolls; ++i) {
        const TFaxStatus s = m_modem->status();
        if (settled(s) || !pauseFor(kStatusPoll))
            return s;
    }
    return m_modem->status();
}

// --- the run -------------------------------------------------------------------------------------

void TFaxThread::execute()
{
    openActivityLog();
    // The log's line is the reason.
    const auto failWith = [this](const char* line) {
        writeLogLine(line);
        fail(line);
    };
    // The checks run in this order, so the first missing piece names the failure.
    if (!m_numbers)
        return failWith("List of fax numbers not initialized");
    if (m_numbers->empty())
        return failWith("List of numbers empty !");
    if (!m_pictureFiles)
        return failWith("List of pictures not initialized !");
    if (!m_modem)
        return failWith("Fax not initialized !");
    if (isTest())
        writeLogLine("# SENDING TEST");

    writeLogLine("Modem class 2 : ?");
    bool classTwo = false;
    {
        auto guard = lockGuard();
        // The class 2 test runs under the lock, like every other modem call.
        classTwo = m_modem->testModem();
    }
    if (!classTwo)
        return failWith("Modem class 2 : NO");
    writeLogLine("Modem class 2 : OK");
    writeLogLine("Waiting fax ready");
    const TFaxStatus ready = settledStatus();
    {
        auto guard = lockGuard();
        // Ends whatever call state the test left, before the status is reported.
        m_modem->endCall();
    }
    // After the check a closed port is no news: an empty line says it.
    if (ready == fsDeviceClose)
        writeLogLine("");
    else
        reportSettled(ready);

    writeLogLine("Send with FAX request");
    writeLogLine(dateLine());
    postProgress(kFaxPreparing, 0);
    if (!m_composer)
        return failWith("Error creating Fax bitmap");
    FaxPageText text;
    text.identification = m_modem->faxIdentification();
    text.comment = m_commentLine;
    text.date = now();
    text.days = userDayNames();
    text.months = activityLog().monthNames();
    text.test = isTest();
    // A stop or a bad picture ends the job before the modem dials.
    switch (m_composer->compose(text, *m_pictureFiles)) {
    case FaxPageComposer::Result::Composed: break;
    case FaxPageComposer::Result::Stopped: return fail("Stopped");
    case FaxPageComposer::Result::BadPicture: return fail("Picture format not valid");
    }

    m_composer->prepareForSending();
    pauseFor(milliseconds(250));
    // The page is saved before any number is drawn on it. The pauses ignore a stop here; the send
    // loop checks for one.
    savePageFile();
    pauseFor(milliseconds(2000));

    // A test faxes the first number only.
    const std::size_t faxed = isTest() ? std::min<std::size_t>(1, m_numbers->size()) : m_numbers->size();
    bool pending = false;
    do {
        // Only numbers that are unsent and still pending are dialled. A stop ends the round early.
        for (std::size_t i = 0; i < faxed && !halted(); ++i) {
            Number& entry = (*m_numbers)[i];
            if (!entry.phone.Sent && entry.phone.Pending)
                sendTo(entry);
        }
        pending = std::any_of(m_numbers->begin(), m_numbers->begin() + static_cast<std::ptrdiff_t>(faxed),
                              [](const Number& n) { return n.phone.Pending; });
        if (pending) {
            writeLogLine("Waiting reattempt - Date: " + now());
            retryWait();
            writeLogLine("End waiting reattempt - Date: " + now());
            if (halted())
                pending = false;
        }
    } while (pending && !halted());

    // A stop wins over the outcome: numbers already sent do not turn it into a success.
    if (stopRequested() || terminateRequested()) {
        auto guard = lockGuard();
        m_modem->endCall();
        return fail("Stopped");
    }
    // The job succeeds only when every counted number was sent.
    const bool failed = std::any_of(m_numbers->begin(), m_numbers->begin() + static_cast<std::ptrdiff_t>(faxed),
                                    [](const Number& n) { return !n.phone.Sent; });
    const char* outcome = failed ? "At least one addressee don't receive the fax" : "Addressee have received the fax";
    writeLogLine(outcome);
    {
        auto guard = lockGuard();
        m_modem->endCall();
    }
    if (failed)
        fail(outcome);
    else
        end(true);
}

// The addressee is drawn onto the shared page and the page file is saved again, so the saved
// picture shows the number being dialled.
void TFaxThread::sendTo(Number& entry)
{
    TFAXPhone& phone = entry.phone;
    writeLogLine("Send to: " + entry.number);
    m_composer->drawAddressee(entry.number);
    pauseFor(milliseconds(1000));
    savePageFile();
    pauseFor(milliseconds(1000));

    writeLogLine("");
    writeLogLine("Send #" + std::to_string(phone.AttemptNo) + " Date: " + now());
    writeLogLine("Fax: " + m_dialPrefix + entry.number);
    m_modem->setPhoneNo(m_dialPrefix + entry.number);
    try {
        // The lock is held for the whole call: ending the old call, dialling and sending the page.
        auto guard = lockGuard();
        m_modem->endCall();
        if (beginSend()) {
            const MonoBitmap& bits = m_page->bits();
            const bool sent = m_modem->sendPage(bits, FaxRect{0, 0, bits.width(), bits.height()}, false);
            writeLogLine("End of sending page");
            // Sent means the call ended with a good hang-up report. A page
            // cut by a stop or an error was not received, whatever the job
            // does next.
            if (sent) {
                phone.Sent = true;
                phone.Pending = false;
            } else {
                attemptFailed(phone);
            }
        } else {
            attemptFailed(phone);
        }
    } catch (const EFaxError& e) {
        // The modem's error is logged as the reason for the failed attempt.
        attemptFailed(phone, e.what());
    }

    writeLogLine("Waiting Fax ready");
    // The lock taken for the call has been released at this point, since settledStatus() takes it
    // again.
    reportSettled(settledStatus());
    auto guard = lockGuard();
    m_modem->endCall();
}

void TFaxThread::attemptFailed(TFAXPhone& phone, const char* why)
{
    writeLogLine("Fail to send #" + std::to_string(phone.AttemptNo));
    if (why)
        writeLogLine(why);
    phone.Sent = false;
    ++phone.AttemptNo;
    // Retries stop once AttemptNo passes m_maxAttempts. With 3 allowed, a failure that raises
    // AttemptNo to 4 leaves the number not pending.
    phone.Pending = phone.AttemptNo <= m_maxAttempts;
}

void TFaxThread::reportSettled(TFaxStatus status)
{
    struct Line {
        TFaxStatus status;
        int code;
        const char* text;
    };
    // A status missing from this table is neither posted nor logged.
    static constexpr Line kLines[] = {
        {fsIdle, kFaxReady, "Fax ready"},
        {fsDeviceClose, kFaxDeviceClose, "Fax close"},
        {fsAborted, kFaxAborted, "Fax canceled"},
        {fsError, kFaxError, "Fax error"},
    };
    for (const Line& line : kLines)
        if (line.status == status) {
            postProgress(line.code, 0);
            writeLogLine(line.text);
        }
}

bool TFaxThread::beginSend() { return m_modem->beginSend(); }

void TFaxThread::retryWait()
{
    // Blocks until the shown time changes (each hundredth of the delay) or
    // the job is stopped; the clock is never polled.
    auto guard = lockGuard();
    const std::int64_t total = static_cast<std::int64_t>(m_retryDelay) * 60000;
    const milliseconds start = clock().steady();
    std::int64_t lastPosted = 0;
    for (;;) {
        const std::int64_t elapsed = (clock().steady() - start).count();
        const std::int64_t shown = retryShownMs(m_retryDelay, elapsed);
        if (shown != lastPosted) {
            postProgress(kFaxRetryWait, static_cast<std::intptr_t>(shown));
            lastPosted = shown;
        }
        if (shown <= 0 || halted())
            return;
        // The first moment the shown time is one hundredth lower.
        const std::int64_t nextChange = total - shown + 1;
        pauseFor(milliseconds(std::max<std::int64_t>(1, nextChange - elapsed)));
    }
}

void TFaxThread::savePageFile()
{
    auto guard = lockGuard();
    // The page is written under the lock, and written atomically, so a reader never sees a
    // half-written file.
    writeFileAtomically(m_pageFile, m_page->toBmp());
}

void setUpFaxRun(TFaxThread& job, const FaxSettings& fax, const AlerteSettings& alerte, bool isTest)
{
    job.setIsTest(isTest);
    job.setLogEnabled(alerte.log);
    job.setCommentLine(fax.comment);
    // The settings are clamped before use: 0 attempts become 1, and a 500-minute delay becomes
    // 360.
    job.setMaxAttempts(static_cast<std::uint8_t>(std::clamp(fax.attempt, 1, 5)));
    job.setRetryDelay(static_cast<std::uint16_t>(std::clamp(fax.delay, 1, 360)));
    job.setDialPrefix(fax.prefix);
}

} // namespace orv
