/*
 * Runs a worker's execute() on its own std::thread and gives the worker one shared way to stop.
 * requestTerminate() sets the stop source, whose callback signals the stop event, so stop-token
 * waits, the event's descriptor and sleepFor() all end together. run() names the thread, lowers
 * its scheduling class when asked, and turns an escaping exception into an error line and a
 * failure end message. It then marks the worker ended. The owner starts the worker once and later
 * joins it or stops and joins it.
 */
#include "WorkerThread.h"

#include <pthread.h>
#include <sched.h>

#include <exception>
#include <stdexcept>

namespace orv {

namespace {

const char* threadName(WorkerKind kind)
{
    switch (kind) {
    case WorkerKind::Sound: return "orv-sound";
    case WorkerKind::Program: return "orv-program";
    case WorkerKind::Email: return "orv-email";
    case WorkerKind::Ftp: return "orv-ftp";
    case WorkerKind::Fax: return "orv-fax";
    }
    return "orv-worker";
}

} // namespace

// m_stopSignal is declared after m_stop and m_stopEvent, so both exist when the callback is
// registered; a later stop request signals the event from the requesting thread.
WorkerThread::WorkerThread(MessageSink* notifyWindow, WorkerKind kind, std::string logPath)
    : m_kind(kind),
      m_notifyWindow(notifyWindow),
      m_log(std::move(logPath), workerKindInfo(kind).log),
      m_stopSignal(m_stop.get_token(), std::function<void()>([this] { m_stopEvent.signal(); }))
{
}

WorkerThread::~WorkerThread()
{
    // Last resort for a derived class that did not: its members may already
    // be gone, so only a worker blocked in this class's own waits is safe.
    terminateAndJoin();
    m_log.close();
}

void WorkerThread::setLock(WorkerLock* lock)
{
    m_lock = lock;
    m_log.setLock(lock);
}

void WorkerThread::start()
{
    // Throwing before touching m_thread matters: assigning over a joinable std::thread would call
    // std::terminate.
    if (m_started)
        throw std::logic_error("worker already started");
    m_thread = std::thread([this] { run(); });
    // Set only once the thread object exists, so a std::system_error from its creation leaves the
    // worker unstarted.
    m_started = true;
}

void WorkerThread::join()
{
    if (m_thread.joinable())
        m_thread.join();
}

void WorkerThread::terminateAndJoin()
{
    if (m_thread.joinable()) {
        if (!m_ended.load())
            requestTerminate();
        m_thread.join();
    }
}

void WorkerThread::requestTerminate()
{
    m_stop.request_stop();
}

void WorkerThread::run()
{
    ::pthread_setname_np(::pthread_self(), threadName(m_kind));
    if (m_priority == ThreadPriority::Idle) {
        // Lowering our own class needs no privilege; a refusal leaves the
        // normal class, which is harmless.
        sched_param param{};
        ::pthread_setschedparam(::pthread_self(), SCHED_IDLE, &param);
    }
    try {
        execute();
    } catch (const std::exception& e) {
        writeLogLine(std::string("# Error: ") + e.what());
        postEnd(false);
    } catch (...) {
        writeLogLine("# Error: unexpected failure");
        postEnd(false);
    }
    // Stored after the handlers, so ended() turns true only once any error line and end message
    // are out.
    m_ended.store(true);
}

void WorkerThread::post(std::uint32_t message, std::intptr_t wParam, std::intptr_t lParam) const
{
    if (m_notifyWindow)
        m_notifyWindow->postMessage(message, wParam, lParam);
}

void WorkerThread::postEnd(bool success) const
{
    if (!terminateRequested())
        postEndAlways(success);
}

void WorkerThread::postEndAlways(bool success) const
{
    post(workerKindInfo(m_kind).endMessage, m_isTest ? 1 : 0, success ? 1 : 0);
}

void WorkerThread::setClock(Clock& clock)
{
    m_clock = &clock;
    m_log.setClock(clock);
}

bool WorkerThread::sleepFor(std::chrono::milliseconds d)
{
    m_clock->sleep(d, [this](std::chrono::milliseconds real) { return m_stopEvent.wait(real); });
    // The answer comes from the stop source rather than from the wait, so a stop requested as the
    // sleep ends also gives false.
    return !terminateRequested();
}

} // namespace orv
