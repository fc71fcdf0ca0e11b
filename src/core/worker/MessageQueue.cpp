#include "MessageQueue.h"

namespace orv {

void MessageQueue::postMessage(std::uint32_t message, std::intptr_t wParam, std::intptr_t lParam)
{
    {
        std::lock_guard lk(m_mutex);
        m_queue.push_back({message, wParam, lParam});
    }
    m_cv.notify_all();
}

std::optional<PostedMessage> MessageQueue::take(std::chrono::milliseconds timeout)
{
    std::unique_lock lk(m_mutex);
    if (!m_cv.wait_for(lk, timeout, [this] { return !m_queue.empty(); }))
        return std::nullopt;
    PostedMessage m = m_queue.front();
    m_queue.pop_front();
    return m;
}

std::size_t MessageQueue::pending() const
{
    std::lock_guard lk(m_mutex);
    return m_queue.size();
}

} // namespace orv
