#pragma once

#include "ActivityLog.h"
#include "MessageSink.h"
#include "WorkerKind.h"
#include "WorkerLock.h"
#include "core/base/Clock.h"
#include "core/base/StopEvent.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

namespace orv {

enum class ThreadPriority {
    Idle,   // the scheduler's idle class: a trial never slows the desktop
    Normal,
};

// The base of every trial worker. It is created idle, configured by its
// owner, then started; it reports only through its NotifyWindow sink and its
// activity log, and it never frees itself: the owner joins it and deletes it
// on the owner's thread, which writes the log's closing lines.
//
// Termination: requestTerminate() ends every wait at once (the waits of this
// class, stopToken() callbacks, and stopFd() for poll()-based waits).
class WorkerThread {
public:
    // notifyWindow: where messages go; nullptr posts nothing. logPath: the
    // action's activity log.
    WorkerThread(MessageSink* notifyWindow, WorkerKind kind, std::string logPath);
    // The thread should have ended (the owner joins first). Derived classes
    // call terminateAndJoin() at the start of their destructor, before their
    // own members go.
    virtual ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    WorkerKind kind() const { return m_kind; }
    MessageSink* notifyWindow() const { return m_notifyWindow; }

    // Configuration, before start().
    void setIsTest(bool isTest) { m_isTest = isTest; }
    bool isTest() const { return m_isTest; }
    void setLogEnabled(bool enabled) { m_log.setEnabled(enabled); }
    bool logEnabled() const { return m_log.enabled(); }
    void setLock(WorkerLock* lock);
    WorkerLock* lock() const { return m_lock; }
    void setPriority(ThreadPriority priority) { m_priority = priority; }
    // The clock of the worker's pauses, time-outs and log dates (default: the
    // system's); it must outlive the worker.
    void setClock(Clock& clock);
    Clock& clock() const { return *m_clock; }
    // Readable once termination was requested; poll() it with the worker's
    // own descriptors.
    const StopEvent& stopEvent() const { return m_stopEvent; }
    // The activity log (LogLines, LogLine); its month names and line observer
    // are set through it.
    ActivityLog& activityLog() { return m_log; }
    const ActivityLog& activityLog() const { return m_log; }

    // Resumes the worker: runs execute() on a new thread. Throws
    // std::system_error when the thread cannot be created, std::logic_error
    // when already started.
    void start();
    bool started() const { return m_started; }
    // The thread has returned from execute().
    bool ended() const { return m_ended.load(); }
    // Waits until the thread has ended; returns at once when never started.
    void join();
    // For the destructors of derived classes: a worker freed while its
    // thread still runs is asked to stop first, then joined.
    void terminateAndJoin();

    void requestTerminate();
    bool terminateRequested() const { return m_stop.stop_requested(); }
    std::stop_token stopToken() const { return m_stop.get_token(); }
    // Readable once termination was requested; -1 if unavailable.
    int stopFd() const { return m_stopEvent.fd(); }

protected:
    // The thread body. An escaping exception is logged as "# Error: " and
    // ends the run with a failure end message.
    virtual void execute() = 0;

    // OpenActivityLog / WriteLogLine of the run.
    void openActivityLog() { m_log.open(); }
    void writeLogLine(const std::string& line) { m_log.writeLine(line); }
    std::string dateLine() const { return m_log.dateLine(); }

    // Posts to NotifyWindow when there is one.
    void post(std::uint32_t message, std::intptr_t wParam, std::intptr_t lParam) const;
    // The kind's end message (wParam IsTest, lParam 1 or 0), left out once
    // termination was requested: the owner frees the worker itself then.
    void postEnd(bool success) const;
    // The end message whatever termination says.
    void postEndAlways(bool success) const;

    // Blocks until pred() holds or termination is requested; pred is checked
    // under the worker's own mutex, and whoever changes what it reads calls
    // wake(). Returns pred().
    template <class Pred>
    bool waitUntil(Pred pred)
    {
        std::unique_lock lk(m_waitMutex);
        const std::stop_token token = m_stop.get_token();
        return m_wait.wait(lk, token, pred);
    }
    // Sleeps for d of the worker's clock unless termination is requested
    // first; false then.
    bool sleepFor(std::chrono::milliseconds d);
    // Run f under the wait mutex and wake waitUntil().
    template <class F>
    void changeAndWake(F f)
    {
        {
            std::lock_guard lk(m_waitMutex);
            f();
        }
        m_wait.notify_all();
    }

private:
    void run();

    const WorkerKind m_kind;
    MessageSink* const m_notifyWindow;
    bool m_isTest = false;
    WorkerLock* m_lock = nullptr;
    ThreadPriority m_priority = ThreadPriority::Idle;
    Clock* m_clock = &systemClock();
    ActivityLog m_log;

    std::stop_source m_stop;
    StopEvent m_stopEvent;
    std::stop_callback<std::function<void()>> m_stopSignal;
    std::mutex m_waitMutex;
    std::condition_variable_any m_wait;

    std::thread m_thread;
    bool m_started = false;
    std::atomic<bool> m_ended{false};
};

} // namespace orv
