#pragma once

#include "TFormOptions.h"
#include "core/worker/WorkerSlot.h"

#include <functional>

namespace orv {

// A real worker in one of the dialog's trial slots: its slot (worker and
// lock) and what "stop" means for its kind.
template <class W>
class WorkerTrial : public TrialHandle {
public:
    explicit WorkerTrial(std::function<void(W&)> stop = {}) : m_stop(std::move(stop)) {}
    WorkerSlot<W>& slot() { return m_slot; }
    W* worker() const { return m_slot.worker(); }

    void requestStop() override
    {
        if (m_stop && m_slot.worker())
            m_stop(*m_slot.worker());
    }
    void requestTerminate() override
    {
        if (W* w = m_slot.worker())
            w->requestTerminate();
    }
    // Joins the thread and frees the worker here, on the dialog's thread.
    void waitFor() override { m_slot.finish(); }

private:
    WorkerSlot<W> m_slot;
    std::function<void(W&)> m_stop;
};

} // namespace orv
