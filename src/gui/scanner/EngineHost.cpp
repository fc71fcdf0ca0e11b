/*
 * Runs the scan engine inside a Run object. Building a Run opens the log, builds the engine and
 * starts two threads: one runs the engine and one serves the instance channel. Destroying a Run
 * signals both stop events, joins both threads, calls the end callback and closes the log.
 * EngineHost holds the single-instance lock and at most one Run; resume takes the lock when
 * needed, reloads settings and builds a Run, while release destroys the Run and, unless asked to
 * keep it, the lock. Preview frames pass through a mutex-guarded relay, so setPreviewFeed can swap
 * the feed while the engine runs.
 */
#include "EngineHost.h"

#include "core/base/StopEvent.h"
#include "core/scan/ScanLog.h"

#include <cerrno>
#include <thread>

#include <poll.h>

namespace orv {

// One run of the engine: its log, its thread, and the channel's thread.
class EngineHost::Run {
public:
    // Members are built in declaration order: m_stop and m_log exist before m_engine, which
    // receives both.
    Run(const EngineHostSetup& setup, const AllSettings& settings, scan::PreviewFeed preview)
        : m_log(*setup.files, settings.alerte.log, *setup.clock),
          m_engine(settings, *setup.files, setup.sourceFactory(settings, m_stop), *setup.clock, m_log),
          m_channel(setup.runtimeDir)
    {
        if (setup.logObserver)
            m_log.setObserver(setup.logObserver);
        m_engine.setPreviewFeed(std::move(preview));
        m_log.open();
        if (setup.prepareEngine)
            m_runEnd = setup.prepareEngine(m_engine, settings, m_log);
        // The threads start last, once every member they use is constructed.
        m_engineThread = std::thread([this] { m_engine.run(m_stop); });
        // setup is captured by reference; it is the host's m_setup, which outlives the Run because
        // the host destroys the Run in release.
        m_channelThread = std::thread([this, &setup] { serve(setup); });
    }
    ~Run()
    {
        // Both events must be signalled before the joins: m_stop ends engine.run and m_quit wakes
        // the blocking poll.
        m_stop.signal();
        m_quit.signal();
        m_engineThread.join();
        m_channelThread.join();
        // The end callback runs only after both threads have stopped.
        if (m_runEnd)
            m_runEnd();
        m_log.close();
    }
    scan::ScanEngine& engine() { return m_engine; }

private:
    void serve(const EngineHostSetup& setup)
    {
        const InstanceChannel::CommandHandler commands = [this, &setup](const std::string& command) {
            return setup.command ? setup.command(command, m_engine) : std::string("unknown command");
        };
        for (;;) {
            // Waits with no timeout until a quit is signalled or a request arrives.
            pollfd fds[2] = {{m_quit.fd(), POLLIN, 0}, {m_channel.fd(), POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                // A poll interrupted by a signal is retried; any other poll error ends serving.
                if (errno == EINTR)
                    continue;
                return;
            }
            // A quit wins even when a request is pending at the same time.
            if (fds[0].revents)
                return;
            // The front-request callback runs only for a request the channel accepted.
            if ((fds[1].revents & POLLIN) && m_channel.acceptRequest(commands) && setup.frontRequest)
                setup.frontRequest();
        }
    }

    StopEvent m_stop;
    StopEvent m_quit;
    scan::ScanLogFile m_log;
    scan::ScanEngine m_engine;
    InstanceChannel m_channel;
    std::function<void()> m_runEnd;
    std::thread m_engineThread;
    std::thread m_channelThread;
};

EngineHost::EngineHost(EngineHostSetup setup, std::unique_ptr<SingleInstance> lock)
    : m_setup(std::move(setup)), m_lock(std::move(lock))
{
}

EngineHost::~EngineHost() { release(); }

scan::ScanStatus EngineHost::status() const
{
    // Without a run, the status reports Stopped with its other fields left at their defaults.
    if (!m_run) {
        scan::ScanStatus stopped;
        stopped.state = scan::ScanState::Stopped;
        return stopped;
    }
    return m_run->engine().status();
}

void EngineHost::start()
{
    if (m_run)
        m_run->engine().start();
}

void EngineHost::pause()
{
    if (m_run)
        m_run->engine().pause();
}

void EngineHost::release(bool keepLock)
{
    // The channel goes with the run: `orvctl scan` finds no scanner while
    // the engine is stopped, whether or not we keep the lock.
    m_run.reset();
    if (!keepLock)
        m_lock.reset();
}

bool EngineHost::resume(std::string& reason)
{
    if (m_run)
        return true;
    // The lock is taken again only when an earlier release dropped it.
    if (!m_lock) {
        auto lock = std::make_unique<SingleInstance>(kInstanceName, m_setup.runtimeDir);
        // When another instance holds the name, resume fails with the in-use reason and builds no
        // run.
        if (lock->anotherRunning()) {
            reason = kAlreadyInUseText;
            return false;
        }
        m_lock = std::move(lock);
    }
    m_settings = m_setup.loadSettings();
    // The feed captures a copy of m_preview, so each frame reaches whatever feed is set at that
    // moment, under the relay's mutex.
    m_run = std::make_unique<Run>(m_setup, m_settings, [relay = m_preview](const scan::PreviewFrame& frame) {
        std::lock_guard lock(relay->mutex);
        if (relay->feed)
            relay->feed(frame);
    });
    return true;
}

void EngineHost::setPreviewFeed(scan::PreviewFeed feed)
{
    std::lock_guard lock(m_preview->mutex);
    m_preview->feed = std::move(feed);
}

bool EngineHost::running() const { return m_run != nullptr; }

} // namespace orv
