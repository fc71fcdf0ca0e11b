#pragma once

#include "core/worker/WorkerThread.h"

#include <exception>
#include <memory>
#include <string>
#include <utility>

namespace orv {

// What the workers of the Internet trials (e-mail, FTP) share: a network
// client of their own, made with the worker (none when libcurl cannot give
// one: the run then fails at once), whose steps count on the worker's clock
// and end at its stop; normal priority; a log saved behind the
// conversation. Client is complete where the derived worker is defined.
template <class Client>
class NetTrialThread : public WorkerThread {
public:
    bool hasClient() const { return m_client != nullptr; }

protected:
    NetTrialThread(MessageSink* notifyWindow, WorkerKind kind, std::string logPath)
        : WorkerThread(notifyWindow, kind, std::move(logPath))
    {
        // The idle class starves a thread whenever the machine is busy, and a
        // starved conversation runs into its own time limits (and the
        // server's). The worker spends its time waiting in poll().
        setPriority(ThreadPriority::Normal);
        // The server's replies are logged while the conversation runs: the
        // disk must not hold the conversation up.
        activityLog().setWriteBehind(true);
        try {
            m_client = std::make_unique<Client>();
        } catch (const std::exception&) {
            m_client.reset();
        }
    }
    // The derived worker has joined its thread (terminateAndJoin() first in
    // its destructor); the client goes quietly: its transfer drops its
    // handlers before it closes anything.
    ~NetTrialThread() override { m_client.reset(); }

    // At the start of the run.
    void attachClient()
    {
        m_client->transfer().setClock(clock());
        m_client->transfer().setStopEvent(&stopEvent());
    }

    std::unique_ptr<Client> m_client;
};

} // namespace orv
