#pragma once

#include "WorkerLock.h"
#include "WorkerThread.h"

#include <exception>
#include <memory>
#include <type_traits>
#include <utility>

namespace orv {

// The dialog's place for the one worker of an action kind, with the kind's
// lock. Everything here runs on the owner's (dialog's) thread: the worker is
// created, configured and started here, and joined and freed here.
template <class W>
class WorkerSlot {
    static_assert(std::is_base_of_v<WorkerThread, W>);

public:
    enum class StartResult {
        Started,
        Taken,  // a worker of this kind already exists: nothing was done
        Failed, // construction, configuration or the thread start threw; the
                // slot is empty again and the caller shows the kind's
                // createThreadErrorText()
    };

    WorkerSlot() = default;
    WorkerSlot(const WorkerSlot&) = delete;
    WorkerSlot& operator=(const WorkerSlot&) = delete;
    // A worker still present is asked to stop and freed.
    ~WorkerSlot() { terminateAndFinish(); }

    bool busy() const { return m_worker != nullptr; }
    W* worker() const { return m_worker.get(); }
    WorkerLock& lock() { return m_lock; }

    // Creates the worker with the slot's lock set; nullptr when taken.
    template <class... Args>
    W* create(Args&&... args)
    {
        if (m_worker)
            return nullptr;
        m_worker = std::make_unique<W>(std::forward<Args>(args)...);
        m_worker->setLock(&m_lock);
        return m_worker.get();
    }

    // The start steps in one call: make(), then configure(W&) (the caller's
    // page steps and settings: running flag, IsTest, LogEnabled, kind
    // members), then the thread. Any exception after creation finishes the
    // slot; onFailure (if given) then runs before Failed is returned.
    template <class Make, class Configure>
    StartResult start(Make&& make, Configure&& configure)
    {
        if (m_worker)
            return StartResult::Taken;
        try {
            m_worker = make();
            if (!m_worker)
                return StartResult::Failed;
            m_worker->setLock(&m_lock);
            configure(*m_worker);
            m_worker->start();
        } catch (...) {
            finish();
            return StartResult::Failed;
        }
        return StartResult::Started;
    }

    // The finish step: waits for the thread when it was started, frees the
    // worker (its log gets the closing lines) and empties the slot. Safe on
    // an empty slot.
    void finish()
    {
        if (!m_worker)
            return;
        std::unique_ptr<W> worker = std::move(m_worker);
        worker->join();
        worker.reset();
    }

    // Asks the worker to end its waits, then finishes.
    void terminateAndFinish()
    {
        if (m_worker)
            m_worker->requestTerminate();
        finish();
    }

private:
    WorkerLock m_lock;
    std::unique_ptr<W> m_worker;
};

} // namespace orv
