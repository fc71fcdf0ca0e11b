#pragma once

#include "MessageSink.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>

namespace orv {

struct PostedMessage {
    std::uint32_t message = 0;
    std::intptr_t wParam = 0;
    std::intptr_t lParam = 0;
    bool operator==(const PostedMessage&) const = default;
};

// A MessageSink that queues messages for a thread without an event loop
// (command-line tools, tests): take() blocks until the next one arrives.
class MessageQueue : public MessageSink {
public:
    void postMessage(std::uint32_t message, std::intptr_t wParam, std::intptr_t lParam) override;
    // The oldest message, waiting at most timeout; nothing on time-out.
    std::optional<PostedMessage> take(std::chrono::milliseconds timeout);
    std::size_t pending() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<PostedMessage> m_queue;
};

} // namespace orv
