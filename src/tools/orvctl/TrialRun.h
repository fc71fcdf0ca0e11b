#pragma once

#include "core/worker/MessageQueue.h"
#include "core/worker/WorkerThread.h"

#include <cstdint>
#include <functional>
#include <optional>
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
    void print(const std::string& line) const { m_print(line); }
    MessageQueue queue;

private:
    std::uint32_t m_progress;
    Text m_text;
    std::function<void(const std::string&)> m_print;
};

// Runs a trial's worker as the dialog's Test button does: its log lines are
// printed ("log: " + line) as they are written, then the command waits for
// the end message and joins the worker. Nothing when the worker could not
// start (said as "Error: cannot start the <name> worker: ...").
std::optional<PostedMessage> runTrial(WorkerThread& worker, ProgressSink& sink, std::uint32_t endMessage,
                                      const std::string& name);

// Prints the end message (as endName), the test result and, after a
// failure, its reason and hint; returns the exit status (0 success, 1
// failure).
int reportTrialEnd(const ProgressSink& sink, const std::optional<PostedMessage>& end, const std::string& endName,
                   const std::string& reason, const std::string& hint);

} // namespace orv::tools
