#pragma once

#include "core/worker/MessageQueue.h"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

namespace orv::tools {

// Where a trial's worker posts: each progress step of the trial is printed
// as it is posted (on the worker's thread, so it keeps its place among the
// log lines), and every message is queued for the command to wait on.
class ProgressSink : public MessageSink {
public:
    using Text = std::function<std::string(std::intptr_t wParam, std::intptr_t lParam)>;
    ProgressSink(std::uint32_t progressMessage, Text text, std::function<void(const std::string&)> print)
        : m_progress(progressMessage), m_text(std::move(text)), m_print(std::move(print))
    {
    }
    void postMessage(std::uint32_t message, std::intptr_t wParam, std::intptr_t lParam) override
    {
        if (message == m_progress)
            m_print("Test result: " + m_text(wParam, lParam));
        queue.postMessage(message, wParam, lParam);
    }
    MessageQueue queue;

private:
    std::uint32_t m_progress;
    Text m_text;
    std::function<void(const std::string&)> m_print;
};

} // namespace orv::tools
