#pragma once

#include "core/actions/FaxPage.h"
#include "core/actions/FaxPageComposer.h"
#include "core/base/StopEvent.h"
#include "core/fax/FaxTypes.h"
#include "core/worker/WorkerThread.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace orv {

class TFax;
struct AlerteSettings;
struct FaxSettings;

// The state of one number of the job.
struct TFAXPhone {
    bool Sent = false;
    std::uint8_t AttemptNo = 1; // the next dial attempt
    bool Pending = true;        // still to be sent in a later cycle
};

// The progress codes of WM_FAX_PROGRESS (wParam; lParam as noted).
enum FaxProgressCode : int {
    kFaxReady = 1,          // fsIdle
    kFaxDeviceOpen = 2,
    kFaxDeviceClose = 3,
    kFaxModemSetup = 4,
    kFaxDialling = 5,
    kFaxWaitingForConnect = 6,
    kFaxWaitingForPage = 7,
    kFaxSendingPage = 8,
    kFaxPageSent = 9,       // lParam: percent (even values)
    kFaxAborted = 10,
    kFaxError = 11,
    kFaxPreparing = 12,     // lParam: page percent + picture percent * 65536
    kFaxRetryWait = 13,     // lParam: milliseconds left
    kFaxOtherStatus = 14,
};

// The fax trial: checks its inputs and the modem, composes the alarm page
// with the latest pictures and faxes it to the pending numbers, with
// attempts per number and a delay between sending cycles. It logs to the
// fax activity log, appends the whole modem dialogue to it when freed, and
// reports with WM_FAX_PROGRESS and one WM_FAX_END.
//
// Every pause and wait is counted on the worker's clock and ends at once
// when the job is stopped (requestStop) or terminated.
class TFaxThread : public WorkerThread {
public:
    // pictures (nullptr: none), numbers and modemTemplate (nullptr: the
    // dialog could not provide them) are copied. pageFile: where
    // the composed page is saved ("FAXTEMP.BMP" beside the program).
    TFaxThread(MessageSink* notifyWindow, std::string logPath, std::string pageFile,
               const std::vector<std::string>* pictures, const std::vector<std::string>* numbers,
               const TFax* modemTemplate);
    ~TFaxThread() override;

    void setCommentLine(std::string text) { m_commentLine = std::move(text); }
    const std::string& commentLine() const { return m_commentLine; }
    void setMaxAttempts(std::uint8_t attempts) { m_maxAttempts = attempts; }
    std::uint8_t maxAttempts() const { return m_maxAttempts; }
    // Minutes between two sending cycles.
    void setRetryDelay(std::uint16_t minutes) { m_retryDelay = minutes; }
    std::uint16_t retryDelay() const { return m_retryDelay; }
    void setDialPrefix(std::string prefix) { m_dialPrefix = std::move(prefix); }
    const std::string& dialPrefix() const { return m_dialPrefix; }
    int pageScale() const { return m_pageScale; }

    // The dialog's stop, from any thread: the job ends at its next check
    // and the modem's call is aborted at once.
    void requestStop();
    bool stopRequested() const { return m_stopped.load(); }
    // Why the job failed, as its log says; empty after a success (read
    // after the thread ended).
    const std::string& failure() const { return m_failure; }

    // For the owner once the thread has ended, and for tests.
    TFax* modem() const { return m_modem.get(); }
    const FaxPage* page() const { return m_page.get(); }
    const FaxPageLayout* layout() const { return m_composer ? &m_composer->layout() : nullptr; }
    std::vector<TFAXPhone> phones() const;
    std::vector<std::string> trace() const;

    // The progress code of a modem status.
    static int progressCode(TFaxStatus status);
    // The retry wait's shown time (ms) for a delay of `minutes` after
    // `elapsed` ms: it falls in hundredths of the delay and reaches 0 when
    // less than one hundredth is left.
    static std::int64_t retryShownMs(std::uint16_t minutes, std::int64_t elapsed);

protected:
    void execute() override;
    // Starts the call; tests stand in a refusing modem here.
    virtual bool beginSend();

private:
    class ModemClock;
    class PageHost;
    struct Number {
        std::string number;
        TFAXPhone phone;
    };

    bool halted() const { return stopRequested() || terminateRequested(); }
    // A pause on the worker's clock; false when the job was stopped.
    bool pauseFor(std::chrono::milliseconds d);
    void postProgress(int code, std::intptr_t value);
    void end(bool success) { postEnd(success); }
    // The end of a failed job, with its reason.
    void fail(std::string why)
    {
        m_failure = std::move(why);
        postEnd(false);
    }
    std::unique_lock<WorkerLock> lockGuard();

    void traceText(const std::string& text);
    void attachHandlers();
    // The status the modem settles in after a call: idle, closed, aborted or
    // failed.
    TFaxStatus settledStatus();
    // Its progress code and log line.
    void reportSettled(TFaxStatus status);
    void sendCycle();
    void sendTo(Number& entry);
    // why: the error that ended the attempt, logged after it.
    void attemptFailed(TFAXPhone& phone, const char* why = nullptr);
    void retryWait();
    void savePageFile();
    std::string now() const;

    std::string m_commentLine;
    std::string m_failure;
    std::atomic<bool> m_stopped{false};
    StopEvent m_stopEvent;
    std::uint8_t m_maxAttempts = 3;
    std::uint16_t m_retryDelay = 15;
    std::string m_dialPrefix;
    std::string m_pageFile;
    std::unique_ptr<ModemClock> m_modemClock;
    std::unique_ptr<TFax> m_modem;
    // A termination aborts the call too, so the owner never waits on the
    // modem's long silences.
    std::optional<std::stop_callback<std::function<void()>>> m_abortOnTerminate;
    int m_pageScale = 1;
    std::optional<std::vector<std::string>> m_pictureFiles;
    std::optional<std::vector<Number>> m_numbers;
    mutable std::mutex m_traceMutex;
    std::optional<std::vector<std::string>> m_trace;
    std::unique_ptr<FaxPage> m_page;
    std::unique_ptr<PageHost> m_pageHost;
    std::unique_ptr<FaxPageComposer> m_composer;
    std::atomic<int> m_lastSendPercent{-1};
};

// The set-up of a job from the settings, shared by the Test button, orvctl
// and the scanner: IsTest, LogEnabled ("Log"), the comment, the attempts
// per number ("Attempt", 1 to 5), the delay between cycles ("Delay", 1 to
// 360 minutes) and the dial prefix.
void setUpFaxRun(TFaxThread& job, const FaxSettings& fax, const AlerteSettings& alerte, bool isTest);

} // namespace orv
